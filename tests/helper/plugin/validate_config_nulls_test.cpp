/*
 * Checks which nulls validateConfigNulls reports and under which path. Both the table rows and the
 * call with a starting path compare the whole list of diagnostics, so a missing, extra or
 * reordered report fails.
 */
#include "helper/plugin/internal/validate_config_nulls.h"

#include <gtest/gtest.h>

#include "helper/plugin/value_builders.h"

using helper::plugin::internal::validateConfigNulls;

namespace helper::plugin {
namespace {

using namespace testvals;
using ::plugin::convert::HostDiagnostic;
using ::plugin::convert::ProtoToDiagnostics;
using values::ValuePath;

HostDiagnostic nullFoundAt(ValuePath path) {
  return HostDiagnostic{HostDiagnostic::Severity::kError, "Null value found in list",
                        "Null values are not allowed for this attribute value.", std::move(path)};
}

// A null counts when it is an element of a list, set or tuple; a null map entry passes, but a list
// below a map key is still searched. Set elements have no index, so their report stops at the path
// of the set.
TEST(ValidateConfigNulls, ReportsEveryNullElementOfListLikeValuesAtItsPath) {
  const struct {
    std::string_view name;
    DataValue value;
    std::vector<HostDiagnostic> want;
  } kCases[] = {
      {"list element",
       Obj({{"tags", ListOf({Str("a"), NullStr()})}}),
       {nullFoundAt(ValuePath().Attribute("tags").Index(1))}},
      {"set element points at the set",
       Obj({{"s", SetOf({Str("a"), NullStr()})}}),
       {nullFoundAt(ValuePath().Attribute("s"))}},
      {"tuple element",
       Obj({{"t", DataValue::Tuple({NullStr(), Num(1)})}}),
       {nullFoundAt(ValuePath().Attribute("t").Index(0))}},
      {"inside a map and a list of objects",
       Obj({{"m", MapOf({{"k", ListOf({NullStr()})}})},
            {"rules",
             ListOf({Obj({{"ports", ListOf({Num(1)})}}),
                     Obj({{"ports", ListOf({Num(2), DataValue::Null(DataType::Number())})}})})}}),
       {nullFoundAt(ValuePath().Attribute("m").Key("k").Index(0)),
        nullFoundAt(ValuePath().Attribute("rules").Index(1).Attribute("ports").Index(1))}},
      {"null and unknown collections are not looked into",
       Obj({{"a", DataValue::Null(StrList())},
            {"b", DataValue::Unknown(StrList())},
            {"c", ListOf({UnknownStr()})}}),
       {}},
      {"a null map element is no list element", Obj({{"m", MapOf({{"k", NullStr()}})}}), {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // An empty want asserts that nothing is reported. In the nested row the report under m has to
    // come before the one under rules.
    EXPECT_EQ(ProtoToDiagnostics(validateConfigNulls(c.value)), c.want);
  }
}

// The path given by the caller is a prefix: outer followed by the element's index 0.
TEST(ValidateConfigNulls, ExtendsTheGivenPath) {
  const auto diagnostics =
      ProtoToDiagnostics(validateConfigNulls(ListOf({NullStr()}), ValuePath().Attribute("outer")));
  EXPECT_EQ(diagnostics,
            std::vector<HostDiagnostic>{nullFoundAt(ValuePath().Attribute("outer").Index(0))});
}

}  // namespace
}  // namespace helper::plugin
