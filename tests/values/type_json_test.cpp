/*
 * Checks the JSON form of types in both directions: primitive types are plain strings, and the
 * others are arrays of a kind name and its argument. One table is written and read back, a second
 * holds input that is read but would be written differently, and a third pairs bad input with its
 * exact error message.
 */
#include "values/type_json.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"
#include "values/data_type.h"
#include "values/encoding_test_util.h"

namespace values {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;
using namespace values_testing;  // the table shorthands

// A row must hold the text exactly as the writer gives it, since the same string is compared after
// writing and then read. Object attributes are written in name order, so ttl comes after id
// although it is given first.
TEST(TypeJSON, WritesAndReadsEveryKind) {
  const struct {
    DataType type;
    std::string json;
  } kCases[] = {
      {DataType::Bool(), R"("bool")"},
      {kNum, R"("number")"},
      {kStr, R"("string")"},
      {DataType::Dynamic(), R"("dynamic")"},
      {DataType::List(kStr), R"(["list","string"])"},
      {DataType::Set(kNum), R"(["set","number"])"},
      {DataType::Map(DataType::List(kStr)), R"(["map",["list","string"]])"},
      {DataType::Object({{"ttl", kNum}, {"id", kStr}}),
       R"(["object",{"id":"string","ttl":"number"}])"},
      {DataType::EmptyObject(), R"(["object",{}])"},
      {DataType::Object({{"a\"b", kStr}}), R"(["object",{"a\"b":"string"}])"},
      {DataType::Tuple({kStr, DataType::Dynamic()}), R"(["tuple",["string","dynamic"]])"},
      {DataType::EmptyTuple(), R"(["tuple",[]])"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_THAT(TypeToJSON(c.type), IsOkAndHolds(c.json));
    EXPECT_THAT(TypeFromJSON(c.json), IsOkAndHolds(c.type));
  }
}

// A type may be followed by the closing bracket or brace of the document around it, and reading
// stops there. A repeated attribute takes its last type, and null in place of the attributes reads
// as an object without any.
TEST(TypeFromJSON, AcceptsBlanksAndTheEndOfAnEnclosingDocument) {
  const struct {
    std::string json;
    DataType type;
  } kCases[] = {
      {" [ \"list\" , \"string\" ] \n", DataType::List(kStr)},
      {R"("string"])", kStr},
      {R"("string"})", kStr},
      {R"(["object",{"b":"number","a":"string"}]})", DataType::Object({{"a", kStr}, {"b", kNum}})},
      {R"(["object",{"a":"string","a":"number"}])", DataType::Object({{"a", kNum}})},
      {R"(["object",null])", DataType::EmptyObject()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_THAT(TypeFromJSON(c.json), IsOkAndHolds(c.type));
  }
}

TEST(TypeFromJSON, RejectsWhatIsNoTypeWithItsMessage) {
  std::string deepest = "\"string\"", too_deep;
  // The string is level one and the loop adds a list for each level up to the limit, so deepest
  // sits exactly on it and too_deep is one level over.
  for (int i = 1; i < kMaxNestingDepth; ++i) deepest = "[\"list\"," + deepest + "]";
  too_deep = "[\"set\"," + deepest + "]";
  // Shows that the limit itself is accepted, so the later failure of too_deep comes from its one
  // extra level.
  ASSERT_TRUE(TypeFromJSON(deepest).has_value());
  // A name standing alone is looked up as a primitive type and one that opens an array as a kind,
  // so "strin" gets a different message in each place. The long run of brackets fails on its kind
  // name, because an array stands where the name belongs.
  const struct {
    std::string json;
    std::string message;
  } kCases[] = {
      {R"("strin")", R"(invalid primitive type name "strin")"},
      {R"(["list","string",1])", "unexpected extra data in type description"},
      {R"(["list","string"] x)", "unexpected extra data in type description"},
      {R"("string" x)", "extraneous data after type description"},
      {R"("string","number")", "extraneous data after type description"},
      {R"({"list":"string"})", "invalid complex type description"},
      {"12", "invalid type description"},
      {"true", "invalid type description"},
      {"null", "invalid type description"},
      {"[1]", "invalid complex type kind name"},
      {"[]", "invalid complex type kind name"},
      {R"(["array","string"])", "invalid complex type kind name"},
      {R"(["list",["strin"]])", "invalid complex type kind name"},
      {R"(["list","strin"])", R"(invalid primitive type name "strin")"},
      {R"(["tuple",["string",{}]])", "invalid complex type description"},
      {R"(["object","string"])", "object attribute types must be a JSON object"},
      {R"(["tuple","string"])", "tuple element types must be a JSON array"},
      {"",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end "
       "of input; expected '[', '{', or a literal"},
      {R"(["list")",
       "parse error at line 1, column 8: syntax error while parsing array - "
       "unexpected end of input; expected ']'"},
      {R"(["list","string")",
       "parse error at line 1, column 17: syntax error while parsing "
       "array - unexpected end of input; expected ']'"},
      {too_deep, "nesting exceeds the limit of 128 levels"},
      {std::string(100000, '['), "invalid complex type kind name"},
  };
  for (const auto& c : kCases) {
    // Cutting the text keeps the trace readable for the row with 100000 brackets.
    SCOPED_TRACE(c.json.substr(0, 60));
    EXPECT_THAT(TypeFromJSON(c.json), ErrorIs(c.message));
  }
}

}  // namespace
}  // namespace values
