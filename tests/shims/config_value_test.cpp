/*
 * Checks the conversion between typed DataValues and the looser ConfigValue tree, both for plain
 * values and for values shaped by a block schema. The tree has no kind of its own for an unknown
 * value and carries a marker string instead. It also has no element types, so the way back yields
 * tuples, objects and dynamic types rather than the lists, maps and exact types a value may have
 * started from.
 */
#include "shims/config_value.h"

#include <cmath>

#include <gtest/gtest.h>

#include "base/format.h"
#include "shims/schema_fixtures.h"
#include "vantor/flatmap.h"

namespace shims {
namespace {

using configs::configschema::Block;
using configs::configschema::NestedBlock;
using ::testing_vn::OptionalAttribute;
using values::DataType;
using values::DataValue;

// The marker string that stands for an unknown value in the tree. On the way back a string equal
// to it is read as unknown.
const ConfigValue kUnknown = ConfigValue::String(std::string(vantor::UnknownVariableValue));

TEST(ConfigValueShim, ConvertsValuesToTheGenericTree) {
  // A whole number becomes Int while it fits int64. Two to the 63 is one more than the largest,
  // 9223372036854775807, so it becomes Float, while INT64_MIN still fits. A null in a list stays,
  // which keeps the positions of the other items, but a null map entry is dropped. Set elements
  // come out in the set's own order, here a before b.
  const struct {
    const char* name;
    DataValue value;
    ConfigValue want;
  } kCases[] = {
      {"unknown", DataValue::Unknown(DataType::String()), kUnknown},
      {"null", DataValue::Null(DataType::Number()), ConfigValue()},
      {"whole number", DataValue::Int(3), ConfigValue::Int(3)},
      {"fraction", DataValue::Double(2.5), ConfigValue::Float(2.5)},
      {"two to the 63", DataValue::NumberVal(*values::Number::Parse("9223372036854775808")),
       ConfigValue::Float(9223372036854775808.0)},
      {"int64 min", DataValue::Int(INT64_MIN), ConfigValue::Int(INT64_MIN)},
      {"bool", DataValue::True(), ConfigValue::Bool(true)},
      {"list keeps null items",
       DataValue::List({DataValue::String("a"), DataValue::Null(DataType::String())}),
       ConfigValue::FromList({ConfigValue::String("a"), ConfigValue()})},
      {"set", DataValue::Set({DataValue::String("b"), DataValue::String("a")}),
       ConfigValue::FromList({ConfigValue::String("a"), ConfigValue::String("b")})},
      {"map drops null entries",
       DataValue::Map({{"x", DataValue::Null(DataType::String())}, {"y", DataValue::String("1")}}),
       ConfigValue::FromMap({{"y", ConfigValue::String("1")}})},
      {"object", DataValue::Object({{"u", DataValue::Unknown(DataType::Bool())}}),
       ConfigValue::FromMap({{"u", kUnknown}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // On a mismatch the converted tree is printed in full.
    EXPECT_EQ(ConfigValueFromDataValue(c.value), c.want)
        << base::Sprintf("%#v", ConfigValueFromDataValue(c.value));
  }
}

TEST(ConfigValueShim, ShapesNestedBlocksByTheirNesting) {
  const Block rule({{"port", OptionalAttribute(DataType::Number())}}, {});
  // Each entry stands for one case, and most share the rule schema, so differences in the result
  // come from the nesting mode and the value.
  const Block block({{"name", OptionalAttribute(DataType::String())},
                     {"gone", OptionalAttribute(DataType::String())}},
                    {{"single", NestedBlock(rule, configs::configschema::NestingSingle)},
                     {"list", NestedBlock(rule, configs::configschema::NestingList)},
                     {"empty", NestedBlock(rule, configs::configschema::NestingList)},
                     {"unknown", NestedBlock(rule, configs::configschema::NestingSet)},
                     {"map", NestedBlock(rule, configs::configschema::NestingMap)},
                     {"nomap", NestedBlock(rule, configs::configschema::NestingMap)}});
  // Unknown and empty collections hold no element to take a type from, so they need the rule's
  // type spelled out.
  const DataType rt = rule.ImpliedType();
  const DataValue r80 = DataValue::Object({{"port", DataValue::Int(80)}});
  const DataValue v = DataValue::Object({
      {"name", DataValue::String("www")},
      {"gone", DataValue::Null(DataType::String())},
      {"single", r80},
      {"list", DataValue::List({r80, DataValue::Unknown(rt)})},
      {"empty", DataValue::EmptyList(rt)},
      {"unknown", DataValue::Unknown(DataType::Set(rt))},
      {"map", DataValue::Map({{"a", r80}})},
      {"nomap", DataValue::EmptyMap(rt)},
  });
  const ConfigValue port80 = ConfigValue::FromMap({{"port", ConfigValue::Int(80)}});
  // Five of the eight entries remain: the null attribute "gone" and the empty collections "empty"
  // and "nomap" are left out. An unknown item keeps its place in the list as the marker, and a
  // wholly unknown set becomes a single marker instead of a list.
  const ConfigValue::Map want = {
      {"name", ConfigValue::String("www")},
      {"single", port80},
      {"list", ConfigValue::FromList({port80, kUnknown})},
      {"unknown", kUnknown},
      {"map", ConfigValue::FromMap({{"a", port80}})},
  };
  const auto got = ConfigValueFromDataBlock(v, block);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(ConfigValue::FromMap(*got), ConfigValue::FromMap(want))
      << base::Sprintf("%v", ConfigValue::FromMap(*got));
  // A null block gives nullopt, which keeps it apart from a block that is present but has nothing
  // set.
  EXPECT_EQ(ConfigValueFromDataBlock(DataValue::Null(block.ImpliedType()), block), std::nullopt);
}

TEST(ConfigValueShim, ConvertsTheTreeBackToValues) {
  const ConfigValue tree = ConfigValue::FromMap({
      {"a", ConfigValue()},
      {"b", kUnknown},
      {"c", ConfigValue::FromList({ConfigValue::Int(1), ConfigValue::String("x")})},
      {"d", ConfigValue::Float(0.5)},
      {"e", ConfigValue::Bool(false)},
  });
  // The tree does not record types, so null and unknown come back as dynamic. A list may mix
  // kinds, as 1 and "x" do here, and so becomes a tuple; a map becomes an object for the same
  // reason.
  const DataValue want = DataValue::Object({
      {"a", DataValue::Null(DataType::Dynamic())},
      {"b", DataValue::Unknown(DataType::Dynamic())},
      {"c", DataValue::Tuple({DataValue::Int(1), DataValue::String("x")})},
      {"d", DataValue::Double(0.5)},
      {"e", DataValue::False()},
  });
  EXPECT_EQ(DataValueFromConfigValue(tree), want);
  // An empty list has no items to show a type either, and it becomes the empty tuple.
  EXPECT_EQ(DataValueFromConfigValue(ConfigValue::FromList({})), DataValue::EmptyTuple());
  // Numbers convert back from Int and Float. The kind made by Number is refused with an exception
  // instead of being guessed at.
  EXPECT_THROW(DataValueFromConfigValue(ConfigValue::Number("1")), base::ProgrammingError);
}

}  // namespace
}  // namespace shims
