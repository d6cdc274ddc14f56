/*
 * Checks what normalizeNullValues returns when a result and its source differ by null, empty or
 * unknown parts. One table gives the result, the source, the apply flag and the value wanted, and
 * a single loop sends the rows through the function. Rows for plain strings come before those for
 * lists, maps, sets and objects, whose elements follow the same string rules. Several pairs of
 * rows differ only in the flag, which shows where planning and applying part ways.
 */
#include "helper/plugin/internal/normalize_null_values.h"

#include <gtest/gtest.h>

#include "helper/plugin/value_builders.h"

using helper::plugin::internal::normalizeNullValues;

namespace helper::plugin {
namespace {

using namespace testvals;

// The settings of the third argument. The flag can turn the outcome round for the same pair of
// values: an empty list against a null source stays empty under kPlan and becomes null under
// kApply.
constexpr bool kPlan = false;
constexpr bool kApply = true;

// A null string takes an empty source but not "x", since filling in "x" would replace a missing
// value with real content. A null object is opened up rather than kept: against {a: "", b: "x"} it
// gives {a: "", b: null}, each attribute being settled as a null string against its source.
TEST(NormalizeNullValues, PrefersTheSourceWhereOnlyNullEmptyOrUnknownSeparatesThem) {
  // Null collections carry their type, and with no elements to infer it from, the rows name it
  // through these constants.
  const DataType strings = StrList();
  const DataType string_map = DataType::Map(DataType::String());
  const DataType string_set = DataType::Set(DataType::String());
  const struct {
    std::string_view name;
    // dst is the result to settle and src the value it is held against. They are not
    // interchangeable: "x" against null stays "x", while null against "x" stays null.
    DataValue dst, src;
    bool apply;
    // In the first map row the keys of dst decide which entries remain: d is in src alone and is
    // dropped, a goes from null to "", the unknown b takes "old", and c keeps "new" over "old".
    DataValue want;
  } kCases[] = {
      // Unknown sources.
      {"unknown source fills a null result when planning", NullStr(), UnknownStr(), kPlan,
       UnknownStr()},
      {"but not on apply", NullStr(), UnknownStr(), kApply, NullStr()},
      {"nor a known result", Str("x"), UnknownStr(), kPlan, Str("x")},
      // Strings.
      {"empty string kept against a null result", NullStr(), Str(""), kPlan, Str("")},
      {"also on apply", NullStr(), Str(""), kApply, Str("")},
      {"a non-empty source does not fill a null result", NullStr(), Str("x"), kPlan, NullStr()},
      {"a null source keeps the result", Str("x"), NullStr(), kPlan, Str("x")},
      {"an unknown result stays", UnknownStr(), Str(""), kPlan, UnknownStr()},
      // Lists.
      {"refreshed null list takes an empty current list", DataValue::Null(strings),
       DataValue::EmptyList(DataType::String()), kPlan, DataValue::EmptyList(DataType::String())},
      {"or one whose elements are all unknown", DataValue::Null(strings), ListOf({UnknownStr()}),
       kPlan, ListOf({UnknownStr()})},
      {"but stays null against a known element", DataValue::Null(strings),
       ListOf({UnknownStr(), Str("a")}), kPlan, DataValue::Null(strings)},
      {"on apply a null list takes an empty source", DataValue::Null(strings),
       DataValue::EmptyList(DataType::String()), kApply, DataValue::EmptyList(DataType::String())},
      {"on apply an empty list takes a null source", DataValue::EmptyList(DataType::String()),
       DataValue::Null(strings), kApply, DataValue::Null(strings)},
      {"when planning an empty list keeps against a null source",
       DataValue::EmptyList(DataType::String()), DataValue::Null(strings), kPlan,
       DataValue::EmptyList(DataType::String())},
      {"lists of one length are reconciled element by element", ListOf({NullStr(), Str("b")}),
       ListOf({Str(""), Str("x")}), kPlan, ListOf({Str(""), Str("b")})},
      {"lists of other lengths keep the result", ListOf({NullStr()}), ListOf({Str(""), Str("")}),
       kPlan, ListOf({NullStr()})},
      // Maps.
      {"map elements are reconciled and unknown ones take the known source",
       MapOf({{"a", NullStr()}, {"b", UnknownStr()}, {"c", Str("new")}}),
       MapOf({{"a", Str("")}, {"b", Str("old")}, {"c", Str("old")}, {"d", Str("dropped")}}), kPlan,
       MapOf({{"a", Str("")}, {"b", Str("old")}, {"c", Str("new")}})},
      {"when planning a null map is not filled from the source's keys", DataValue::Null(string_map),
       MapOf({{"a", Str("x")}}), kPlan, DataValue::Null(string_map)},
      {"on apply a null map takes a wholly known source", DataValue::Null(string_map),
       MapOf({{"a", Str("x")}}), kApply, MapOf({{"a", Str("x")}})},
      {"on apply a null map takes an empty source", DataValue::Null(string_map),
       DataValue::EmptyMap(DataType::String()), kApply, DataValue::EmptyMap(DataType::String())},
      // Sets.
      {"a set takes a wholly known source on apply", SetOf({Str("a")}), SetOf({Str("b")}), kApply,
       SetOf({Str("b")})},
      {"but not when planning", SetOf({Str("a")}), SetOf({Str("b")}), kPlan, SetOf({Str("a")})},
      {"nor when the source is partly unknown", SetOf({Str("a")}), SetOf({UnknownStr()}), kApply,
       SetOf({Str("a")})},
      {"on apply a null set takes an empty source", DataValue::Null(string_set),
       DataValue::EmptySet(DataType::String()), kApply, DataValue::EmptySet(DataType::String())},
      // Objects.
      {"object attributes are reconciled one by one",
       Obj({{"name", NullStr()}, {"tags", DataValue::Null(strings)}, {"id", Str("1")}}),
       Obj({{"name", Str("")},
            {"tags", DataValue::EmptyList(DataType::String())},
            {"id", UnknownStr()}}),
       kPlan,
       Obj({{"name", Str("")},
            {"tags", DataValue::EmptyList(DataType::String())},
            {"id", Str("1")}})},
      {"a null object becomes an object of reconciled attributes",
       DataValue::Null(DataType::Object({{"a", DataType::String()}, {"b", DataType::String()}})),
       Obj({{"a", Str("")}, {"b", Str("x")}}), kPlan, Obj({{"a", Str("")}, {"b", NullStr()}})},
      // Other primitives.
      {"a null number stays null against zero", DataValue::Null(DataType::Number()), Num(0), kPlan,
       DataValue::Null(DataType::Number())},
  };
  for (const auto& c : kCases) {
    // The rows share one assertion, so without the trace a failure would not say which row it came
    // from.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalizeNullValues(c.dst, c.src, c.apply), c.want);
  }
}

}  // namespace
}  // namespace helper::plugin
