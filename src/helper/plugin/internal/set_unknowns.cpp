#include "helper/plugin/internal/set_unknowns.h"

#include "helper/plugin/internal/rebuild.h"

namespace helper::plugin::internal {
namespace {

using configs::configschema::Block;
using configs::configschema::NestedBlock;
using values::DataType;
using values::DataValue;

DataValue allNullObject(const DataType& type) {
  if (!type.IsObject()) return DataValue::Null(type);
  values::ValueEntries attributes;
  for (const auto& [name, attribute_type] : type.AttributeTypes()) {
    attributes.emplace_back(name, DataValue::Null(attribute_type));
  }
  return internal::RebuildObject(type, std::move(attributes));
}

// A known, non-null value of a nested block type other than single and group.
DataValue setUnknownsInBlocks(const DataValue& blocks, const NestedBlock& nested) {
  const DataType& type = blocks.type();
  const DataType& element_type = nested.ImpliedType();
  if (type.IsList() || type.IsSet() || type.IsTuple()) {
    std::vector<DataValue> elements;
    elements.reserve(blocks.AsSequence().size());
    for (const DataValue& element : blocks.AsSequence()) {
      elements.push_back(SetUnknowns(element, nested));
    }
    if (type.IsTuple()) return DataValue::Tuple(std::move(elements));
    if (elements.empty()) {
      return type.IsSet() ? DataValue::EmptySet(element_type) : DataValue::EmptyList(element_type);
    }
    return type.IsSet() ? DataValue::Set(std::move(elements))
                        : DataValue::List(std::move(elements));
  }
  if (type.IsMap() || type.IsObject()) {
    values::ValueEntries elements;
    elements.reserve(blocks.AsMapping().size());
    for (const auto& [key, element] : blocks.AsMapping()) {
      elements.emplace_back(key, SetUnknowns(element, nested));
    }
    if (elements.empty()) {
      return type.IsMap() ? DataValue::EmptyMap(element_type) : allNullObject(element_type);
    }
    return type.IsMap() ? internal::RebuildMap(type, std::move(elements))
                        : internal::RebuildObject(type, std::move(elements));
  }
  return blocks;
}

}  // namespace

DataValue SetUnknowns(const DataValue& value, const Block& block) {
  if (!value.IsKnown() || value.IsNull() || !value.type().IsObject()) return value;
  values::ValueEntries attributes = value.AsMapping();
  for (auto& [name, attribute] : attributes) {
    if (const auto* declared = block.FindAttribute(name)) {
      if (declared->Computed && attribute.IsNull()) attribute = DataValue::Unknown(declared->Type);
      continue;
    }
    const NestedBlock* nested = block.FindBlockType(name);
    if (nested == nullptr || attribute.IsNull() || !attribute.IsKnown()) continue;
    if (nested->Nesting == configs::configschema::NestingSingle ||
        nested->Nesting == configs::configschema::NestingGroup) {
      attribute = SetUnknowns(attribute, *nested);
    } else {
      attribute = setUnknownsInBlocks(attribute, *nested);
    }
  }
  return internal::RebuildObject(value.type(), std::move(attributes));
}

}  // namespace helper::plugin::internal
