/*
 * Checks the conversion of loosely typed values to a schema's primitive types. WeakDecode and
 * StrictDecode are each run over a table of input, target type and expected value or error, and
 * the number parsers for text are tested directly. The two tables share several inputs in kind,
 * which shows where the strict form refuses what the weak one converts.
 */
#include "helper/schema/internal/decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_values.h"
#include "testing/matchers.h"

namespace helper::schema {

using helper::schema::internal::ParseFloat;
using helper::schema::internal::ParseInt;
using helper::schema::internal::StrictDecode;
using helper::schema::internal::WeakDecode;
namespace {

using namespace testvals;
using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;

// Floats are cut toward zero, so -2.9 becomes -2 and not -3. For a bool the test is against zero
// without cutting first, so 0.5 is true. 1e300 is far beyond a 64-bit integer and is refused
// instead of being clamped.
TEST(WeakDecode, AcceptsWhatAUserMayWrite) {
  const struct {
    std::string_view name;
    Value in;
    ValueType to;
    // Not compared in rows that expect an error, where it is left as an empty Value.
    Value want;
    std::string error;  // "" for success
  } kCases[] = {
      {"bool from empty string", S(""), TypeBool, B(false), ""},
      {"bool from number", F(0.5), TypeBool, B(true), ""},
      {"bool from text", S("F"), TypeBool, B(false), ""},
      {"bool from a map", M({}), TypeBool, Value(),
       "expected type 'bool', got unconvertible type 'map[string]interface {}'"},
      {"int truncates a float", F(-2.9), TypeInt, I(-2), ""},
      {"int from bool", B(true), TypeInt, I(1), ""},
      {"int with base prefix", S("0x10"), TypeInt, I(16), ""},
      {"int from JSON number text", Value::Number("12"), TypeInt, I(12), ""},
      {"int from a huge float", F(1e300), TypeInt, Value(),
       "cannot convert 1e+300 to int: value out of range"},
      {"int from a list", L({}), TypeInt, Value(),
       "expected type 'int', got unconvertible type '[]interface {}'"},
      {"float from int", I(3), TypeFloat, F(3), ""},
      {"float from text", S("2.5"), TypeFloat, F(2.5), ""},
      {"string from bool", B(true), TypeString, S("1"), ""},
      {"string from int", I(-7), TypeString, S("-7"), ""},
      {"string from a large float", F(1e21), TypeString, S("1000000000000000000000"), ""},
      {"string from a small float", F(0.000001), TypeString, S("0.000001"), ""},
      {"absent is the zero value", Value(), TypeString, S(""), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    auto got = WeakDecode(c.in, c.to);
    // The error text picks the branch, so a new failing row must give its message or it is checked
    // as a success.
    if (c.error.empty()) {
      EXPECT_THAT(got, IsOkAndHolds(c.want));
    } else {
      EXPECT_THAT(got, ErrorIs(c.error));
    }
  }
}

// Numbers still cross over: 4.7 becomes the int 4 and the int 4 becomes a float. Text is not
// parsed, so "4" is refused as an int, and the int 4 is not turned into a string.
TEST(StrictDecode, AcceptsOnlyTheKindItself) {
  const struct {
    std::string_view name;
    Value in;
    ValueType to;
    Value want;
    std::string error;
  } kCases[] = {
      {"bool", B(true), TypeBool, B(true), ""},
      {"bool from text", S("true"), TypeBool, Value(),
       "expected type 'bool', got unconvertible type 'string'"},
      {"int from float", F(4.7), TypeInt, I(4), ""},
      {"int from text", S("4"), TypeInt, Value(),
       "expected type 'int', got unconvertible type 'string'"},
      {"float from int", I(4), TypeFloat, F(4), ""},
      {"string from int", I(4), TypeString, Value(),
       "expected type 'string', got unconvertible type 'int'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    auto got = StrictDecode(c.in, c.to);
    if (c.error.empty()) {
      EXPECT_THAT(got, IsOkAndHolds(c.want));
    } else {
      EXPECT_THAT(got, ErrorIs(c.error));
    }
  }
}

TEST(ParseInt, TakesSignsAndBasePrefixes) {
  // 0x1F is 1 * 16 + 15 = 31, and the sign before the prefix makes it -31.
  EXPECT_THAT(ParseInt("-0x1F"), IsOkAndHolds(-31));
  // A leading 0 means octal: 1 * 8 + 7 = 15.
  EXPECT_THAT(ParseInt("+017"), IsOkAndHolds(15));
  EXPECT_THAT(ParseInt("0"), IsOkAndHolds(0));
  // The leading 0 selects octal, where 8 is not a digit; it does not fall back to decimal.
  EXPECT_THAT(ParseInt("08"), ErrorIs("cannot parse \"08\" as int: invalid syntax"));
  EXPECT_THAT(ParseInt("--1"), ErrorIs("cannot parse \"--1\" as int: invalid syntax"));
  // Empty text is an error here, although WeakDecode turns an empty string into false for a bool.
  EXPECT_THAT(ParseInt(""), ErrorIs("cannot parse \"\" as int: invalid syntax"));
  // The syntax is valid, but a double ends near 1.8e308, so the error names the range and not the
  // syntax.
  EXPECT_THAT(ParseFloat("1e400"),
              ErrorIs("cannot parse \"1e400\" as float64: value out of range"));
}

}  // namespace
}  // namespace helper::schema
