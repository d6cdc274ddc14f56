#include "vantor/resource_config.h"

#include <charconv>

#include "base/format.h"
#include "shims/config_value.h"
#include "vantor/flatmap.h"

namespace vantor {
namespace {

// A list index as the framework's integer parser reads it: an optional sign, then decimal, "0x"
// hexadecimal or "0" octal digits.
std::optional<int64_t> parseIndex(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n, base);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  if (n > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
}

// The path walk over a configuration map (see ResourceConfig::Get): the value under `key`,
// pointing into `top` or, for a value the walk makes (a list's length, the whole map for the
// empty key), to `made`; null when not found. Nothing is copied on the way.
const Value* lookup(std::string_view key, const Value::Map& top, Value& made) {
  if (key.empty()) {
    made = Value::FromMap(top);
    return &made;
  }

  // The map the current value was found in, and where the key's rest starts from it.
  const Value::Map* previous = nullptr;
  size_t previous_start = 0;
  const Value::Map* current_map = &top;  // set while the current value is a map
  const Value* current = nullptr;        // the current value when it is not the top map
  for (size_t start = 0;;) {
    const size_t dot = key.find('.', start);
    const bool last = dot == std::string_view::npos;
    const std::string_view part = key.substr(start, last ? dot : dot - start);
    if (current_map == nullptr && current->IsAbsent()) return nullptr;
    if (current_map != nullptr) {
      auto it = current_map->find(part);
      if (it == current_map->end()) {
        // Map keys may contain dots: try the rest of the key as one map key.
        if (start > 0 && !last) {
          auto whole = current_map->find(key.substr(start));
          return whole == current_map->end() ? nullptr : &whole->second;
        }
        return nullptr;
      }
      previous = current_map;
      previous_start = start;
      current = &it->second;
    } else if (current->IsList()) {
      const Value::List& list = current->list();
      previous = nullptr;
      if (part == "#") {
        // A list holding an unknown element has no known length.
        for (const Value& item : list) {
          if (item.IsStringEqual(UnknownVariableValue)) return &item;
        }
        made = Value::Int(static_cast<int64_t>(list.size()));
        current = &made;
      } else {
        const std::optional<int64_t> index = parseIndex(part);
        if (!index || *index < 0 || *index >= static_cast<int64_t>(list.size())) return nullptr;
        current = &list[static_cast<size_t>(*index)];
      }
    } else if (current->IsString() || current->IsNumber()) {
      // A map key with dots was split: look the joined key up in the map before.
      if (previous == nullptr) return nullptr;
      auto it = previous->find(key.substr(previous_start));
      return it == previous->end() ? nullptr : &it->second;
    } else {
      base::ThrowProgrammingError(base::Sprintf("Unknown kind: %s", KindName(current->kind())));
    }
    current_map = current->IsMap() ? &current->map() : nullptr;
    if (last) return current;
    start = dot + 1;
  }
}

std::optional<Value> copyOf(const Value* v) {
  if (v == nullptr) return std::nullopt;
  return *v;
}

std::optional<Value> walk(std::string_view key, const Value::Map& top) {
  Value made;
  return copyOf(lookup(key, top, made));
}

bool containsUnknown(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kString:
      return v.string_value() == UnknownVariableValue;
    case Value::Kind::kList:
      for (const Value& item : v.list()) {
        if (containsUnknown(item)) return true;
      }
      return false;
    case Value::Kind::kMap:
      for (const auto& [k, item] : v.map()) {
        if (containsUnknown(item)) return true;
      }
      return false;
    default:
      return false;
  }
}

void computedKeys(const values::DataValue& v, std::string path, std::vector<std::string>& out) {
  if (v.IsNull()) return;
  if (!v.IsKnown()) {
    if (!path.empty()) out.push_back(std::move(path));
    return;
  }
  if (!path.empty()) path += '.';
  const values::DataType& t = v.type();
  if (t.IsList() || t.IsTuple() || t.IsSet()) {
    size_t i = 0;
    for (const values::DataValue& element : v.AsSequence()) {
      computedKeys(element, path + std::to_string(i++), out);
    }
  } else if (t.IsMap() || t.IsObject()) {
    for (const auto& [k, element] : v.AsMapping()) computedKeys(element, path + k, out);
  }
}

}  // namespace

std::optional<Value> ResourceConfig::Get(std::string_view key) const {
  return GetWithComputed(key).Value;
}

ResourceConfig::Read ResourceConfig::GetWithComputed(std::string_view key) const {
  Value made;
  const Value* configured = lookup(key, Config, made);
  if (configured != nullptr && containsUnknown(*configured)) return {walk(key, Raw), true};
  return {copyOf(configured), false};
}

std::optional<Value> ResourceConfig::GetRaw(std::string_view key) const { return walk(key, Raw); }

bool ResourceConfig::IsComputed(std::string_view key) const {
  Value made;
  const Value* configured = lookup(key, Config, made);
  return configured != nullptr && containsUnknown(*configured);
}

ResourceConfig NewResourceConfigShimmed(const values::DataValue& value,
                                        const configs::configschema::Block& block) {
  if (!value.type().IsObject()) {
    base::ThrowProgrammingError(
        base::Sprintf("NewResourceConfigShimmed given %#v; an object type is required", value));
  }
  ResourceConfig config;
  std::optional<Value::Map> converted = shims::ConfigValueFromDataBlock(value, block);
  if (converted) {
    config.Config = std::move(*converted);
    computedKeys(value, "", config.ComputedKeys);
  }
  config.Raw = config.Config;
  return config;
}

}  // namespace vantor
