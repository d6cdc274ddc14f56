/*
 * Checks the conversion between a typed state value and a JSONMap, a tree of generic values keyed
 * by attribute name. StateValueToJSONMap works from a type and JSONMapToStateValue from a schema
 * block, so the tests take both from recordBlock(), using its implied type. Errors are checked for
 * their value path as well as their text.
 */
#include "shims/json_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "shims/schema_fixtures.h"
#include "testing/matchers.h"
#include "values/value_path.h"

namespace shims {
namespace {

using configs::configschema::Block;
using configs::configschema::NestedBlock;
using ::testing_vn::ErrorIs;
using ::testing_vn::IsOkAndHolds;
using ::testing_vn::OptionalAttribute;
using values::DataType;
using values::DataValue;
using vantor::Value;

// Covers a string, a number, a map and a nested list block. In the implied type the block becomes
// a list of objects, which is why the tests give rule as a list.
Block recordBlock() {
  const Block rule({{"port", OptionalAttribute(DataType::Number())}}, {});
  return Block({{"zone", OptionalAttribute(DataType::String())},
                {"ttl", OptionalAttribute(DataType::Number())},
                {"tags", OptionalAttribute(DataType::Map(DataType::String()))}},
               {{"rule", NestedBlock(rule, configs::configschema::NestingList)}});
}

TEST(JSONMapShim, StateValuesBecomeGenericTreesAndBack) {
  const Block block = recordBlock();
  const DataType t = block.ImpliedType();
  const DataValue v = DataValue::Object({
      {"zone", DataValue::String("example.com")},
      {"ttl", DataValue::Int(300)},
      {"tags", DataValue::Null(DataType::Map(DataType::String()))},
      {"rule", DataValue::List({DataValue::Object({{"port", DataValue::Int(53)}})})},
  });
  // Serves as the expected output of one direction and the input of the other. Whole numbers
  // become floats, yet 300.0 decodes to a value equal to Int(300). A null attribute keeps its key
  // with an empty Value.
  const JSONMap want = {
      {"zone", Value::String("example.com")},
      {"ttl", Value::Float(300)},
      {"tags", Value()},
      {"rule", Value::FromList({Value::FromMap({{"port", Value::Float(53)}})})},
  };
  EXPECT_THAT(StateValueToJSONMap(v, t), IsOkAndHolds(want));
  EXPECT_THAT(JSONMapToStateValue(want, block), IsOkAndHolds(v));
  // A null state becomes an empty map, not an error.
  EXPECT_THAT(StateValueToJSONMap(DataValue::Null(t), t), IsOkAndHolds(JSONMap{}));
}

TEST(JSONMapShim, MissingAttributesDecodeAsNulls) {
  const Block block = recordBlock();
  // A missing nested block decodes as a null list, not an empty one, and the null must carry the
  // exact list type to compare equal.
  const DataValue want = DataValue::Object({
      {"zone", DataValue::String("a")},
      {"ttl", DataValue::Null(DataType::Number())},
      {"tags", DataValue::Null(DataType::Map(DataType::String()))},
      {"rule", DataValue::Null(DataType::List(block.BlockTypes().at("rule").ImpliedType()))},
  });
  EXPECT_THAT(JSONMapToStateValue({{"zone", Value::String("a")}}, block), IsOkAndHolds(want));
}

TEST(JSONMapShim, DecodingErrorsPassThroughWithTheirPaths) {
  const auto got = JSONMapToStateValue({{"ttl", Value::String("soon")}}, recordBlock());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "a number is required");
  // The message does not say which attribute failed; only the path attached to the error does, so
  // both are checked.
  const values::ValuePath* path = values::ErrorValuePath(got.error());
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(*path, values::ValuePath().Attribute("ttl"));
}

}  // namespace
}  // namespace shims
