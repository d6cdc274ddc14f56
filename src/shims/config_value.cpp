/*
 * Walks a value tree and builds its counterpart in the other form, recursing level by level. Going
 * out, a block's schema picks the names and how nested blocks are read, while plain attributes
 * switch to a second walk led by the value's own type. Coming back there is no schema: node kinds
 * alone decide the types, so a round trip may change them.
 */
#include "shims/config_value.h"

#include "base/format.h"
#include "vantor/flatmap.h"

namespace shims {
namespace {

using configs::configschema::Block;
using configs::configschema::NestedBlock;
using values::DataType;
using values::DataValue;
using vantor::UnknownVariableValue;

// The type is dropped here: an unknown number and an unknown list give the same node.
ConfigValue unknownValue() { return ConfigValue::String(std::string(UnknownVariableValue)); }

// An element of a list, set or map block: the sentinel for an unknown one.
ConfigValue blockElement(const DataValue& element, const NestedBlock& nested) {
  // Tested first because ConfigValueFromDataBlock throws on an unknown value.
  if (!element.IsKnown()) return unknownValue();
  auto converted = ConfigValueFromDataBlock(element, nested);
  return converted ? ConfigValue::FromMap(std::move(*converted)) : ConfigValue();
}

}  // namespace

std::optional<ConfigValue::Map> ConfigValueFromDataBlock(const DataValue& value,
                                                         const Block& block) {
  // Null is tested before the type, so a null of a non-object type returns here and does not
  // throw.
  if (value.IsNull()) return std::nullopt;
  if (!value.IsKnown() || !value.type().IsObject()) {
    base::ThrowProgrammingError(
        base::Sprintf("ConfigValueFromDataBlock given %#v; a known object is required", value));
  }
  const DataType& type = value.type();
  ConfigValue::Map out;
  for (const auto& [name, attribute] : block.Attributes()) {
    // The schema leads: names the object lacks are skipped, and names only the object has are
    // never read.
    if (!type.HasAttribute(name)) continue;
    const DataValue& v = value.GetAttribute(name);
    if (v.IsNull()) continue;
    // An empty list attribute is kept as an empty list, unlike an empty list block below, which
    // leaves no entry.
    out.emplace(name, ConfigValueFromDataValue(v));
  }
  for (const auto& [name, nested] : block.BlockTypes()) {
    if (!type.HasAttribute(name)) continue;
    const DataValue& b = value.GetAttribute(name);
    if (!b.IsKnown()) {
      // One string replaces the whole block, so a reader may find text where a list or map would
      // be.
      out.emplace(name, unknownValue());
      continue;
    }
    if (b.IsNull()) continue;
    switch (nested.Nesting) {
      case configs::configschema::NestingSingle:
      case configs::configschema::NestingGroup:
        out.emplace(name, blockElement(b, nested));
        break;
      case configs::configschema::NestingList:
      case configs::configschema::NestingSet: {
        if (b.AsSequence().empty()) break;
        ConfigValue::List items;
        items.reserve(b.AsSequence().size());
        for (const DataValue& element : b.AsSequence()) {
          // A known object, an unknown and a null give a map, the sentinel and an absent item:
          // three in, three out.
          items.push_back(blockElement(element, nested));
        }
        out.emplace(name, ConfigValue::FromList(std::move(items)));
        break;
      }
      case configs::configschema::NestingMap: {
        if (b.AsMapping().empty()) break;
        ConfigValue::Map items;
        for (const auto& [key, element] : b.AsMapping()) {
          items.emplace(key, blockElement(element, nested));
        }
        out.emplace(name, ConfigValue::FromMap(std::move(items)));
        break;
      }
      default:
        break;
    }
  }
  return out;
}

ConfigValue ConfigValueFromDataValue(const DataValue& value) {
  if (!value.IsKnown()) return unknownValue();
  if (value.IsNull()) return ConfigValue();
  const DataType& t = value.type();
  if (t.IsBool()) return ConfigValue::Bool(value.IsTrue());
  if (t.IsString()) return ConfigValue::String(value.AsString());
  if (t.IsNumber()) {
    const values::Number& n = value.AsNumber();
    // 3 becomes an int and 2.5 a float; 2^63 is whole but one past the int64 range, so it becomes
    // a float too.
    if (auto i = n.ToInt64()) return ConfigValue::Int(*i);
    return ConfigValue::Float(n.ToDouble());
  }
  if (t.IsList() || t.IsSet() || t.IsTuple()) {
    ConfigValue::List items;
    items.reserve(value.AsSequence().size());
    for (const DataValue& element : value.AsSequence()) {
      items.push_back(ConfigValueFromDataValue(element));
    }
    return ConfigValue::FromList(std::move(items));
  }
  if (t.IsMap() || t.IsObject()) {
    ConfigValue::Map items;
    for (const auto& [key, element] : value.AsMapping()) {
      ConfigValue converted = ConfigValueFromDataValue(element);
      // {a = null, b = 1} becomes {b = 1}, so a does not return on the way back.
      if (!converted.IsAbsent()) items.emplace(key, std::move(converted));
    }
    return ConfigValue::FromMap(std::move(items));
  }
  base::ThrowProgrammingError(
      base::Sprintf("ConfigValueFromDataValue given %#v; no configuration form", value));
}

DataValue DataValueFromConfigValue(const ConfigValue& value) {
  switch (value.kind()) {
    case ConfigValue::Kind::kAbsent:
      return DataValue::Null(DataType::Dynamic());
    case ConfigValue::Kind::kBool:
      return DataValue::Bool(value.bool_value());
    case ConfigValue::Kind::kString:
      // Content alone decides, so text that happens to equal the sentinel also reads as unknown.
      if (value.string_value() == UnknownVariableValue) {
        return DataValue::Unknown(DataType::Dynamic());
      }
      return DataValue::String(value.string_value());
    case ConfigValue::Kind::kInt:
      return DataValue::Int(value.int_value());
    case ConfigValue::Kind::kFloat:
      return DataValue::Double(value.float_value());
    case ConfigValue::Kind::kList: {
      std::vector<DataValue> items;
      items.reserve(value.list().size());
      for (const ConfigValue& item : value.list()) items.push_back(DataValueFromConfigValue(item));
      // A tuple lets items differ in type, as in [1, "a"]; what was a list or set going out also
      // returns as a tuple.
      return DataValue::Tuple(std::move(items));
    }
    case ConfigValue::Kind::kMap: {
      values::ValueEntries items;
      items.reserve(value.map().size());
      for (const auto& [key, item] : value.map()) {
        items.emplace_back(key, DataValueFromConfigValue(item));
      }
      return DataValue::ObjectFromEntries(std::move(items));
    }
    default:
      base::ThrowProgrammingError(
          base::Sprintf("DataValueFromConfigValue given %#v; no value form", value));
  }
}

}  // namespace shims
