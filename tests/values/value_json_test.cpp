/*
 * Checks the JSON form of values in both directions, always guided by a type given beside the
 * value. Encoding first converts the value to that type and then writes compact text; decoding
 * reads the text as the type demands and converts between strings, numbers and bools where it can.
 * Under the dynamic type, the value travels in an object together with its own type. Failures are
 * checked by message and by the path to the offending value.
 */
#include "values/value_json.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"
#include "values/data_type.h"
#include "values/data_value.h"
#include "values/encoding_test_util.h"

namespace values {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;
using namespace values_testing;  // the table shorthands

// The type decides the output as much as the value does: true written as a string becomes "true",
// and a value under the dynamic type is wrapped with its type. Sets come out in set order and map
// keys and attributes by name, so the text does not depend on the order of building. Bytes that
// are not UTF-8 turn into the replacement character instead of causing an error.
TEST(EncodeValueJSON, WritesCompactJSON) {
  const struct {
    const char* name;
    DataValue value;
    DataType type;
    std::string json;
  } kCases[] = {
      {"null", DataValue::Null(kStr), kStr, "null"},
      {"null dynamic", DataValue::Null(kDyn), kDyn, "null"},
      {"string escapes", Str("a\"b\\c\n\x01\xc3\xa9"), kStr, R"("a\"b\\c\n\u0001é")"},
      {"invalid UTF-8 replaced", Str("a\xff"), kStr, R"("a\ufffd")"},
      {"integer", DataValue::Int(-12), kNum, "-12"},
      {"half", DataValue::Double(0.5), kNum, "0.5"},
      {"10^21 in plain notation", Num("1e21"), kNum, "1000000000000000000000"},
      {"text precision kept", Num("0.1"), kNum, "0.1"},
      {"bool", DataValue::False(), kBool, "false"},
      {"dynamic", Str("a"), kDyn, R"({"value":"a","type":"string"})"},
      {"dynamic list", DataValue::List({DataValue::Int(1)}), kDyn,
       R"({"value":[1],"type":["list","number"]})"},
      {"set in set order", DataValue::Set({DataValue::Int(10), DataValue::Int(9)}),
       DataType::Set(kNum), "[9,10]"},
      {"map by key", DataValue::Map({{"b", DataValue::True()}, {"a", DataValue::False()}}),
       DataType::Map(kBool), R"({"a":false,"b":true})"},
      {"object by name", DataValue::Object({{"ttl", DataValue::Int(1)}, {"id", Str("x")}}),
       DataType::Object({{"ttl", kNum}, {"id", kStr}}), R"({"id":"x","ttl":1})"},
      {"tuple", DataValue::Tuple({Str("a"), DataValue::Null(kNum)}), DataType::Tuple({kStr, kNum}),
       R"(["a",null])"},
      {"empty list", DataValue::EmptyList(kStr), DataType::List(kStr), "[]"},
      {"empty object", DataValue::EmptyObject(), DataType::EmptyObject(), "{}"},
      {"converted first", DataValue::True(), kStr, R"("true")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(EncodeValueJSON(c.value, c.type), IsOkAndHolds(c.json));
  }
}

TEST(EncodeValueJSON, FailsForValuesWithoutJSONForm) {
  // All rows are encoded to this one type, so the last one, which has b but no a, already fails in
  // the conversion.
  const DataType type = DataType::Object({{"a", DataType::List(kNum)}});
  const struct {
    const char* name;
    DataValue value;
    std::string message;
    std::string path;
  } kCases[] = {
      {"unknown element",
       DataValue::Object({{"a", DataValue::List({DataValue::Int(1), DataValue::Unknown(kNum)})}}),
       "value is not known", ".a[1]"},
      {"infinity",
       DataValue::Object({{"a", DataValue::List({DataValue::NumberVal(Number::Infinity(false))})}}),
       "cannot serialize infinity as JSON", ".a[0]"},
      {"unknown root", DataValue::Unknown(type), "value is not known", ""},
      {"no conversion", DataValue::Object({{"b", DataValue::True()}}),
       "attribute \"a\" is required", "<none>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Kept in a variable because both the message and the path are read from the same error.
    base::Result<std::string> got = EncodeValueJSON(c.value, type);
    EXPECT_THAT(got, ErrorIs(c.message));
    EXPECT_EQ(ErrorPath(got), c.path);
  }
}

// Decoding is more lenient than encoding is varied: several texts lead to one value. A number read
// as a string keeps its spelling, so 1.50 and -0 stay as written, and one read as a number may
// exceed the range of a double, as 2e555 does. Missing attributes become nulls of their type, and
// of repeated members the last wins.
TEST(DecodeValueJSON, ReadsTheStoredForms) {
  const DataType name_ttl = DataType::Object({{"name", kStr}, {"ttl", kNum}});
  const struct {
    const char* name;
    std::string json;
    DataType type;
    // For dynamic values the two members may come in either order. When the value comes first it
    // can't be interpreted until the type has been read: the empty list under y gets its number
    // element type from there.
    DataValue want;
  } kCases[] = {
      {"missing attribute is null", R"({"name":"x"})", name_ttl,
       DataValue::Object({{"name", Str("x")}, {"ttl", DataValue::Null(kNum)}})},
      {"repeated member: the last wins", R"({"ttl":1,"name":"x","ttl":2})", name_ttl,
       DataValue::Object({{"name", Str("x")}, {"ttl", DataValue::Int(2)}})},
      {"object without attributes", "{}", DataType::EmptyObject(), DataValue::EmptyObject()},
      {"number as string", "12", kStr, Str("12")},
      {"number text as written", "1.50", kStr, Str("1.50")},
      {"negative zero as written", "-0", kStr, Str("-0")},
      {"bool as string", "true", kStr, Str("true")},
      {"string normalised", "\"e\\u0301\"", kStr, Str("\xc3\xa9")},
      {"string as number", R"("12")", kNum, DataValue::Int(12)},
      {"exponent", "1.5e3", kNum, DataValue::Int(1500)},
      {"beyond uint64", "18446744073709551616", kNum, Num("18446744073709551616")},
      {"beyond double", "[2e555]", DataType::List(kNum), DataValue::List({Num("2e555")})},
      {"beyond double as text", "-1E+400", kStr, Str("-1E+400")},
      {"decimal at text precision", "0.1", kNum, Num("0.1")},
      {"string as bool", R"("1")", kBool, DataValue::True()},
      {"false string", R"("false")", kBool, DataValue::False()},
      {"null", "null", DataType::List(kStr), DataValue::Null(DataType::List(kStr))},
      {"null dynamic", "null", kDyn, DataValue::Null(kDyn)},
      {"dynamic", R"({"value":"a","type":"string"})", kDyn, Str("a")},
      {"dynamic, nested value first",
       R"({"value":{"x":[1],"y":[]},"type":["map",["list","number"]]})", kDyn,
       DataValue::Map(
           {{"x", DataValue::List({DataValue::Int(1)})}, {"y", DataValue::EmptyList(kNum)}})},
      {"dynamic, type first", R"({"type":["list","number"],"value":[1]})", kDyn,
       DataValue::List({DataValue::Int(1)})},
      {"set merges", "[2,1,2]", DataType::Set(kNum),
       DataValue::Set({DataValue::Int(1), DataValue::Int(2)})},
      {"empty set", "[]", DataType::Set(kNum), DataValue::EmptySet(kNum)},
      {"map", R"({"b":1,"a":2})", DataType::Map(kNum),
       DataValue::Map({{"a", DataValue::Int(2)}, {"b", DataValue::Int(1)}})},
      {"empty map", "{}", DataType::Map(kNum), DataValue::EmptyMap(kNum)},
      {"tuple", R"(["a",true])", DataType::Tuple({kStr, kBool}),
       DataValue::Tuple({Str("a"), DataValue::True()})},
      {"empty tuple", "[]", DataType::EmptyTuple(), DataValue::EmptyTuple()},
      {"bytes after the value are ignored", "true xyz", kBool, DataValue::True()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(DecodeValueJSON(c.json, c.type), IsOkAndHolds(c.want));
  }
}

// Nulls of one type share one node (a value's type lives in its node), as in MessagePack.
TEST(DecodeValueJSON, NullsOfOneTypeShareANode) {
  // The list is asked for with this as its element type, so both nulls in it are nulls of a list
  // of strings.
  const DataType element = DataType::List(kStr);
  base::Result<DataValue> list = DecodeValueJSON("[null,null]", DataType::List(element));
  ASSERT_TRUE(list.has_value()) << list.error().message();
  // The length must be right before the two elements are indexed below.
  ASSERT_EQ(list->Length(), 2u);
  // Addresses are compared, not types: two equal types held in separate nodes would fail here.
  EXPECT_EQ(&list->AsSequence()[0].type(), &list->AsSequence()[1].type());
  // Attributes left out of an object are such nulls too.
  const DataType object = DataType::Object({{"a", element}, {"b", element}});
  // The empty object leaves out both attributes, which share one type, so the decoder has to
  // supply two nulls.
  base::Result<DataValue> absent = DecodeValueJSON("{}", object);
  ASSERT_TRUE(absent.has_value()) << absent.error().message();
  EXPECT_EQ(&absent->GetAttribute("a").type(), &absent->GetAttribute("b").type());
  EXPECT_TRUE(absent->GetAttribute("b").IsNull());
}

TEST(DecodeValueJSON, FailsWithTheMessageAndPathOfTheOffendingValue) {
  const DataType object_a = DataType::Object({{"a", kNum}});
  std::string nested_dynamic = "null";
  // Each round wraps the text in one more dynamic value. 300 rounds pass the limit of 128 levels
  // for values but stay under the 1024 levels allowed for the JSON itself, so the row reaches the
  // first limit. The row with 5000 brackets reaches the second.
  for (int i = 0; i < 300; ++i)
    nested_dynamic = R"({"type":"dynamic","value":)" + nested_dynamic + "}";
  const struct {
    const char* name;
    std::string json;
    DataType type;
    // Wording tells two failures apart: a string that does not convert gives "a number is
    // required", while JSON of the wrong kind, such as an array, gives "number is required". For
    // truncated input the column is one past the last character, so the four characters of [1,2
    // give column 5.
    std::string message;
    // The path names the value being read when the failure came. [1,2 fails at [2], since two
    // elements were complete and a third or the closing bracket was due. A map or object that
    // breaks off in a key has no step to add yet and reports its own path, but one that breaks off
    // in a value names the key. Errors about the container as a whole, such as a wrong element
    // count or differing element types, also stay at the container.
    std::string path;
  } kCases[] = {
      {"unsupported attribute", R"({"nope":1})", object_a, R"(unsupported attribute "nope")", ""},
      {"attribute value", R"({"a":"x"})", object_a, "a number is required", ".a"},
      {"bool from other text", R"("yes")", kBool, "a bool is required", ""},
      {"bool", "1", kBool, "bool is required", ""},
      {"number from text", R"("x")", kNum, "a number is required", ""},
      {"number", "[]", kNum, "number is required", ""},
      {"string", "{}", kStr, "string is required", ""},
      {"list", "1", DataType::List(kNum), "missing expected [", ""},
      {"set", "{}", DataType::Set(kNum), "missing expected [", ""},
      {"map", "[]", DataType::Map(kNum), "missing expected {", ""},
      {"object", "1", object_a, "missing expected {", ""},
      {"tuple", "{}", DataType::Tuple({kNum}), "missing expected [", ""},
      {"list element", R"([1,"x"])", DataType::List(kNum), "a number is required", "[1]"},
      {"map element", R"({"k":"x"})", DataType::Map(kNum), "a number is required", "[\"k\"]"},
      {"too many tuple elements", "[1,2]", DataType::Tuple({kNum}),
       "too many tuple elements (need 1)", ""},
      {"not enough tuple elements", "[1]", DataType::Tuple({kNum, kNum}),
       "not enough tuple elements (need 2)", ""},
      {"malformed", "tru", kBool,
       "parse error at line 1, column 4: syntax error while parsing value - invalid literal; last "
       "read: 'tru'",
       ""},
      {"truncated list", "[1,2", DataType::List(kNum),
       "failed to read list value: parse error at line 1, column 5: syntax error while parsing "
       "array - unexpected end of input; expected ']'",
       "[2]"},
      {"truncated set", "[1,", DataType::Set(kNum),
       "failed to read set value: parse error at line 1, column 4: syntax error while parsing "
       "value - unexpected end of input; expected '[', '{', or a literal",
       "[1]"},
      {"truncated tuple", "[", DataType::Tuple({kNum}),
       "failed to read tuple value: parse error at line 1, column 2: syntax error while parsing "
       "value - unexpected end of input; expected '[', '{', or a literal",
       "[0]"},
      {"map key", R"({"a":1,)", DataType::Map(kNum),
       "failed to read map key: parse error at line 1, column 8: syntax error while parsing "
       "object key - unexpected end of input; expected string literal",
       ""},
      {"map value", R"({"a":)", DataType::Map(kNum),
       "failed to read map value: parse error at line 1, column 6: syntax error while parsing "
       "value - unexpected end of input; expected '[', '{', or a literal",
       "[\"a\"]"},
      {"object key", R"({"a":1,)", object_a,
       "failed to read object key: parse error at line 1, column 8: syntax error while parsing "
       "object key - unexpected end of input; expected string literal",
       ""},
      {"object value", R"({"a":)", object_a,
       "failed to read object value: parse error at line 1, column 6: syntax error while parsing "
       "value - unexpected end of input; expected '[', '{', or a literal",
       ".a"},
      {"dynamic not an object", "[]", kDyn, "missing expected {", ""},
      {"dynamic key", R"({"type":"string",)", kDyn,
       "failed to read dynamic type descriptor key: parse error at line 1, column 18: syntax "
       "error while parsing object key - unexpected end of input; expected string literal",
       ""},
      {"dynamic value", R"({"value":[1,)", kDyn,
       "failed to read dynamic type descriptor value: parse error at line 1, column 13: syntax "
       "error while parsing value - unexpected end of input; expected '[', '{', or a literal",
       ""},
      {"dynamic type", R"({"type":"strin","value":1})", kDyn,
       R"(failed to decode type for dynamic value: invalid primitive type name "strin")", ""},
      {"dynamic member", R"({"value":1,"kind":"number"})", kDyn,
       R"(invalid key "kind" in dynamically-typed value)", ""},
      {"dynamic without type", R"({"value":1})", kDyn, "missing type in dynamically-typed value",
       ""},
      {"dynamic without value", R"({"type":"number"})", kDyn,
       "missing value in dynamically-typed value", ""},
      {"dynamic inner value", R"([{"type":"number","value":"x"}])", DataType::List(kDyn),
       "a number is required", "[0]"},
      {"dynamic elements of different types",
       R"([{"type":"number","value":1},{"type":"string","value":"x"}])", DataType::List(kDyn),
       "all list elements must have the same type", ""},
      {"dynamic nested without end", nested_dynamic, kDyn,
       "nesting exceeds the limit of 128 levels", ""},
      {"JSON nested without end", R"({"value":)" + std::string(5000, '['), kDyn,
       "failed to read dynamic type descriptor value: JSON nesting exceeds the limit of 1024 "
       "levels",
       ""},
  };
  // Both checks use one result, so message and path belong to the same failure.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::Result<DataValue> got = DecodeValueJSON(c.json, c.type);
    EXPECT_THAT(got, ErrorIs(c.message));
    // Checked apart from the message, because the messages carry no path and a wrong one would
    // otherwise pass unnoticed.
    EXPECT_EQ(ErrorPath(got), c.path);
  }
}

}  // namespace
}  // namespace values
