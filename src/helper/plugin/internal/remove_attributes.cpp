#include "helper/plugin/internal/remove_attributes.h"

#include <optional>

#include "helper/logging/plain_logger.h"
#include "vantor/value.h"

namespace helper::plugin::internal {
namespace {

using values::DataType;
using vantor::Value;

bool cleanMap(Value::Map& map, const DataType& type);

// The cleaned copy of a nested value, or nullopt when there is nothing to change.
std::optional<Value> cleaned(const Value& value, const DataType& type) {
  if (value.IsMap()) {
    Value::Map map = value.map();
    if (!cleanMap(map, type)) return std::nullopt;
    return Value::FromMap(std::move(map));
  }
  if (value.IsList() && (type.IsList() || type.IsSet())) {
    Value::List items = value.list();
    bool changed = false;
    for (Value& item : items) {
      if (std::optional<Value> replacement = cleaned(item, type.ElementType())) {
        item = *std::move(replacement);
        changed = true;
      }
    }
    if (!changed) return std::nullopt;
    return Value::FromList(std::move(items));
  }
  return std::nullopt;
}

// True when `map` changed.
bool cleanMap(Value::Map& map, const DataType& type) {
  bool changed = false;
  if (type.IsMap()) {
    for (auto& [key, member] : map) {
      if (std::optional<Value> replacement = cleaned(member, type.ElementType())) {
        member = *std::move(replacement);
        changed = true;
      }
    }
    return changed;
  }
  if (type.IsDynamic()) {
    helper::logging::Printf("[DEBUG] ignoring dynamic block: %#v\n", Value::FromMap(map));
    return false;
  }
  if (!type.IsObject()) {
    helper::logging::Printf("[WARN] unexpected type %#v for map in json state", type);
    return false;
  }
  for (auto member = map.begin(); member != map.end();) {
    if (!type.HasAttribute(member->first)) {
      helper::logging::Printf("[DEBUG] attribute %q no longer present in schema", member->first);
      member = map.erase(member);
      changed = true;
      continue;
    }
    if (std::optional<Value> replacement =
            cleaned(member->second, type.AttributeType(member->first))) {
      member->second = *std::move(replacement);
      changed = true;
    }
    ++member;
  }
  return changed;
}

}  // namespace

void removeAttributes(shims::JSONMap& map, const DataType& type) { (void)cleanMap(map, type); }

}  // namespace helper::plugin::internal
