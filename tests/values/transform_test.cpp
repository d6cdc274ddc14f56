/*
 * Checks that Transform passes nested values to a callback before the value that holds them, each
 * with its path, and rebuilds the containers from what the callback returns. The tests supply
 * lambdas that record visits, map values to constants, or fail part way, and compare the outcome
 * with values built directly through the DataValue factories.
 */
#include "values/internal/transform.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"
#include "printers.h"
#include "testing/matchers.h"

using values::internal::Transform;

namespace values {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;

const DataType kString = DataType::String();

TEST(Transform, VisitsBottomUpWithPaths) {
  const DataValue value = DataValue::Object(
      {{"list", DataValue::List({DataValue::String("a"), DataValue::Null(kString)})},
       {"map", DataValue::Map({{"k", DataValue::Unknown(kString)}})},
       {"set", DataValue::Set({DataValue::String("s")})},
       {"empty", DataValue::EmptyList(kString)}});
  std::vector<std::string> visits;
  auto result =
      Transform(value, [&](const ValuePath& path, const DataValue& v) -> base::Result<DataValue> {
        visits.push_back(base::Sprintf("%v=%v", path, v));
        // Nulls become the empty string, strings get a suffix.
        if (v.type().IsString() && v.IsNull()) return DataValue::String("");
        // Nulls have returned by now, so AsString sees only known, non-null strings.
        if (v.type().IsString() && v.IsKnown()) return DataValue::String(v.AsString() + "!");
        return v;
      });
  // Attributes come in name order, not in the order written above. A leaf is shown as it was,
  // while its container already holds the replacements: "a" is visited first, then the list as [a!
  // ], whose second element is the empty string made from the null. The set element's path keeps
  // the old value, "s".
  EXPECT_EQ(visits, (std::vector<std::string>{
                        ".empty=[]", ".list[0]=a", ".list[1]=null", ".list=[a! ]",
                        ".map[\"k\"]=unknown", ".map=map[k:unknown]", ".set[\"s\"]=s", ".set=[s!]",
                        "=map[empty:[] list:[a! ] map:map[k:unknown] set:[s!]]"}));
  EXPECT_THAT(result,
              IsOkAndHolds(DataValue::Object(
                  {{"list", DataValue::List({DataValue::String("a!"), DataValue::String("")})},
                   {"map", DataValue::Map({{"k", DataValue::Unknown(kString)}})},
                   {"set", DataValue::Set({DataValue::String("s!")})},
                   {"empty", DataValue::EmptyList(kString)}})));
}

// Rebuilt collections follow the construction rules: set elements that become equal merge, and
// a list whose elements all change type gets the new element type.
TEST(Transform, RebuildsThroughTheFactories) {
  auto to_x = [](const ValuePath&, const DataValue& v) -> base::Result<DataValue> {
    if (v.type().IsString() && v.IsKnown() && !v.IsNull()) return DataValue::String("x");
    if (v.type().IsNumber() && v.IsKnown() && !v.IsNull()) return DataValue::True();
    return v;
  };
  EXPECT_THAT(Transform(DataValue::Set({DataValue::String("a"), DataValue::String("b")}), to_x),
              IsOkAndHolds(DataValue::Set({DataValue::String("x")})));
  EXPECT_THAT(Transform(DataValue::List({DataValue::Int(1), DataValue::Int(2)}), to_x),
              IsOkAndHolds(DataValue::List({DataValue::True(), DataValue::True()})));
  // With no elements to convert, the list reaches the callback only as itself and keeps its
  // element type.
  EXPECT_THAT(Transform(DataValue::EmptyList(DataType::Number()), to_x),
              IsOkAndHolds(DataValue::EmptyList(DataType::Number())));
}

TEST(Transform, StopsAtTheFirstError) {
  int calls = 0;
  auto result =
      Transform(DataValue::Tuple({DataValue::Int(1), DataValue::Int(2), DataValue::Int(3)}),
                [&](const ValuePath& path, const DataValue& v) -> base::Result<DataValue> {
                  ++calls;
                  // The type test comes first because the tuple itself could reach this callback
                  // too.
                  if (v.type().IsNumber() && v.AsNumber() == Number::FromInt64(2)) {
                    return base::Fail(NewValuePathError(path, "two is not allowed"));
                  }
                  return v;
                });
  EXPECT_THAT(result, ErrorIs("two is not allowed"));
  EXPECT_EQ(*ErrorValuePath(result.error()), ValuePath().Index(1));
  // One call for index 0 and one for the failing index 1; neither the third element nor the tuple
  // is visited.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace values
