/*
 * Plans a record-like resource through custom diff functions and checks what a ResourceDiff lets
 * them read, change and refuse. The first two tests run a table of functions through the whole
 * planning path, and the others build a ResourceDiff over a hand-made InstanceDiff and call it
 * directly. Schema and stored state are shared constants, and the configuration repeats the stored
 * values, so a case states only where it departs from them. In the direct read test the calls
 * build on one another, so their order matters.
 */
#include "helper/schema/resource_diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diff_fixtures.h"
#include "testing/matchers.h"

using helper::schema::internal::DiffChangeResult;

namespace helper::schema {
namespace {

using namespace testvals;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using vantor::Flatmap;

// Being computed is what lets SetNew, SetNewComputed and Clear accept the key, even though the
// configuration may set it too.
Schema optionalComputed(ValueType t) {
  Schema s = Of(t);
  s.Computed = true;
  return s;
}

// A record-like resource: a configured value with a computed name derived from it, and
// computed attributes that the custom diff functions below adjust.
const SchemaMap& customSchema() {
  // Built once and returned by reference, so each test plans against the same object. That is what
  // lets the first test notice a ForceNew mark that leaked out of a plan.
  static const SchemaMap m = [] {
    // No configuration in these tests sets fqdn, so its planned value comes from the state or from
    // a custom diff function.
    Schema fqdn = Of(TypeString, false);
    fqdn.Computed = true;
    return SchemaMap{
        {"value", Of(TypeString)},
        {"fqdn", fqdn},
        {"ttl", optionalComputed(TypeInt)},
        {"ttl_floor", optionalComputed(TypeInt)},
        {"label", optionalComputed(TypeString)},
        {"names", CollectionOf(TypeList, ElemOf(TypeString))},
        {"rule", CollectionOf(TypeList, RuleResource())},
    };
  }();
  return m;
}

// Collections are flattened: "names.#" holds the element count and "names.0" the first element. A
// count must be changed together with its elements.
const vantor::InstanceState& storedState() {
  static const vantor::InstanceState s = stateOf({{"value", "a"},
                                                  {"fqdn", "a.example"},
                                                  {"ttl", "3600"},
                                                  {"ttl_floor", "60"},
                                                  {"label", "x"},
                                                  {"names.#", "2"},
                                                  {"names.0", "n0"},
                                                  {"names.1", "n1"},
                                                  {"rule.#", "1"},
                                                  {"rule.0.port", "80"},
                                                  {"rule.0.protocol", "tcp"}});
  return s;
}

// The stored configuration, with `changes` over it.
Value configWith(Value::Map changes) {
  // These values equal storedState() one for one, so a case that changes nothing here has no
  // difference to plan. fqdn is left out because it is computed.
  Value::Map c{{"value", S("a")},
               {"ttl", I(3600)},
               {"ttl_floor", I(60)},
               {"label", S("x")},
               {"names", L({S("n0"), S("n1")})},
               {"rule", L({M({{"port", I(80)}, {"protocol", S("tcp")}})})}};
  // A change replaces the whole top-level value, with no merging inside lists or blocks. A case
  // that alters only the protocol of "rule" must therefore repeat port 80 as well.
  for (auto& [k, v] : changes) c.insert_or_assign(k, v);
  return Value::FromMap(std::move(c));
}

TEST(ResourceDiff, CustomDiffAdjustsThePlan) {
  // The lambda keeps only a view of the key, so the key must outlive it; the string literals
  // passed below do.
  const auto from = [](std::string_view key) {
    return [key](ResourceDiff& d, const std::any&) -> base::Status { return d.ForceNew(key); };
  };
  // Clear and ForceNew must hit exactly the named key. In the cleared case ttl goes 3600 to 300
  // and ttl_floor 60 to 30; clearing "ttl" must leave the ttl_floor change, although its name
  // starts the same way.
  const struct {
    std::string_view name;
    Value config;
    CustomizeDiffFunc customize;
    // With false, a forced replacement lists only what changed. With true, the same configuration
    // and function give every attribute as for a new instance: unchanged ones repeat their value,
    // and fqdn and the block's id become unknown again.
    bool handleRequiresNew;
    // nullopt means that no diff comes back at all, which is different from a diff without
    // attributes.
    std::optional<Attrs> want;
  } kCases[] = {
      {"a new value for a computed attribute", configWith({{"value", S("b")}}),
       [](ResourceDiff& d, const std::any&) -> base::Status {
         // Get returns the planned value, not the stored one: with value going from "a" to "b",
         // fqdn is set to "b.example".
         if (!d.HasChange("value")) return base::Ok();
         return d.SetNew("fqdn", d.Get("value").string_value() + ".example");
       },
       false,
       Attrs{{"value", {.Old = "a", .New = "b"}},
             {"fqdn", {.Old = "a.example", .New = "b.example"}}}},
      {"a computed attribute not known yet", configWith({{"value", S("b")}}),
       [](ResourceDiff& d, const std::any&) { return d.SetNewComputed("fqdn"); }, false,
       Attrs{{"value", {.Old = "a", .New = "b"}},
             {"fqdn", {.Old = "a.example", .NewComputed = true}}}},
      {"a cleared change, and only that one", configWith({{"ttl", I(300)}, {"ttl_floor", I(30)}}),
       [](ResourceDiff& d, const std::any&) { return d.Clear("ttl"); }, false,
       Attrs{{"ttl_floor", {.Old = "60", .New = "30"}}}},
      {"a forced replacement", configWith({{"value", S("b")}}), from("value"), false,
       Attrs{{"value", {.Old = "a", .New = "b", .RequiresNew = true}}}},
      {"a forced replacement planned as a fresh instance", configWith({{"value", S("b")}}),
       from("value"), true,
       Attrs{{"value", {.Old = "a", .New = "b", .RequiresNew = true}},
             {"fqdn", {.Old = "a.example", .NewComputed = true}},
             {"ttl", {.Old = "3600", .New = "3600"}},
             {"ttl_floor", {.Old = "60", .New = "60"}},
             {"label", {.Old = "x", .New = "x"}},
             {"names.#", {.Old = "2", .New = "2"}},
             {"names.0", {.Old = "n0", .New = "n0"}},
             {"names.1", {.Old = "n1", .New = "n1"}},
             {"rule.#", {.Old = "1", .New = "1"}},
             {"rule.0.id", {.NewComputed = true}},
             {"rule.0.port", {.Old = "80", .New = "80"}},
             {"rule.0.protocol", {.Old = "tcp", .New = "tcp"}}}},
      {"a forced field of a nested block",
       configWith({{"rule", L({M({{"port", I(80)}, {"protocol", S("udp")}})})}}),
       from("rule.0.protocol"), false,
       Attrs{{"rule.0.protocol", {.Old = "tcp", .New = "udp", .RequiresNew = true}}}},
      {"a forced element of a list of strings", configWith({{"names", L({S("n0"), S("m1")})}}),
       from("names.1"), false, Attrs{{"names.1", {.Old = "n1", .New = "m1", .RequiresNew = true}}}},
      {"a forced computed attribute configured empty plans nothing", configWith({{"label", S("")}}),
       from("label"), false, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan(customSchema(), &storedState(), c.config, c.handleRequiresNew, c.customize),
              c.want);
  }
  // The marks went to a private copy.
  EXPECT_FALSE(customSchema().at("value").ForceNew);
  EXPECT_FALSE(customSchema().at("names").ForceNew);
  // The nested schema is reached through ElemResource(), so copying the outer map alone could
  // still share it. This checks that forcing "rule.0.protocol" did not mark the shared one.
  EXPECT_FALSE(customSchema().at("rule").ElemResource()->Schema.at("protocol").ForceNew);
}

TEST(ResourceDiff, RefusesChangesItCannotMake) {
  const struct {
    std::string_view name;
    std::function<base::Status(ResourceDiff&)> call;
    std::string_view error;
  } kCases[] = {
      {"SetNew of a configured attribute", [](ResourceDiff& d) { return d.SetNew("value", "b"); },
       "SetNew only operates on computed keys - value is not one"},
      {"SetNew of no attribute", [](ResourceDiff& d) { return d.SetNew("nope", "b"); },
       "SetNew: invalid key: nope"},
      {"SetNew of a nested key", [](ResourceDiff& d) { return d.SetNew("rule.0.id", "b"); },
       "SetNew: invalid key: rule.0.id"},
      {"SetNew of the wrong kind", [](ResourceDiff& d) { return d.SetNew("ttl", "long"); },
       "Cannot set new diff value for key ttl: ttl: expected type 'int', got unconvertible type "
       "'string'"},
      {"SetNewComputed of a configured attribute",
       [](ResourceDiff& d) { return d.SetNewComputed("value"); },
       "SetNewComputed only operates on computed keys - value is not one"},
      {"Clear of a configured attribute", [](ResourceDiff& d) { return d.Clear("value"); },
       "Clear only operates on computed keys - value is not one"},
      {"Clear of no attribute", [](ResourceDiff& d) { return d.Clear("rule.0.nope"); },
       "Clear: invalid key: rule.0.nope"},
      {"ForceNew without a change", [](ResourceDiff& d) { return d.ForceNew("ttl"); },
       "ForceNew: No changes for ttl"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The row's call is captured by reference, which is fine because the plan runs within the same
    // iteration.
    const CustomizeDiffFunc customize = [&](ResourceDiff& d, const std::any&) { return c.call(d); };
    // "value" really changes here, so its refusals come from it not being computed. ttl stays at
    // 3600, which is what makes ForceNew find no change.
    const vantor::ResourceConfig config = Config(configWith({{"value", S("b")}}));
    // The refusal has to come out of Diff itself: an error from the custom function fails the
    // whole plan.
    EXPECT_THAT(Diff(customSchema(), &storedState(), config, customize, std::any(), false),
                ErrorIs(std::string(c.error)));
  }
}

TEST(ResourceDiff, ReadsThePlanWithWhatWasSet) {
  vantor::InstanceDiff diff;
  diff.Attributes["value"] = attr("a", "b");
  // Planned by an earlier step, over the configured 300.
  diff.Attributes["ttl"] = attr("3600", "999");
  // Gives a second planned key beginning with "ttl", so the prefix lookups below have two keys to
  // tell apart.
  diff.Attributes["ttl_floor"] = attr("60", "999");
  const vantor::ResourceConfig config = Config(configWith({{"value", S("b")}, {"ttl", I(300)}}));
  ResourceDiff d(customSchema(), config, &storedState(), diff);

  EXPECT_EQ(d.Id(), "i-1");
  EXPECT_EQ(d.Get("value"), S("b"));
  EXPECT_EQ(d.GetChange("value"), std::make_pair(S("a"), S("b")));
  EXPECT_TRUE(d.HasChange("value"));
  EXPECT_FALSE(d.HasChange("label"));
  // fqdn is in neither the diff nor the configuration, so the stored value shows through.
  EXPECT_EQ(d.GetOk("fqdn"), std::make_pair(S("a.example"), true));
  EXPECT_EQ(d.GetChangedKeysPrefix("ttl"), (std::vector<std::string>{"ttl", "ttl_floor"}));

  ASSERT_THAT(d.SetNewComputed("fqdn"), IsOk());
  EXPECT_FALSE(d.NewValueKnown("fqdn"));
  EXPECT_TRUE(d.NewValueKnown("value"));
  // An unknown value reads as the empty string and as not existing; the stored "a.example" must
  // not show through.
  EXPECT_EQ(d.GetOkExists("fqdn"), std::make_pair(S(""), false));
  ASSERT_THAT(d.SetNew("label", "y"), IsOk());
  EXPECT_EQ(d.GetChange("label"), std::make_pair(S("x"), S("y")));
  // A value set here is customized: the engine keeps it even where it would keep the prior one.
  DiffChangeResult label = d.diffChange("label");
  EXPECT_TRUE(label.Customized);
  EXPECT_EQ(label.New, S("y"));
  // "value" is part of the plan too, but it came from the diff and not from a SetNew call, so it
  // does not count as customized.
  EXPECT_FALSE(d.diffChange("value").Customized);

  // The planned 999 wins over the configured 300 for as long as the diff holds the key.
  EXPECT_EQ(d.Get("ttl"), I(999));
  ASSERT_THAT(d.Clear("ttl"), IsOk());
  EXPECT_EQ(d.GetChangedKeysPrefix("ttl"), (std::vector<std::string>{"ttl_floor"}));
  // Read again after the clear, the planned value is the configured one.
  EXPECT_EQ(d.Get("ttl"), I(300));

  ASSERT_THAT(d.ForceNew("value"), IsOk());
  // This works only after the SetNew above gave label a change from "x" to "y"; ForceNew refuses a
  // key without one.
  ASSERT_THAT(d.ForceNew("label"), IsOk());
  // "value" is listed although it was only forced. The cleared ttl is not, nor is ttl_floor, which
  // is planned but was never touched through d.
  EXPECT_EQ(d.UpdatedKeys(), (std::vector<std::string>{"fqdn", "label", "value"}));
  EXPECT_TRUE(d.schemaMap().at("value").ForceNew);
}

TEST(ResourceDiff, ARemovedKeyHasNoNewValue) {
  vantor::InstanceDiff diff;
  auto removed = attr("x", "");
  removed->NewRemoved = true;
  diff.Attributes["label"] = removed;
  // The configuration still says label is "x", the same as the state, so only the removal in the
  // diff can make the new value disappear.
  const vantor::ResourceConfig config = Config(configWith({}));
  ResourceDiff d(customSchema(), config, &storedState(), diff);
  DiffChangeResult label = d.diffChange("label");
  EXPECT_EQ(label.Old, S("x"));
  // The new value is a null Value, not the empty string that the diff entry carries.
  EXPECT_EQ(label.New, Value());
  EXPECT_TRUE(label.Changed);
}

}  // namespace
}  // namespace helper::schema
