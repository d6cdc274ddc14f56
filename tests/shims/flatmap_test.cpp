/*
 * Checks the conversion between typed values and flat string maps, where FlatmapValueFromDataValue
 * writes and DataValueFromFlatmap reads under the guidance of a type. The round trips feed the
 * writer's output to the reader, so they show only that the two agree. The tables of hand-written
 * maps therefore pin each direction alone: exact keys for the writer, stored edge cases and error
 * texts for the reader. A seeded random loop and a stack measurement then cover arbitrary input
 * and deep nesting.
 */
#include "shims/flatmap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "testing/matchers.h"
#include "testing/small_stack.h"
#include "values/deepest_value.h"

namespace shims {
namespace {

using ::testing_vn::ErrorIs;
using ::testing_vn::IsOkAndHolds;
using values::DataType;
using values::DataValue;
using vantor::Flatmap;

const std::string kUnknown(vantor::UnknownVariableValue);

DataType objectType(const values::AttributeTypeMap& attrs) { return DataType::Object(attrs); }

// Records a failure without ending the test and falls back to a default value, so a caller can
// compare the result directly. The streamed message is evaluated only when the expectation fails,
// so error() is not reached on a successful result.
DataValue decode(const Flatmap& m, const DataType& t) {
  auto v = DataValueFromFlatmap(&m, t);
  EXPECT_TRUE(v.has_value()) << v.error().message();
  return v.value_or(DataValue());
}

// A type with one attribute of every shape, for round trips.
DataType everyKind() {
  // Shared by the set and by attribute o, which lets a test fetch the element type of the set
  // through AttributeType("o").
  const DataType elem = objectType({{"port", DataType::Number()}, {"proto", DataType::String()}});
  return objectType({
      {"b", DataType::Bool()},
      {"n", DataType::Number()},
      {"s", DataType::String()},
      {"l", DataType::List(DataType::String())},
      {"set", DataType::Set(elem)},
      {"m", DataType::Map(DataType::String())},
      {"o", elem},
      {"t", DataType::Tuple({DataType::String(), DataType::Number()})},
      {"ll", DataType::List(DataType::List(DataType::Number()))},
  });
}

// Each case must list all nine attributes of everyKind(), because the decoded object has every
// attribute of the type and is compared as a whole.
TEST(FlatmapShim, RoundTripsValuesOfEveryKind) {
  const DataType t = everyKind();
  const DataType elem = t.AttributeType("o");
  const DataValue rule =
      DataValue::Object({{"port", DataValue::Int(80)}, {"proto", DataValue::String("tcp")}});
  // Objects appear as objects of null or unknown attributes, not as null or unknown themselves: a
  // flat map has no key for an object as such, so that is the form that reads back. The known case
  // also holds texts that are easy to lose, such as an empty string in a list, a null inside a set
  // element and a map key containing the separator dot.
  const struct {
    const char* name;
    values::ValueMap attrs;
  } kCases[] = {
      {"known",
       {{"b", DataValue::True()},
        {"n", DataValue::Double(1.5)},
        {"s", DataValue::String("x")},
        {"l", DataValue::List({DataValue::String("a"), DataValue::String("")})},
        {"set", DataValue::Set(
                    {rule, DataValue::Object({{"port", DataValue::Int(443)},
                                              {"proto", DataValue::Null(DataType::String())}})})},
        {"m", DataValue::Map({{"a.b", DataValue::String("x")}, {"c", DataValue::String("y")}})},
        {"o", rule},
        {"t", DataValue::Tuple({DataValue::String("z"), DataValue::Int(-3)})},
        {"ll", DataValue::List({DataValue::EmptyList(DataType::Number()),
                                DataValue::List({DataValue::Int(1)})})}}},
      {"null collections and primitives",
       {{"b", DataValue::Null(DataType::Bool())},
        {"n", DataValue::Null(DataType::Number())},
        {"s", DataValue::Null(DataType::String())},
        {"l", DataValue::Null(t.AttributeType("l"))},
        {"set", DataValue::Null(t.AttributeType("set"))},
        {"m", DataValue::Null(t.AttributeType("m"))},
        {"o", DataValue::Object({{"port", DataValue::Null(DataType::Number())},
                                 {"proto", DataValue::Null(DataType::String())}})},
        {"t", DataValue::Null(t.AttributeType("t"))},
        {"ll", DataValue::Null(t.AttributeType("ll"))}}},
      {"unknown collections and primitives",
       {{"b", DataValue::Unknown(DataType::Bool())},
        {"n", DataValue::Unknown(DataType::Number())},
        {"s", DataValue::Unknown(DataType::String())},
        {"l", DataValue::Unknown(t.AttributeType("l"))},
        {"set", DataValue::Unknown(t.AttributeType("set"))},
        {"m", DataValue::Unknown(t.AttributeType("m"))},
        {"o", DataValue::Object({{"port", DataValue::Unknown(DataType::Number())},
                                 {"proto", DataValue::Unknown(DataType::String())}})},
        {"t", DataValue::Unknown(t.AttributeType("t"))},
        {"ll", DataValue::List({DataValue::Unknown(DataType::List(DataType::Number()))})}}},
      {"empty collections",
       {{"b", DataValue::False()},
        {"n", DataValue::Int(0)},
        {"s", DataValue::String("")},
        {"l", DataValue::EmptyList(DataType::String())},
        {"set", DataValue::EmptySet(elem)},
        {"m", DataValue::EmptyMap(DataType::String())},
        {"o", rule},
        {"t", DataValue::Tuple({DataValue::String(""), DataValue::Int(0)})},
        {"ll", DataValue::EmptyList(DataType::List(DataType::Number()))}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const DataValue v = DataValue::Object(c.attrs);
    const std::optional<Flatmap> flat = FlatmapValueFromDataValue(v);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(decode(*flat, t), v) << base::Sprintf("%v", *flat);
  }
}

// Pins the exact keys, which a round trip cannot do: a change made to both the writer and the
// reader would still pass there.
TEST(FlatmapShim, WritesTheDocumentedKeys) {
  const DataType t = objectType({
      {"m", DataType::Map(DataType::String())},
      {"l", DataType::List(DataType::String())},
      {"um", DataType::Map(DataType::String())},
      {"o", objectType({{"a", DataType::Number()}, {"b", DataType::Bool()}})},
      {"n", DataType::Number()},
  });
  // The number is given in exponent form to show that it is written out in full digits.
  const DataValue v = DataValue::Object({
      {"m",
       DataValue::Map({{"x", DataValue::Null(DataType::String())}, {"y", DataValue::String("1")}})},
      {"l", DataValue::Unknown(DataType::List(DataType::String()))},
      {"um", DataValue::Unknown(DataType::Map(DataType::String()))},
      {"o", DataValue::Unknown(t.AttributeType("o"))},
      {"n", DataValue::NumberVal(*values::Number::Parse("1e21"))},
  });
  // The count m.% is 2 although only y has an entry: the null under x is counted but not written.
  // An unknown list or map puts the sentinel in its count key, while an unknown object has no
  // count key and marks each of its attributes instead.
  const Flatmap want = {
      {"m.%", "2"},
      {"m.y", "1"},
      {"l.#", kUnknown},
      {"um.%", kUnknown},
      {"o.a", kUnknown},
      {"o.b", kUnknown},
      {"n", "1000000000000000000000"},
  };
  EXPECT_EQ(FlatmapValueFromDataValue(v), want);
  // A null object gives no flat map at all, which differs from an empty one. The reader mirrors
  // this by turning a null pointer into a null value.
  EXPECT_EQ(FlatmapValueFromDataValue(DataValue::Null(t)), std::nullopt);
}

// Exercises the reader with maps that the writer would not necessarily produce, such as counts
// that disagree with the elements.
TEST(FlatmapShim, DecodesTheEdgeCasesOfStoredStates) {
  const DataType elem = objectType({{"port", DataType::Number()}});
  const DataType t = objectType({
      {"l", DataType::List(DataType::String())},
      {"s", DataType::Set(elem)},
      {"ss", DataType::Set(DataType::String())},
      {"m", DataType::Map(DataType::String())},
      {"b", DataType::Bool()},
  });
  const DataValue null_l = DataValue::Null(t.AttributeType("l"));
  const DataValue null_s = DataValue::Null(t.AttributeType("s"));
  const DataValue null_ss = DataValue::Null(t.AttributeType("ss"));
  const DataValue null_m = DataValue::Null(t.AttributeType("m"));
  const DataValue null_b = DataValue::Null(DataType::Bool());
  // Takes the attributes in a fixed order, so that each case shows which one departs from null.
  auto obj = [&](DataValue l, DataValue s, DataValue ss, DataValue m, DataValue b) {
    return DataValue::Object({{"l", l}, {"s", s}, {"ss", ss}, {"m", m}, {"b", b}});
  };
  // Counts and elements may disagree. A set count of 1 without elements gives one element made of
  // nulls, while a count of 3 with two elements gives just those two. Set keys are codes, not
  // positions: 123 and 9 both hold port 80, so two entries become one element. For a map, the rest
  // of the key after the prefix is the element key, so m.a.b yields "a.b", but without m.% the map
  // is null even when m.a exists.
  const struct {
    const char* name;
    Flatmap flat;
    DataValue want;
  } kCases[] = {
      {"empty map gives nulls", {}, obj(null_l, null_s, null_ss, null_m, null_b)},
      {"zero count is an empty list",
       {{"l.#", "0"}},
       obj(DataValue::EmptyList(DataType::String()), null_s, null_ss, null_m, null_b)},
      {"sentinel under the list key",
       {{"l", kUnknown}},
       obj(DataValue::Unknown(t.AttributeType("l")), null_s, null_ss, null_m, null_b)},
      {"set count 1 without elements",
       {{"s.#", "1"}, {"ss.#", "1"}},
       obj(null_l,
           DataValue::Set({DataValue::Object({{"port", DataValue::Null(DataType::Number())}})}),
           DataValue::Set({DataValue::Null(DataType::String())}), null_m, null_b)},
      {"set count above its elements",
       {{"ss.#", "3"}, {"ss.11", "a"}, {"ss.12", "b"}},
       obj(null_l, null_s, DataValue::Set({DataValue::String("a"), DataValue::String("b")}), null_m,
           null_b)},
      {"set elements by hash code",
       {{"s.#", "2"}, {"s.123.port", "80"}, {"s.9.port", "80"}},
       obj(null_l, DataValue::Set({DataValue::Object({{"port", DataValue::Int(80)}})}), null_ss,
           null_m, null_b)},
      {"map key with dots",
       {{"m.%", "1"}, {"m.a.b", "x"}},
       obj(null_l, null_s, null_ss, DataValue::Map({{"a.b", DataValue::String("x")}}), null_b)},
      {"map without count is null", {{"m.a", "x"}}, obj(null_l, null_s, null_ss, null_m, null_b)},
      {"bool from 1 and 0", {{"b", "1"}}, obj(null_l, null_s, null_ss, null_m, DataValue::True())},
      {"bool from 0", {{"b", "0"}}, obj(null_l, null_s, null_ss, null_m, DataValue::False())},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(DataValueFromFlatmap(&c.flat, t), IsOkAndHolds(c.want));
  }
  // No flat map at all gives a null object, whereas the empty map in the first case gives an
  // object whose attributes are null.
  EXPECT_THAT(DataValueFromFlatmap(nullptr, t), IsOkAndHolds(DataValue::Null(t)));
}

TEST(FlatmapShim, ReportsBadStoredValues) {
  const DataType t = objectType({
      {"b", DataType::Bool()},
      {"n", DataType::Number()},
      {"l", DataType::List(DataType::String())},
      {"t", DataType::Tuple({DataType::String()})},
      {"d", DataType::Dynamic()},
  });
  // The same type without d. A dynamic attribute fails even on an empty map, so keeping it here
  // would mix its error into the other cases.
  const DataType no_dynamic = objectType({
      {"b", DataType::Bool()},
      {"n", DataType::Number()},
      {"l", DataType::List(DataType::String())},
      {"t", DataType::Tuple({DataType::String()})},
  });
  // Count errors name the prefix with its trailing dot, as in "l.". The text "two" fails to parse,
  // while -1, 1026 and 99999999999 parse and are then refused by range; the last one also shows
  // that a count beyond 32 bits is reported in full. A tuple count has to match the type exactly,
  // so 2 is wrong for one element.
  const struct {
    const char* name;
    Flatmap flat;
    // A reference to one of the two types above, which outlive the table.
    const DataType& type;
    const char* error;
  } kCases[] = {
      {"bool", {{"b", "yes"}}, no_dynamic, "invalid value for \"b\" in state: a bool is required"},
      {"number",
       {{"n", "x1"}},
       no_dynamic,
       "invalid value for \"n\" in state: a number is required"},
      {"list count",
       {{"l.#", "two"}},
       no_dynamic,
       "invalid count value for \"l.\" in state: strconv.Atoi: parsing \"two\": invalid syntax"},
      {"negative list count",
       {{"l.#", "-1"}},
       no_dynamic,
       "invalid count value for \"l.\" in state: count -1 is out of range"},
      {"count the flat map cannot back",
       {{"l.#", "1026"}},
       no_dynamic,
       "invalid count value for \"l.\" in state: count 1026 is out of range"},
      {"huge list count",
       {{"l.#", "99999999999"}},
       no_dynamic,
       "invalid count value for \"l.\" in state: count 99999999999 is out of range"},
      {"tuple count",
       {{"t.#", "2"}},
       no_dynamic,
       "wrong number of values for \"t.\" in state: got 2, but need 1"},
      {"dynamic", {}, t, "cannot decode dynamic from flatmap"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(DataValueFromFlatmap(&c.flat, c.type), ErrorIs(c.error));
  }
}

// Stored states come from outside: arbitrary keys and texts must give a value or an error,
// never an exception or a crash.
TEST(FlatmapShim, ArbitraryFlatMapsNeverThrow) {
  const DataType elem = DataType::Object({{"p", DataType::Number()}, {"q", DataType::String()}});
  const DataType t = DataType::Object({
      {"a", DataType::List(elem)},
      {"b", DataType::Set(DataType::Map(DataType::Bool()))},
      {"c", DataType::Map(DataType::List(DataType::String()))},
      {"d", DataType::Tuple({DataType::Number(), elem})},
      {"e", DataType::Set(elem)},
      {"f", DataType::Number()},
  });
  // The first six segments must stay the attribute names of t, because the first part of each key
  // is drawn from those alone. A name outside the type there would leave the decoder little to do.
  const std::vector<std::string> segments = {"a", "b", "c", "d", "e", "f",   "p",  "q",
                                             "0", "1", "#", "%", "",  "x.y", "-1", "2"};
  // Mixes usable counts, numbers and bools with texts that are wrong for some types, so that both
  // outcomes occur.
  const std::vector<std::string> texts = {
      "0", "1", "2", "true", "x", "", "-3", "1e400", std::string(vantor::UnknownVariableValue)};
  // A fixed seed gives the same maps on every run, so a failing round can be repeated.
  uint32_t seed = 12345;
  // A linear congruential generator that relies on unsigned wraparound. The low bits of such a
  // generator repeat after short periods, hence the shift before the remainder. n must not be
  // zero.
  auto next = [&seed](size_t n) {
    seed = seed * 1103515245 + 12345;
    return static_cast<size_t>((seed >> 8) % n);
  };
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    Flatmap m;
    // Gives 0 to 11 entries, so the empty map is covered too.
    const size_t entries = next(12);
    for (size_t e = 0; e < entries; ++e) {
      std::string key = segments[next(6)];
      // Adds 0 to 3 further segments. With two of them, "a" can become "a.0.p", which reaches a
      // number inside a list element.
      const size_t depth = next(4);
      for (size_t d = 0; d < depth; ++d) key += "." + segments[next(segments.size())];
      // A key drawn twice keeps its last text, so the map can end up smaller than entries.
      m.insert_or_assign(key, texts[next(texts.size())]);
    }
    SCOPED_TRACE(base::Sprintf("%v", m));
    // Declared outside the macro, which runs its statement in a scope of its own; the result is
    // still needed on the next line.
    base::Result<DataValue> v = DataValue();
    ASSERT_NO_THROW(v = DataValueFromFlatmap(&m, t));
    if (v) ++decoded;
  }
  // Most random maps hold some bad text; enough must decode for the test to reach deep paths.
  EXPECT_GT(decoded, 300);
}

// A state of the deepest type there can be, written and read back on the stack that a call's
// thread may have, within half of it. Flat maps hold maps of primitives only, so the levels are
// the other compound kinds.
TEST(FlatmapShim, TheDeepestStateFitsAWorkerThreadStack) {
  using values_testing::Level;
  // An ASSERT that fails inside the lambda returns from the lambda only, so the stack check after
  // it still runs.
  const size_t used = testing_vn::RunWithStack(testing_vn::kWorkerStackBytes, [] {
    const values_testing::TypedValue deepest =
        values_testing::DeepestValue({Level::kObject, Level::kList, Level::kSet, Level::kTuple},
                                     {DataType::String(), DataValue::String("x")});
    const std::optional<Flatmap> flat = FlatmapValueFromDataValue(deepest.value);
    ASSERT_TRUE(flat.has_value());
    // A count for each list, set and tuple, and the string.
    EXPECT_EQ(flat->size(), (values::kMaxNestingDepth - 1) * 3 / 4 + 1);
    EXPECT_THAT(DataValueFromFlatmap(&*flat, deepest.type), IsOkAndHolds(deepest.value));
  });
  EXPECT_LE(used, testing_vn::kWorkerStackBytes / 2);
}

}  // namespace
}  // namespace shims
