#include "vantor/resource_config.h"

#include <charconv>

#include "base/format.h"
#include "shims/config_value.h"
#include "vantor/flatmap.h"

namespace vantor {
namespace {

std::vector<std::string_view> splitKey(std::string_view key) {
  std::vector<std::string_view> parts;
  if (key.empty()) return parts;
  size_t start = 0;
  while (true) {
    const size_t dot = key.find('.', start);
    parts.push_back(key.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

std::string joinFrom(const std::vector<std::string_view>& parts, size_t from) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += '.';
    out += parts[i];
  }
  return out;
}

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

// The path walk over a configuration map (see ResourceConfig::Get).
std::optional<Value> walk(std::string_view key, const Value::Map& top) {
  const std::vector<std::string_view> parts = splitKey(key);
  if (parts.empty()) return Value::FromMap(top);

  const Value::Map* previous = nullptr;
  const Value::Map* current_map = &top;  // set while the current value is a map
  Value current;                         // the current value when it is not the top map
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (current_map == nullptr && current.IsAbsent()) return std::nullopt;
    if (current_map != nullptr) {
      auto it = current_map->find(part);
      if (it == current_map->end()) {
        // Map keys may contain dots: try the rest of the key as one map key.
        if (i > 0 && i != parts.size() - 1) {
          auto whole = current_map->find(joinFrom(parts, i));
          if (whole == current_map->end()) return std::nullopt;
          return whole->second;
        }
        return std::nullopt;
      }
      previous = current_map;
      current = it->second;
    } else if (current.IsList()) {
      const Value::List& list = current.list();
      previous = nullptr;
      if (part == "#") {
        // A list holding an unknown element has no known length.
        for (const Value& item : list) {
          if (item.IsStringEqual(UnknownVariableValue)) return item;
        }
        current = Value::Int(static_cast<int64_t>(list.size()));
      } else {
        const std::optional<int64_t> index = parseIndex(part);
        if (!index || *index < 0 || *index >= static_cast<int64_t>(list.size())) {
          return std::nullopt;
        }
        Value next = list[static_cast<size_t>(*index)];
        current = std::move(next);
      }
    } else if (current.IsString() || current.IsNumber()) {
      // A map key with dots was split: look the joined key up in the map before.
      if (previous == nullptr) return std::nullopt;
      auto it = previous->find(joinFrom(parts, i - 1));
      if (it == previous->end()) return std::nullopt;
      return it->second;
    } else {
      base::ThrowProgrammingError(base::Sprintf("Unknown kind: %s", KindName(current.kind())));
    }
    current_map = current.IsMap() ? &current.map() : nullptr;
  }
  return current;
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
  return walk(key, IsComputed(key) ? Raw : Config);
}

std::optional<Value> ResourceConfig::GetRaw(std::string_view key) const { return walk(key, Raw); }

bool ResourceConfig::IsComputed(std::string_view key) const {
  const std::optional<Value> v = walk(key, Config);
  return v.has_value() && containsUnknown(*v);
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
