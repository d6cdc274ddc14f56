/*
 * Checks ValuesSDKEquivalent, a comparison that is looser than equality: a null matches the empty
 * or zero value of its type, also inside collections and objects. One table lists pairs with the
 * expected answer, and each pair is tried in both orders.
 */
#include "shims/sdk_equivalence.h"

#include <gtest/gtest.h>

namespace shims {
namespace {

using values::DataType;
using values::DataValue;

TEST(ValuesSDKEquivalent, IgnoresWhatFlatMapsDoNotKeepApart) {
  const DataType s = DataType::String();
  const DataType n = DataType::Number();
  // These three differ only in a: obj_null and obj_empty are equivalent to each other, and obj_x
  // to neither, so sets built from them show whether elements are paired by equivalence.
  const DataValue obj_null = DataValue::Object({{"a", DataValue::Null(s)}});
  const DataValue obj_empty = DataValue::Object({{"a", DataValue::String("")}});
  const DataValue obj_x = DataValue::Object({{"a", DataValue::String("x")}});
  // Fractions are equal when they round to the same double, as 0.1000000000000000000001 and 0.1
  // do. The whole number 1 and 1.0000000000000000000001 would also share a double, yet they differ
  // because only one is whole. Unknowns match whatever their types, but an unknown does not match
  // a known empty string.
  const struct {
    const char* name;
    DataValue a;
    DataValue b;
    bool want;
  } kCases[] = {
      {"null and empty string", DataValue::Null(s), DataValue::String(""), true},
      {"null and empty list", DataValue::Null(DataType::List(s)), DataValue::EmptyList(s), true},
      {"null number and zero", DataValue::Null(n), DataValue::Int(0), true},
      {"null bool and false", DataValue::Null(DataType::Bool()), DataValue::False(), true},
      {"unknowns of different types", DataValue::Unknown(s), DataValue::Unknown(n), true},
      {"fractions with one double",
       DataValue::NumberVal(*values::Number::Parse("0.1000000000000000000001")),
       DataValue::Double(0.1), true},
      {"string and null", DataValue::String("a"), DataValue::Null(s), false},
      {"known and unknown", DataValue::String(""), DataValue::Unknown(s), false},
      {"different whole numbers", DataValue::Int(1), DataValue::Int(2), false},
      {"whole and fraction", DataValue::Int(1),
       DataValue::NumberVal(*values::Number::Parse("1.0000000000000000000001")), false},
      {"sets differing in null against empty", DataValue::Set({obj_null, obj_x}),
       DataValue::Set({obj_empty, obj_x}), true},
      {"sets of different sizes", DataValue::Set({obj_null, obj_x}), DataValue::Set({obj_x}),
       false},
      {"lists by position", DataValue::List({DataValue::String("a"), DataValue::Null(s)}),
       DataValue::List({DataValue::String("a"), DataValue::String("")}), true},
      {"lists out of order", DataValue::List({DataValue::String("a"), DataValue::String("b")}),
       DataValue::List({DataValue::String("b"), DataValue::String("a")}), false},
      {"maps with different keys", DataValue::Map({{"a", DataValue::String("x")}}),
       DataValue::Map({{"b", DataValue::String("x")}}), false},
      {"objects by attribute", obj_null, obj_empty, true},
      {"list against tuple", DataValue::List({DataValue::String("a")}),
       DataValue::Tuple({DataValue::String("a")}), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValuesSDKEquivalent(c.a, c.b), c.want);
    // The relation must be symmetric, so the swapped pair has to give the same answer.
    EXPECT_EQ(ValuesSDKEquivalent(c.b, c.a), c.want);
  }
}

}  // namespace
}  // namespace shims
