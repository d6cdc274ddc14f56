/*
 * Pins the MessagePack form of values byte for byte and checks what the decoder accepts, rejects
 * and shares. Tables of hex text drive most tests: Bytes turns a spec into input, Hex turns output
 * back into text, and each row runs under its own trace so that a failure names it. The type is
 * passed in both directions, as the bytes alone don't tell an unknown string from an unknown list.
 * Encoding comes first, by value and by header size; decoding follows with accepted forms, errors
 * and their paths, the nesting limit, node sharing and truncation.
 */
#include "values/msgpack.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"
#include "values/data_type.h"
#include "values/data_value.h"
#include "values/encoding_test_util.h"
#include "values/value_json.h"

namespace values {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;
using namespace values_testing;  // the table shorthands

// Folds a failure into the returned text, so one column of the table can expect either bytes or an
// error, as the row that encodes true as a number does. Hex gives lower-case pairs parted by
// single blanks, and the expected text has to match that spelling.
std::string EncodeHex(const DataValue& value, const DataType& type) {
  base::Result<std::string> bytes = EncodeMsgpack(value, type);
  return bytes ? Hex(*bytes) : "error: " + bytes.error().message();
}

// Rows sit on both sides of the points where the integer form changes: 127 is the single byte 7f
// and 128 takes cc 80, while -32 is e0 and -33 takes d0 df. A number that neither an int64 nor a
// double holds exactly goes out as decimal text: 2^64-1 has 20 digits, so its header is a0 plus
// 20, b4. The value 1.5 * 2^70 is far larger but exact as a double, so it takes the cb form.
TEST(EncodeMsgpack, WritesTheShortestFormOfEachValue) {
  // Declared with ttl before id, yet the expected bytes hold id first: the order of declaration
  // does not reach the encoding.
  const DataType object_ttl_id = DataType::Object({{"ttl", kNum}, {"id", kStr}});
  const struct {
    const char* name;
    DataValue value;
    DataType type;
    // Compared as text, not as bytes. Rows with a quoted run pass it through Hex(Bytes(...)),
    // which spells the letter a as 61 and so gives the same form as the result.
    std::string hex;
  } kCases[] = {
      {"unknown string", DataValue::Unknown(kStr), kStr, "d4 00 00"},
      {"unknown list", DataValue::Unknown(DataType::List(kStr)), DataType::List(kStr), "d4 00 00"},
      {"string as dynamic", Str("a"), kDyn, Hex(Bytes("92 c4 08 '\"string\"' a1 61"))},
      {"unknown dynamic", DataValue::Unknown(kDyn), kDyn, "d4 00 00"},
      {"null string as dynamic", DataValue::Null(kStr), kDyn,
       Hex(Bytes("92 c4 08 '\"string\"' c0"))},
      {"unknown string as dynamic", DataValue::Unknown(kStr), kDyn,
       Hex(Bytes("92 c4 08 '\"string\"' d4 00 00"))},
      {"null dynamic", DataValue::Null(kDyn), kDyn, "c0"},
      {"null string", DataValue::Null(kStr), kStr, "c0"},
      {"true", DataValue::True(), kBool, "c3"},
      {"false", DataValue::False(), kBool, "c2"},
      {"0", DataValue::Int(0), kNum, "00"},
      {"127", DataValue::Int(127), kNum, "7f"},
      {"128", DataValue::Int(128), kNum, "cc 80"},
      {"255", DataValue::Int(255), kNum, "cc ff"},
      {"256", DataValue::Int(256), kNum, "cd 01 00"},
      {"65535", DataValue::Int(65535), kNum, "cd ff ff"},
      {"65536", DataValue::Int(65536), kNum, "ce 00 01 00 00"},
      {"2^32-1", DataValue::Int(4294967295), kNum, "ce ff ff ff ff"},
      {"2^32", DataValue::Int(4294967296), kNum, "cf 00 00 00 01 00 00 00 00"},
      {"int64 max", DataValue::Int(std::numeric_limits<int64_t>::max()), kNum,
       "cf 7f ff ff ff ff ff ff ff"},
      {"-1", DataValue::Int(-1), kNum, "ff"},
      {"-32", DataValue::Int(-32), kNum, "e0"},
      {"-33", DataValue::Int(-33), kNum, "d0 df"},
      {"-128", DataValue::Int(-128), kNum, "d0 80"},
      {"-129", DataValue::Int(-129), kNum, "d1 ff 7f"},
      {"-32768", DataValue::Int(-32768), kNum, "d1 80 00"},
      {"-32769", DataValue::Int(-32769), kNum, "d2 ff ff 7f ff"},
      {"-2^31", DataValue::Int(-2147483648), kNum, "d2 80 00 00 00"},
      {"-2^31-1", DataValue::Int(-2147483649), kNum, "d3 ff ff ff ff 7f ff ff ff"},
      {"int64 min", DataValue::Int(std::numeric_limits<int64_t>::min()), kNum,
       "d3 80 00 00 00 00 00 00 00"},
      {"integer from text", Num("1e3"), kNum, "cd 03 e8"},
      {"0.5", DataValue::Double(0.5), kNum, "cb 3f e0 00 00 00 00 00 00"},
      {"+inf", DataValue::NumberVal(Number::Infinity(false)), kNum, "cb 7f f0 00 00 00 00 00 00"},
      {"-inf", DataValue::NumberVal(Number::Infinity(true)), kNum, "cb ff f0 00 00 00 00 00 00"},
      {"2^64-1", DataValue::Uint(std::numeric_limits<uint64_t>::max()), kNum,
       Hex(Bytes("b4 '18446744073709551615'"))},
      {"1.5 * 2^70", DataValue::Double(std::ldexp(1.5, 70)), kNum, "cb 44 58 00 00 00 00 00 00"},
      {"0.1 from text", Num("0.1"), kNum, Hex(Bytes("a3 '0.1'"))},
      {"empty string", Str(""), kStr, "a0"},
      {"object members by name", DataValue::Object({{"ttl", DataValue::Int(1)}, {"id", Str("x")}}),
       object_ttl_id, Hex(Bytes("82 a2 'id' a1 'x' a3 'ttl' 01"))},
      {"set in set order", DataValue::Set({Str("b"), Str("a")}), DataType::Set(kStr),
       Hex(Bytes("92 a1 'a' a1 'b'"))},
      {"map by key", DataValue::Map({{"k", DataValue::Int(1)}, {"a", DataValue::Int(2)}}),
       DataType::Map(kNum), Hex(Bytes("82 a1 'a' 02 a1 'k' 01"))},
      {"tuple", DataValue::Tuple({Str("a"), DataValue::True()}), DataType::Tuple({kStr, kBool}),
       Hex(Bytes("92 a1 'a' c3"))},
      {"empty list", DataValue::EmptyList(kStr), DataType::List(kStr), "90"},
      {"empty object", DataValue::EmptyObject(), DataType::EmptyObject(), "80"},
      {"list of dynamic", DataValue::List({Str("a")}), DataType::List(kDyn),
       Hex(Bytes("91 92 c4 08 '\"string\"' a1 'a'"))},
      {"converted first", DataValue::Int(1), kStr, "a1 31"},
      {"unknown dynamic element", DataValue::List({DataValue::Unknown(kDyn), Str("a")}),
       DataType::List(kStr), Hex(Bytes("92 d4 00 00 a1 'a'"))},
      {"conversion failure", DataValue::True(), kNum, "error: number required"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeHex(c.value, c.type), c.hex);
  }
}

// Each length class of str, bin (the type JSON of a dynamic value), array and map headers at its
// bounds.
TEST(EncodeMsgpack, HeadersChangeFormAtEachSizeBoundary) {
  // Lengths sit just below and at each change of form. A string holds lengths up to 31 in its
  // first byte and then gets an 8-bit length, so 32 is d9 20. An array holds counts up to 15 and
  // goes straight to a 16-bit count, so 16 is dc 00 10. Both need 32 bits from 65536 on.
  const struct {
    size_t length;
    std::string str_header;
    std::string array_header;
  } kCases[] = {
      {0, "a0", "90"},
      {15, "af", "9f"},
      {16, "b0", "dc 00 10"},
      {31, "bf", "dc 00 1f"},
      {32, "d9 20", "dc 00 20"},
      {255, "d9 ff", "dc 00 ff"},
      {256, "da 01 00", "dc 01 00"},
      {65535, "da ff ff", "dc ff ff"},
      {65536, "db 00 01 00 00", "dd 00 01 00 00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'x');
    base::Result<std::string> str = EncodeMsgpack(Str(text), kStr);
    ASSERT_TRUE(str.has_value());
    EXPECT_EQ(*str, Bytes(c.str_header) + text);

    std::vector<DataValue> bools(c.length, DataValue::True());
    // An empty vector has no element to show its type, so the empty list is built from the element
    // type instead. The map below is handled likewise.
    DataValue list = c.length == 0 ? DataValue::EmptyList(kBool) : DataValue::List(bools);
    base::Result<std::string> array = EncodeMsgpack(list, DataType::List(kBool));
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(*array, Bytes(c.array_header) + std::string(c.length, '\xc3'));

    ValueMap entries;
    // The keys must differ, or the map would hold fewer entries than the header is expected to
    // state. The largest index, 65535, still fits the five padded digits.
    for (size_t i = 0; i < c.length; ++i) entries[base::Sprintf("%05d", i)] = DataValue::True();
    DataValue map = c.length == 0 ? DataValue::EmptyMap(kBool) : DataValue::Map(entries);
    base::Result<std::string> encoded_map = EncodeMsgpack(map, DataType::Map(kBool));
    ASSERT_TRUE(encoded_map.has_value());
    std::string map_header = c.array_header;
    // Map headers follow from the array ones with the count unchanged: 9f becomes 8f, dc 00 10
    // becomes de 00 10, and dd 00 01 00 00 becomes df 00 01 00 00. This line settles the one-byte
    // form and leaves dc and dd as they are; the next two lines replace those.
    map_header[0] = c.array_header[0] == '9' ? '8' : 'd';
    if (c.array_header.starts_with("dc")) map_header.replace(0, 2, "de");
    if (c.array_header.starts_with("dd")) map_header.replace(0, 2, "df");
    // Only the header is compared for maps, so the order and bytes of the entries are not checked
    // here.
    EXPECT_EQ(Hex(encoded_map->substr(0, Bytes(map_header).size())), map_header);
  }

  // The type JSON of a dynamic value is a bin8, bin16 or bin32 by its length.
  const struct {
    // The fixed part of the type JSON adds 22 bytes to this: 233 gives 255, the last length that
    // fits bin8, and 234 gives 256, hence c5 01 00. In the same way 65513 gives 65535 and 65514
    // gives 65536, the first to need bin32.
    size_t name_length;
    std::string header;
  } kBins[] = {{233, "c4 ff"}, {234, "c5 01 00"}, {65513, "c5 ff ff"}, {65514, "c6 00 01 00 00"}};
  for (const auto& c : kBins) {
    SCOPED_TRACE(c.name_length);
    // ["object",{"<name>":"bool"}] is 22 bytes plus the name.
    DataType type = DataType::Object({{std::string(c.name_length, 'n'), kBool}});
    base::Result<std::string> bytes = EncodeMsgpack(DataValue::Null(type), kDyn);
    ASSERT_TRUE(bytes.has_value());
    // One byte more than the bin header is taken, since a dynamic value opens with 92, an array of
    // two: the type JSON, then the value, which is the single byte c0 for this null.
    EXPECT_EQ(Hex(bytes->substr(0, 1 + Bytes(c.header).size())), "92 " + c.header);
    EXPECT_EQ(bytes->back(), '\xc0');
  }
}

// The decoder takes more forms than the encoder writes: integers wider than needed, numbers as
// text, strings as bin. Extension values read as unknown in these rows whatever their type code
// and payload, as with type 5 or the sixteen bytes of z.
TEST(DecodeMsgpack, ReadsEveryAcceptedForm) {
  const DataType object_id_ttl = DataType::Object({{"id", kStr}, {"ttl", kNum}});
  const struct {
    const char* name;
    std::string bytes;
    DataType type;
    // May have another type than the one asked for. A dynamic type gives way to the type carried
    // in the bytes, and 80 read as an object with id and ttl gives the object with no attributes,
    // not an error.
    DataValue want;
  } kCases[] = {
      {"fixext1 as string", Bytes("d4 00 00"), kStr, DataValue::Unknown(kStr)},
      {"fixext1 as list", Bytes("d4 00 00"), DataType::List(kStr),
       DataValue::Unknown(DataType::List(kStr))},
      {"fixext1 as dynamic", Bytes("d4 00 00"), kDyn, DataValue::Unknown(kDyn)},
      {"ext8 of type 5", Bytes("c7 01 05 ff"), kNum, DataValue::Unknown(kNum)},
      {"fixext16", Bytes("d8 01") + std::string(16, 'z'), kBool, DataValue::Unknown(kBool)},
      {"ext32", Bytes("c9 00 00 00 02 07 aa bb"), kStr, DataValue::Unknown(kStr)},
      {"nil", Bytes("c0"), object_id_ttl, DataValue::Null(object_id_ttl)},
      {"nil as dynamic", Bytes("c0"), kDyn, DataValue::Null(kDyn)},
      {"uint64 max", Bytes("cf ff ff ff ff ff ff ff ff"), kNum,
       DataValue::Uint(std::numeric_limits<uint64_t>::max())},
      {"uint8", Bytes("cc 05"), kNum, DataValue::Int(5)},
      {"int8", Bytes("d0 80"), kNum, DataValue::Int(-128)},
      {"int16", Bytes("d1 ff 7f"), kNum, DataValue::Int(-129)},
      {"int32", Bytes("d2 80 00 00 00"), kNum, DataValue::Int(-2147483648)},
      {"int64 holding 1", Bytes("d3 00 00 00 00 00 00 00 01"), kNum, DataValue::Int(1)},
      {"negative fixint", Bytes("e0"), kNum, DataValue::Int(-32)},
      {"float32", Bytes("ca 3f c0 00 00"), kNum, DataValue::Double(1.5)},
      {"float64 infinity", Bytes("cb ff f0 00 00 00 00 00 00"), kNum,
       DataValue::NumberVal(Number::Infinity(true))},
      {"number as str", Bytes("a3 '1.5'"), kNum, DataValue::Double(1.5)},
      {"number as bin", Bytes("c4 02 '12'"), kNum, DataValue::Int(12)},
      {"string as bin8", Bytes("c4 01 'a'"), kStr, Str("a")},
      {"string as str16", Bytes("da 00 01 'a'"), kStr, Str("a")},
      {"string normalised", Bytes("a3 65 cc 81"), kStr, Str("\xc3\xa9")},
      {"true", Bytes("c3"), kBool, DataValue::True()},
      {"dynamic string", Bytes("92 c4 08 '\"string\"' a1 61"), kDyn, Str("a")},
      {"dynamic with str type", Bytes("92 a8 '\"number\"' 07"), kDyn, DataValue::Int(7)},
      {"empty object for any object type", Bytes("80"), object_id_ttl, DataValue::EmptyObject()},
      {"object", Bytes("82 a3 'ttl' 01 a2 'id' a1 'x'"), object_id_ttl,
       DataValue::Object({{"id", Str("x")}, {"ttl", DataValue::Int(1)}})},
      {"object key normalised before matching", Bytes("81 a3 65 cc 81 01"),
       DataType::Object({{"\xc3\xa9", kNum}}),
       DataValue::Object({{"\xc3\xa9", DataValue::Int(1)}})},
      {"object with a dynamic attribute takes the value's type",
       Bytes("82 a1 'a' 92 c4 08 '\"string\"' a1 'x' a1 'b' 01"),
       DataType::Object({{"a", kDyn}, {"b", kNum}}),
       DataValue::Object({{"a", Str("x")}, {"b", DataValue::Int(1)}})},
      {"object attribute read as the empty object", Bytes("81 a1 'o' 80"),
       DataType::Object({{"o", object_id_ttl}}),
       DataValue::Object({{"o", DataValue::EmptyObject()}})},
      {"list of objects", Bytes("92 81 a1 'a' 01 c0"),
       DataType::List(DataType::Object({{"a", kNum}})),
       DataValue::List({DataValue::Object({{"a", DataValue::Int(1)}}),
                        DataValue::Null(DataType::Object({{"a", kNum}}))})},
      {"map of dynamic", Bytes("82 a1 'k' 92 c4 08 '\"number\"' 01 a1 'l' c0"), DataType::Map(kDyn),
       DataValue::Map({{"k", DataValue::Int(1)}, {"l", DataValue()}})},
      {"set merges equal elements", Bytes("93 a1 'b' a1 'a' a1 'b'"), DataType::Set(kStr),
       DataValue::Set({Str("a"), Str("b")})},
      {"map with array16 header", Bytes("de 00 01 a1 'k' c3"), DataType::Map(kBool),
       DataValue::Map({{"k", DataValue::True()}})},
      {"empty map", Bytes("80"), DataType::Map(kBool), DataValue::EmptyMap(kBool)},
      {"list in array32", Bytes("dd 00 00 00 01 c2"), DataType::List(kBool),
       DataValue::List({DataValue::False()})},
      {"empty tuple for any tuple type", Bytes("90"), DataType::Tuple({kStr}),
       DataValue::EmptyTuple()},
      {"list of dynamic", Bytes("92 92 c4 08 '\"string\"' a1 'a' d4 00 00"), DataType::List(kDyn),
       DataValue::List({Str("a"), DataValue::Unknown(kDyn)})},
      {"bytes after the value are ignored", Bytes("c3 ff ff"), kBool, DataValue::True()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(DecodeMsgpack(c.bytes, c.type), IsOkAndHolds(c.want));
  }
}

// Some rows fix which check comes first. A count too large for the bytes left gives unexpected
// EOF: a header of 65536 entries for object_a fails that way, not with the message about the
// number of attributes. Elements must also agree in type with each other, so 92 80 c0 fails
// because 80 gives the empty object while c0 gives a null of the full object type.
TEST(DecodeMsgpack, FailsWithTheMessageAndPathOfTheOffendingValue) {
  const DataType object_a = DataType::Object({{"a", kBool}});
  // Two attributes let a map of two entries pass the count check, so a repeated key is reported as
  // a duplicate and not as a wrong number of attributes.
  const DataType object_ab = DataType::Object({{"a", kBool}, {"b", kBool}});
  const DataType object_three = DataType::Object({{"a", kBool}, {"b", kBool}, {"c", kBool}});
  std::string nested_dynamic;
  // Each round adds 12 bytes that open a dynamic value whose own type is again dynamic. With 300
  // of them the input goes far past the limit of 128, so the decoder has to stop on depth and not
  // at the end of the input.
  for (int i = 0; i < 300; ++i) nested_dynamic += Bytes("92 c4 09 '\"dynamic\"'");
  nested_dynamic += Bytes("c0");
  const struct {
    const char* name;
    std::string bytes;
    DataType type;
    std::string message;
    std::string path;
  } kCases[] = {
      {"empty input", "", kStr, "EOF", ""},
      {"two entries for three attributes", Bytes("82 a1 'a' c3 a1 'b' c3"), object_three,
       "an object with 3 attributes is required (2 given)", ""},
      {"bool", Bytes("a1 'a'"), kBool, "bool is required", ""},
      {"number from bool", Bytes("c3"), kNum, "number is required", ""},
      {"number from text", Bytes("a1 'x'"), kNum, "number is required", ""},
      {"truncated number", Bytes("cd 01"), kNum, "number is required", ""},
      {"NaN", Bytes("ca 7f c0 00 00"), kNum, "number is required", ""},
      {"reserved format byte", Bytes("c1"), kNum, "number is required", ""},
      {"string", Bytes("c3"), kStr, "string is required", ""},
      {"list", Bytes("c3"), DataType::List(kBool), "a list is required", ""},
      {"set", Bytes("81"), DataType::Set(kBool), "a set is required", ""},
      {"map", Bytes("91"), DataType::Map(kBool), "a map is required", ""},
      {"tuple", Bytes("80"), DataType::Tuple({kBool}), "a tuple is required", ""},
      {"object", Bytes("90"), object_a, "an object is required", ""},
      {"tuple length", Bytes("92 c3 c3"), DataType::Tuple({kBool}),
       "a tuple of length 1 is required", ""},
      {"map key", Bytes("81 01 c3"), DataType::Map(kBool), "non-string key in map", ""},
      {"object key", Bytes("81 01 c3"), object_a, "all keys must be strings", ""},
      {"unsupported attribute", Bytes("81 a1 'b' c3"), object_a, "unsupported attribute",
       "[\"b\"]"},
      {"duplicate attribute", Bytes("82 a1 'a' c3 a1 'a' c3"), object_ab, "duplicate attribute",
       "[\"a\"]"},
      {"attribute value, keyed as an element", Bytes("81 a1 'a' a1 'x'"), object_a,
       "bool is required", "[\"a\"]"},
      {"list element", Bytes("92 c3 a1 'x'"), DataType::List(kBool), "bool is required", "[1]"},
      {"set element", Bytes("92 c3 a1 'x'"), DataType::Set(kBool), "bool is required", "[1]"},
      {"map element", Bytes("81 a1 'k' a1 'x'"), DataType::Map(kBool), "bool is required",
       "[\"k\"]"},
      {"tuple element", Bytes("92 c3 a1 'x'"), DataType::Tuple({kBool, kNum}), "number is required",
       "[1]"},
      {"dynamic array length", Bytes("93 c0 c0 c0"), kDyn,
       "dynamic value array must have exactly two elements", ""},
      {"dynamic without array", Bytes("a1 'a'"), kDyn,
       "invalid format byte 0xa1 where an array header is expected", ""},
      {"dynamic type not text", Bytes("92 01 c0"), kDyn,
       "invalid format byte 0x01 where a string is expected", ""},
      {"dynamic type name", Bytes("92 a7 '\"strin\"' c0"), kDyn,
       "invalid primitive type name \"strin\"", ""},
      {"dynamic nil type", Bytes("92 c0 c0"), kDyn,
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal",
       ""},
      {"dynamic value", Bytes("91 92 a8 '\"number\"' c3"), DataType::List(kDyn),
       "number is required", "[0]"},
      {"dynamic elements of different types",
       Bytes("92 92 a8 '\"string\"' a1 'a' 92 a8 '\"number\"' 01"), DataType::List(kDyn),
       "all list elements must have the same type", ""},
      {"dynamic set elements of different types",
       Bytes("92 92 a8 '\"string\"' a1 'a' 92 a6 '\"bool\"' c3"), DataType::Set(kDyn),
       "all set elements must have the same type", ""},
      {"dynamic map elements of different types",
       Bytes("82 a1 'a' 92 a8 '\"string\"' a1 'a' a1 'b' 92 a6 '\"bool\"' c3"), DataType::Map(kDyn),
       "all map elements must have the same type", ""},
      {"empty object beside a full one", Bytes("92 80 c0"),
       DataType::List(DataType::Object({{"a", kBool}})),
       "all list elements must have the same type", ""},
      {"empty tuple beside a full one", Bytes("82 a1 'a' 90 a1 'b' 91 c3"),
       DataType::Map(DataType::Tuple({kBool})), "all map elements must have the same type", ""},
      {"dynamic nested without end", nested_dynamic, kDyn,
       "nesting exceeds the limit of 128 levels", ""},
      {"huge array count", Bytes("dd ff ff ff ff c3"), DataType::List(kBool), "unexpected EOF", ""},
      {"huge map count", Bytes("df 7f ff ff ff a1 'a' c3"), DataType::Map(kBool), "unexpected EOF",
       ""},
      {"huge object count", Bytes("df 00 01 00 00 a1 'a' c3"), object_a, "unexpected EOF", ""},
      {"huge string length", Bytes("db ff ff ff ff 'abc'"), kStr, "unexpected EOF", ""},
      {"huge extension length", Bytes("c9 ff ff ff ff 00"), kStr, "unexpected EOF", ""},
      {"truncated fixext", Bytes("d7 00 01"), kStr, "unexpected EOF", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::Result<DataValue> got = DecodeMsgpack(c.bytes, c.type);
    EXPECT_THAT(got, ErrorIs(c.message));
    // Reached even if the decode succeeded, since the check above does not stop the test;
    // ErrorPath then gives <ok>, which matches no row.
    EXPECT_EQ(ErrorPath(got), c.path);
  }
}

// A dynamic value may only add as much nesting as the value model allows at its place.
TEST(DecodeMsgpack, BoundsNestingThroughDynamicValues) {
  std::string type_json = "\"bool\"";
  // A primitive counts as depth 1, so 127 wraps bring the type to the limit of 128. Each wrap adds
  // nine characters to the first six, 6 + 127 * 9 = 1149 in all, so the text is written below with
  // a 16-bit length, da 04 7d.
  for (int i = 1; i < kMaxNestingDepth; ++i) type_json = "[\"list\"," + type_json + "]";
  // The deepest type the model builds, as the content of a dynamic value at the root.
  std::string at_root = Bytes("92 da") + static_cast<char>(type_json.size() >> 8) +
                        static_cast<char>(type_json.size() & 0xff) + type_json + Bytes("c0");
  base::Result<DataValue> root = DecodeMsgpack(at_root, kDyn);
  ASSERT_TRUE(root.has_value()) << root.error().message();
  // The value is null, so the depth measured is that of its type alone; no nested data is needed
  // to reach the limit.
  EXPECT_EQ(root->type().depth(), kMaxNestingDepth);

  // The same inside a list would give a list one level too deep.
  base::Result<DataValue> nested = DecodeMsgpack(Bytes("91") + at_root, DataType::List(kDyn));
  EXPECT_THAT(nested, ErrorIs("nesting exceeds the limit of 128 levels"));
  // The error belongs to the element, not to the list: the level the list takes up counts against
  // the depth that the dynamic type inside may have.
  EXPECT_EQ(ErrorPath(nested), "[0]");
}

// Repeated one-byte elements share one node (a value's type lives in its node, so equal type
// addresses mean one node): a request of a million nils must not cost a million nodes.
TEST(DecodeMsgpack, RepeatedOneByteValuesShareANode) {
  const struct {
    const char* name;
    std::string bytes;
    DataType element;
  } kCases[] = {
      {"nulls of a list type", Bytes("92 c0 c0"), DataType::List(kStr)},
      {"nulls of a primitive type", Bytes("92 c0 c0"), kStr},
      {"unknowns of a list type", Bytes("92 d4 00 00 d4 00 00"), DataType::List(kStr)},
      {"zeros", Bytes("92 00 00"), kNum},
      {"negative fixints", Bytes("92 e0 e0"), kNum},
      {"empty strings", Bytes("92 a0 a0"), kStr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::Result<DataValue> list = DecodeMsgpack(c.bytes, DataType::List(c.element));
    ASSERT_TRUE(list.has_value()) << list.error().message();
    const std::vector<DataValue>& elements = list->AsSequence();
    ASSERT_EQ(elements.size(), 2u);
    // Addresses are compared because two separate nodes with equal types would pass a plain ==.
    // The next check makes sure that the shared type is also the right one.
    EXPECT_EQ(&elements[0].type(), &elements[1].type());
    EXPECT_EQ(elements[0].type(), c.element);
  }
  // Sharing changes nothing of what the values are: unknown set elements still never merge,
  // and shared small integers keep their value.
  base::Result<DataValue> set = DecodeMsgpack(Bytes("92 d4 00 00 d4 00 00"), DataType::Set(kStr));
  ASSERT_TRUE(set.has_value());
  // By contrast, the strings b, a, b among the accepted forms shrink to two elements. Two unknowns
  // cannot be said to be equal, even when they come from one node.
  EXPECT_EQ(set->Length(), 2u);
  // These bytes are the highest one-byte integer, the lowest one and zero, so a mix-up between
  // shared nodes at the edges would show as a wrong value.
  EXPECT_THAT(
      DecodeMsgpack(Bytes("93 7f e0 00"), DataType::List(kNum)),
      IsOkAndHolds(DataValue::List({DataValue::Int(127), DataValue::Int(-32), DataValue::Int(0)})));
}

// Cutting a value short at every byte fails with the reader's message at the path of the value
// being read at the cut.
TEST(DecodeMsgpack, TruncationAtEveryByteFailsAtThePathBeingRead) {
  const DataType type = DataType::Object({{"a", kStr}, {"b", DataType::List(kNum)}});
  // The offsets explain the table of cuts: the map header is at 0, key a at 1 and 2, its value at
  // 3 to 5, key b at 6 and 7, the list header at 8, cd 01 00 at 9 to 11 and 02 at 12, which makes
  // 13 bytes.
  const std::string full = Bytes("82 a1 'a' a2 'xy' a1 'b' 92 cd 01 00 02");
  // The whole input must decode first, so that each failure below comes from the cut and not from
  // a faulty sample.
  ASSERT_THAT(
      DecodeMsgpack(full, type),
      IsOkAndHolds(DataValue::Object(
          {{"a", Str("xy")}, {"b", DataValue::List({DataValue::Int(256), DataValue::Int(2)})}})));
  // An entry takes at least two bytes, so two entries need four after the header: a cut at 4
  // leaves three and fails at the root, while a cut at 5 leaves four and gets as far as a's value.
  // The list behaves alike with one byte for each element: at 10 a single byte is left for two,
  // while at 11 there are two and the first number is found short.
  const struct {
    size_t length;
    std::string message;
    std::string path;
  } kCuts[] = {
      {0, "EOF", ""},
      {1, "unexpected EOF", ""},  // two entries announced, too few bytes left for them
      {2, "unexpected EOF", ""},
      {3, "unexpected EOF", ""},
      {4, "unexpected EOF", ""},
      {5, "unexpected EOF", "[\"a\"]"},  // inside a's value
      {6, "unexpected EOF", ""},         // before the second key
      {7, "unexpected EOF", ""},
      {8, "unexpected EOF", "[\"b\"]"},   // before b's value
      {9, "unexpected EOF", "[\"b\"]"},   // two elements announced, none there
      {10, "unexpected EOF", "[\"b\"]"},  // two announced, one byte left
      {11, "number is required", "[\"b\"][0]"},
      {12, "unexpected EOF", "[\"b\"][1]"},
  };
  // One row for each length from 0 to 12; the full 13 bytes are left out because they decode.
  // Lengthening full without adding rows stops the test here.
  ASSERT_EQ(std::size(kCuts), full.size());
  for (const auto& c : kCuts) {
    SCOPED_TRACE(c.length);
    base::Result<DataValue> got = DecodeMsgpack(full.substr(0, c.length), type);
    EXPECT_THAT(got, ErrorIs(c.message));
    EXPECT_EQ(ErrorPath(got), c.path);
  }
}

}  // namespace
}  // namespace values
