/*
 * Builds the value of an unset block by walking its schema. The block overload makes one object
 * entry per attribute and per block type; the nested overload picks a value by nesting mode and
 * calls back into the block overload only for groups, so recursion goes down through groups alone.
 */
#include "configs/configschema/empty_value.h"

#include <utility>

namespace configs::configschema {

values::DataValue EmptyValue(const Block& block) {
  values::ValueEntries entries;
  entries.reserve(block.Attributes().size() + block.BlockTypes().size());
  for (const auto& [name, attribute] : block.Attributes()) {
    entries.emplace_back(name, values::DataValue::Null(attribute.Type));
  }
  for (const auto& [name, nested] : block.BlockTypes()) {
    entries.emplace_back(name, EmptyValue(nested));
  }
  return values::DataValue::ObjectFromEntries(std::move(entries));
}

values::DataValue EmptyValue(const NestedBlock& nested) {
  const values::DataType& t = nested.ImpliedType();
  switch (nested.Nesting) {
    case NestingSingle:
      return values::DataValue::Null(t);
    case NestingGroup:
      return EmptyValue(nested.block());
    case NestingList:
      // Elements of a list share one type, so a T with dynamic parts starts as a tuple.
      return t.HasDynamicTypes() ? values::DataValue::EmptyTuple()
                                 : values::DataValue::EmptyList(t);
    case NestingSet:
      return values::DataValue::EmptySet(t);
    case NestingMap:
      return t.HasDynamicTypes() ? values::DataValue::EmptyObject()
                                 : values::DataValue::EmptyMap(t);
    default:
      return values::DataValue::Null(values::DataType::Dynamic());
  }
}

}  // namespace configs::configschema
