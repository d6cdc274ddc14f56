#include "helper/plugin/internal/remove_config_unknowns.h"

#include "vantor/flatmap.h"

namespace helper::plugin::internal {
namespace {

using vantor::Value;

Value cleanedMap(const Value& value) {
  Value::Map map = value.map();
  removeConfigUnknowns(map);
  return Value::FromMap(std::move(map));
}

}  // namespace

void removeConfigUnknowns(Value::Map& map) {
  for (auto member = map.begin(); member != map.end();) {
    Value& value = member->second;
    if (value.IsStringEqual(vantor::UnknownVariableValue)) {
      member = map.erase(member);
      continue;
    }
    if (value.IsMap()) {
      value = cleanedMap(value);
    } else if (value.IsList()) {
      Value::List items = value.list();
      for (Value& item : items) {
        if (item.IsMap()) item = cleanedMap(item);
      }
      value = Value::FromList(std::move(items));
    }
    ++member;
  }
}

void removeConfigUnknowns(vantor::ResourceConfig& config) {
  removeConfigUnknowns(config.Raw);
  removeConfigUnknowns(config.Config);
}

}  // namespace helper::plugin::internal
