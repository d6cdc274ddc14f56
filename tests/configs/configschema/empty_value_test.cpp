/*
 * Checks what EmptyValue gives for a block that nobody wrote. The first test runs one nested block
 * per row through the nesting modes, and the second runs a whole Block, whose result combines null
 * attributes with the empty values of its nested blocks. Expected values are written out by hand
 * and compared raw, types included through the typed nulls and empties.
 */
#include "configs/configschema/empty_value.h"

#include <gtest/gtest.h>

#include "configs/configschema/schema_test_util.h"

namespace configs::configschema {
namespace {

using configschema_test::Optional;
using configschema_test::RawEquals;
using values::DataType;
using values::DataValue;

TEST(EmptyValueTest, NestedBlockByNestingMode) {
  const Block inner({{"x", Optional(DataType::String())}}, {});
  // With a dynamic attribute the list and map rows expect a tuple and an object instead of typed
  // collections, while the set row still expects a set of the implied type.
  const Block dynamic_inner({{"x", Optional(DataType::Dynamic())}}, {});
  const DataType t = inner.ImpliedType();
  const struct {
    const char* name;
    NestedBlock nested;
    DataValue want;
  } kCases[] = {
      {"single", NestedBlock(inner, NestingSingle), DataValue::Null(t)},
      {"group", NestedBlock(inner, NestingGroup),
       DataValue::Object({{"x", DataValue::Null(DataType::String())}})},
      {"list", NestedBlock(inner, NestingList), DataValue::EmptyList(t)},
      {"set", NestedBlock(inner, NestingSet), DataValue::EmptySet(t)},
      {"map", NestedBlock(inner, NestingMap), DataValue::EmptyMap(t)},
      {"dynamic list", NestedBlock(dynamic_inner, NestingList), DataValue::EmptyTuple()},
      {"dynamic set", NestedBlock(dynamic_inner, NestingSet),
       DataValue::EmptySet(dynamic_inner.ImpliedType())},
      {"dynamic map", NestedBlock(dynamic_inner, NestingMap), DataValue::EmptyObject()},
      {"invalid mode", NestedBlock(inner, static_cast<NestingMode>(9)),
       DataValue::Null(DataType::Dynamic())},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(EmptyValue(c.nested), RawEquals(c.want));
  }
}

TEST(EmptyValueTest, BlockHoldsNullAttributesAndEmptyBlockTypes) {
  const Block inner({{"port", Optional(DataType::Number())}}, {});
  const Block block(
      {{"id", Optional(DataType::String())}},
      {{"rules", NestedBlock(inner, NestingList)}, {"settings", NestedBlock(inner, NestingGroup)}});
  const DataValue empty = EmptyValue(block);
  EXPECT_THAT(empty,
              RawEquals(DataValue::Object({
                  {"id", DataValue::Null(DataType::String())},
                  {"rules", DataValue::EmptyList(inner.ImpliedType())},
                  {"settings", DataValue::Object({{"port", DataValue::Null(DataType::Number())}})},
              })));
  // The empty value must also carry the type the block declares, or it could not stand in for a
  // decoded one.
  EXPECT_EQ(empty.type(), block.ImpliedType());
  // No attributes and no nested blocks gives an empty object, not a null.
  EXPECT_THAT(EmptyValue(Block()), RawEquals(DataValue::EmptyObject()));
}

}  // namespace
}  // namespace configs::configschema
