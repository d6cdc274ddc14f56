/*
 * Checks that SetUnknowns turns null computed attributes of a planned object into unknown ones
 * while the rest of the value stays as it was. A Block describes the attributes and nested blocks,
 * and the planned value is built to match it. The walk has to follow the nesting modes and give
 * back the same list, set, map or single object around the changed attributes.
 */
#include "helper/plugin/internal/set_unknowns.h"

#include <gtest/gtest.h>

#include "helper/plugin/value_builders.h"

using helper::plugin::internal::SetUnknowns;

namespace helper::plugin {
namespace {

using namespace testvals;
using configs::configschema::Attribute;
using configs::configschema::Block;
using configs::configschema::NestedBlock;

// Attributes are optional unless told otherwise; passing false gives one that is computed but not
// optional, as fqdn and id are.
Attribute attribute(DataType type, bool computed, bool optional = true) {
  Attribute a;
  a.Type = std::move(type);
  a.Optional = optional;
  a.Computed = computed;
  return a;
}

// An attribute must be both null and computed to change. So name stays null, ttl keeps "300", and
// tags becomes an unknown list as a whole, not a list of unknown elements.
TEST(SetUnknowns, MakesUnsetComputedAttributesUnknownAtEveryBlockDepth) {
  const Block rule({{"port", attribute(DataType::Number(), false)},
                    {"id", attribute(DataType::String(), true, false)}},
                   {});
  // The blocks empty, absent and later have no object to enter: they are an empty list, a null and
  // an unknown list. They must come back unchanged instead of gaining an object with an unknown
  // id.
  const Block block({{"name", attribute(DataType::String(), false)},
                     {"fqdn", attribute(DataType::String(), true, false)},
                     {"ttl", attribute(DataType::String(), true)},
                     {"tags", attribute(StrList(), true)}},
                    {{"list", NestedBlock(rule, configs::configschema::NestingList)},
                     {"empty", NestedBlock(rule, configs::configschema::NestingList)},
                     {"set", NestedBlock(rule, configs::configschema::NestingSet)},
                     {"map", NestedBlock(rule, configs::configschema::NestingMap)},
                     {"single", NestedBlock(rule, configs::configschema::NestingSingle)},
                     {"absent", NestedBlock(rule, configs::configschema::NestingSingle)},
                     {"later", NestedBlock(rule, configs::configschema::NestingList)}});
  // Empty, null and unknown block values have no object to show their type, so they are given the
  // one the schema implies.
  const DataType rule_type = rule.ImpliedType();
  auto ruleOf = [](int64_t port, DataValue id) { return Obj({{"port", Num(port)}, {"id", id}}); };
  const DataValue planned = Obj({
      {"name", NullStr()},
      {"fqdn", NullStr()},
      {"ttl", Str("300")},
      {"tags", DataValue::Null(StrList())},
      {"list", ListOf({ruleOf(1, NullStr()), ruleOf(2, Str("kept"))})},
      {"empty", DataValue::EmptyList(rule_type)},
      {"set", SetOf({ruleOf(3, NullStr())})},
      {"map", MapOf({{"a", ruleOf(4, NullStr())}})},
      {"single", ruleOf(5, NullStr())},
      {"absent", DataValue::Null(rule_type)},
      {"later", DataValue::Unknown(DataType::List(rule_type))},
  });
  EXPECT_EQ(SetUnknowns(planned, block),
            Obj({
                {"name", NullStr()},
                {"fqdn", UnknownStr()},
                {"ttl", Str("300")},
                {"tags", DataValue::Unknown(StrList())},
                {"list", ListOf({ruleOf(1, UnknownStr()), ruleOf(2, Str("kept"))})},
                {"empty", DataValue::EmptyList(rule_type)},
                {"set", SetOf({ruleOf(3, UnknownStr())})},
                {"map", MapOf({{"a", ruleOf(4, UnknownStr())}})},
                {"single", ruleOf(5, UnknownStr())},
                {"absent", DataValue::Null(rule_type)},
                {"later", DataValue::Unknown(DataType::List(rule_type))},
            }));
}

// An unknown object has no attributes to look at, so its computed id brings no change.
TEST(SetUnknowns, AnUnknownValueIsReturnedAsItIs) {
  const Block block({{"id", attribute(DataType::String(), true, false)}}, {});
  const DataValue unknown = DataValue::Unknown(block.ImpliedType());
  EXPECT_EQ(SetUnknowns(unknown, block), unknown);
}

}  // namespace
}  // namespace helper::plugin
