/*
 * Checks how a prior state and a configuration are merged into the state proposed to a provider.
 * Each case passes both through ProposedNewState with one shared block and compares the whole
 * resulting object, so a wrongly kept or dropped value shows up at either nesting level.
 */
#include "devhost/proposed_state.h"

#include <gtest/gtest.h>

#include "values/printers.h"

namespace devhost {
namespace {

using configs::configschema::Attribute;
using configs::configschema::Block;
using configs::configschema::NestedBlock;
using values::DataType;
using values::DataValue;

// With neither flag set the attribute is required. Both flags together make one that the
// configuration may set and the provider otherwise fills in.
Attribute attribute(bool optional, bool computed) {
  Attribute a;
  a.Type = DataType::String();
  a.Optional = optional;
  a.Computed = computed;
  a.Required = !optional && !computed;
  return a;
}

DataValue S(std::string_view s) { return DataValue::String(s); }
DataValue Null() { return DataValue::Null(DataType::String()); }

TEST(ProposedNewState, KeepsComputedValuesOfThePriorStateThatTheConfigurationLeavesUnset) {
  const Block rule({{"port", attribute(false, false)}, {"id", attribute(false, true)}}, {});
  const Block block({{"id", attribute(false, true)},
                     {"name", attribute(true, false)},
                     {"ttl", attribute(true, true)},
                     {"note", attribute(true, false)}},
                    {{"rule", NestedBlock(rule, configs::configschema::NestingList)}});
  // A null value still carries its type, so "create" and "destroy" use a null of the whole block's
  // type for the absent side.
  const DataType type = block.ImpliedType();
  auto record = [](DataValue id, DataValue name, DataValue ttl, DataValue note,
                   std::vector<DataValue> rules) {
    return DataValue::Object({{"id", id},
                              {"name", name},
                              {"ttl", ttl},
                              {"note", note},
                              {"rule", DataValue::List(std::move(rules))}});
  };
  auto ruleOf = [](std::string_view port, DataValue id) {
    return DataValue::Object({{"port", S(port)}, {"id", id}});
  };
  const DataValue prior = record(S("42"), S("www"), S("300"), S("old"), {ruleOf("80", S("r1"))});
  // In "update", id and ttl are computed and unset, so 42 and 300 are kept, while note is merely
  // optional and "old" becomes null. List blocks pair up by position: rule 0 keeps id r1 although
  // its port changes from 80 to 81, and rule 1 has no prior partner, so its id stays null.
  const struct {
    std::string_view name;
    DataValue prior, config, want;
  } kCases[] = {
      {"create", DataValue::Null(type),
       record(Null(), S("www"), Null(), Null(), {ruleOf("80", Null())}),
       record(Null(), S("www"), Null(), Null(), {ruleOf("80", Null())})},
      {"update", prior,
       record(Null(), S("www2"), Null(), Null(), {ruleOf("81", Null()), ruleOf("82", Null())}),
       record(S("42"), S("www2"), S("300"), Null(), {ruleOf("81", S("r1")), ruleOf("82", Null())})},
      {"a configured computed value wins", prior,
       record(Null(), S("www"), S("60"), S("new"), {ruleOf("80", Null())}),
       record(S("42"), S("www"), S("60"), S("new"), {ruleOf("80", S("r1"))})},
      {"destroy", prior, DataValue::Null(type), DataValue::Null(type)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProposedNewState(block, c.prior, c.config), c.want);
  }
}

}  // namespace
}  // namespace devhost
