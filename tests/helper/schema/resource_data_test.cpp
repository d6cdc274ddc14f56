/*
 * Pins down how ResourceData layers the prior state, the configuration, the diff and the values
 * set at run time, and what State() writes out of them. Plain reads such as Get fall through the
 * layers from the newest to the oldest, GetChange sets the state against the diff, and diffChange
 * sets the state against the configuration. Each layer goes in by pointer and may be null, so the
 * tests declare it before the ResourceData and keep it alive longer. Set, SetId and Partial leave
 * their effect in the object, which is why table cases build a fresh one per row.
 */
#include "helper/schema/resource_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diff_fixtures.h"
#include "helper/schema/set.h"
#include "log_capture.h"
#include "test_values.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

using helper::schema::internal::DiffChangeResult;
using helper::schema::internal::getResult;

namespace helper::schema {
namespace {

using namespace std::chrono_literals;
using namespace testvals;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using vantor::Flatmap;

// Attributes of every kind, a computed one and a list of nested blocks.
const SchemaMap& dataSchema() {
  // Built once, on first use, and handed out by reference, so the tests share one schema. A test
  // that needs another attribute must extend a copy.
  static const SchemaMap m = [] {
    Schema fqdn = Of(TypeString, false);
    fqdn.Computed = true;
    return SchemaMap{
        {"name", Of(TypeString)},
        {"count", Of(TypeInt)},
        {"enabled", Of(TypeBool)},
        {"weight", Of(TypeFloat)},
        {"names", CollectionOf(TypeList, ElemOf(TypeString))},
        {"tags", CollectionOf(TypeMap, TypeString)},
        {"ports", CollectionOf(TypeSet, ElemOf(TypeInt))},
        {"rule", CollectionOf(TypeList, RuleResource())},
        {"fqdn", fqdn},
    };
  }();
  return m;
}

// Elements of a set are keyed in the flat state by a code computed from the element, not by
// position. The code is taken from a one-element set that borrows the function F of the schema's
// own zero value, so the keys agree with those the schema's sets use.
std::string portCode(int64_t port) {
  const Value zero = dataSchema().at("ports").ZeroValue();
  return Set(Set::From(zero)->F, {I(port)}).listCode().front();
}

// GetOk and GetOkExists return the same value and differ in the flag. For a configured count of 0,
// GetOk gives (0, false) because zero counts as not set, while GetOkExists gives (0, true) because
// the key was there. An unknown value is neither set nor existing, and an absent key still reads
// as the zero value of its type, or as a null Value if the schema lacks it.
TEST(ResourceData, GetOkReportsZeroValuesAsNotSet) {
  const struct {
    std::string_view name;
    Value config;
    std::string_view key;
    Value value;
    bool ok;
    bool exists;  // GetOkExists
  } kCases[] = {
      {"empty string", M({{"name", S("")}}), "name", S(""), false, true},
      {"string", M({{"name", S("www")}}), "name", S("www"), true, true},
      {"zero", M({{"count", I(0)}}), "count", I(0), false, true},
      {"number", M({{"count", I(3)}}), "count", I(3), true, true},
      {"false", M({{"enabled", B(false)}}), "enabled", B(false), false, true},
      {"zero float", M({{"weight", F(0)}}), "weight", F(0), false, true},
      {"empty list", M({{"names", L({})}}), "names", L({}), false, true},
      {"list", M({{"names", L({S("a")})}}), "names", L({S("a")}), true, true},
      {"empty map", M({{"tags", M({})}}), "tags", M({}), false, true},
      {"empty set", M({{"ports", L({})}}), "ports", dataSchema().at("ports").ZeroValue(), false,
       true},
      {"not known yet", M({{"name", Unknown()}}), "name", Unknown(), false, false},
      {"absent: the zero value", M({}), "name", S(""), false, false},
      {"absent list", M({}), "names", L({}), false, false},
      {"a key of no schema", M({}), "nope", Value(), false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const vantor::ResourceConfig config = Config(c.config);
    // State and diff are null, so whatever is read comes from the configuration or from the
    // schema's zero value.
    ResourceData d(dataSchema(), nullptr, nullptr, &config);
    EXPECT_EQ(d.GetOk(c.key), std::make_pair(c.value, c.ok));
    EXPECT_EQ(d.GetOkExists(c.key), std::make_pair(c.value, c.exists));
    EXPECT_EQ(d.Get(c.key), c.value);
  }
}

// Three values of "name" compete: "a" in the state, "b" in the diff, "c" from Set. Get returns the
// newest, "c", but GetChange returns ("a", "b"), leaving the set layer out.
TEST(ResourceData, SetIsReadBackAtOnceButHasChangeComparesStateWithDiff) {
  const vantor::InstanceState state = stateOf({{"name", "a"}, {"count", "1"}});
  vantor::InstanceDiff diff;
  diff.Attributes["name"] = attr("a", "b");
  ResourceData d(dataSchema(), &state, &diff);

  ASSERT_THAT(d.Set("name", "c"), IsOk());
  ASSERT_THAT(d.Set("count", 2), IsOk());
  EXPECT_EQ(d.Get("name"), S("c"));
  EXPECT_EQ(d.Get("count"), I(2));
  EXPECT_EQ(d.GetChange("name"), std::make_pair(S("a"), S("b")));
  EXPECT_TRUE(d.HasChange("name"));
  // The diff has no entry for "count", so its new side falls back to the state and the pair is (1,
  // 1), even though Get already returns 2.
  EXPECT_EQ(d.GetChange("count"), std::make_pair(I(1), I(1)));
  EXPECT_FALSE(d.HasChange("count"));
}

TEST(ResourceData, EqualSetsAreNoChange) {
  // The flat form of a set is its size under "ports.#" plus one entry per element under that
  // element's code.
  const vantor::InstanceState state = stateOf(
      {{"ports.#", "2"}, {"ports." + portCode(80), "80"}, {"ports." + portCode(443), "443"}});
  vantor::InstanceDiff diff;
  // The diff touches "name" alone, so both sides of the "ports" change come from the state.
  // HasChange has to find two sets with the same elements equal.
  diff.Attributes["name"] = attr("", "x");
  ResourceData d(dataSchema(), &state, &diff);
  auto [o, n] = d.GetChange("ports");
  // From returns null for a value that holds no set, so this has to stop the test before Len is
  // called through the pointer.
  ASSERT_NE(Set::From(o), nullptr);
  EXPECT_EQ(Set::From(o)->Len(), 2);
  EXPECT_FALSE(d.HasChange("ports"));
}

// AttrValue takes plain values, pointers and containers, and a pointer reads back as what it
// points to. The locals pointed to are declared ahead of the table so that they outlive it.
TEST(ResourceData, SetTakesValuesPointersAndNull) {
  const std::string text = "www";
  const int64_t count = 7;
  // Made with the schema's own F, so that its element codes match those of the set read back.
  const Set ports(Set::From(dataSchema().at("ports").ZeroValue())->F, {I(80)});
  // A typed null. Setting it clears the attribute, yet the key still counts as existing: the read
  // gives ("", true), where a key that was never set gives ("", false).
  const std::string* none = nullptr;
  const struct {
    std::string_view name;
    std::string_view key;
    AttrValue value;
    Value want;
    bool exists;
  } kCases[] = {
      {"text", "name", "www", S("www"), true},
      {"pointer to text", "name", &text, S("www"), true},
      {"null pointer clears", "name", none, S(""), true},
      {"pointer to an int", "count", &count, I(7), true},
      {"bool", "enabled", true, B(true), true},
      {"float", "weight", 1.5, F(1.5), true},
      {"set", "ports", ports, ports.ToValue(), true},
      {"pointer to a set", "ports", &ports, ports.ToValue(), true},
      {"list of strings", "names", std::vector<std::string>{"a", "b"}, L({S("a"), S("b")}), true},
      {"map of strings", "tags", std::map<std::string, std::string>{{"env", "prod"}},
       M({{"env", S("prod")}}), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResourceData d(dataSchema(), nullptr, nullptr);
    ASSERT_THAT(d.Set(c.key, c.value), IsOk());
    EXPECT_EQ(d.GetOkExists(c.key), std::make_pair(c.want, c.exists));
  }
}

// The environment passed as the fifth constructor argument decides how a failed Set surfaces: as a
// returned status, or as a thrown ProgrammingError when kPanicOnErrorEnv is set. The rows fail for
// different reasons: an address outside the schema, an address inside a list, which can be set
// only as a whole, and a value that does not convert.
TEST(ResourceData, FailedSetReturnsItsErrorOrAbortsWhenAskedTo) {
  const struct {
    std::string_view key;
    AttrValue value;
    std::string_view error;
  } kCases[] = {
      {"nope", "x", R"(Invalid address to set: []string{"nope"})"},
      {"rule.0.port", 80, "rule.0.port: can only set full list"},
      {"count", "many", "count: expected type 'int', got unconvertible type 'string'"},
  };
  const testing_vn::MapEnvironment unset;
  const testing_vn::MapEnvironment panics{{std::string(kPanicOnErrorEnv), "1"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    ResourceData quiet(dataSchema(), nullptr, nullptr, nullptr, unset);
    EXPECT_THAT(quiet.Set(c.key, c.value), ErrorIs(std::string(c.error)));

    ResourceData loud(dataSchema(), nullptr, nullptr, nullptr, panics);
    try {
      (void)loud.Set(c.key, c.value);
      // Reached only if Set returned instead of throwing; without it a missing abort would pass
      // unnoticed.
      ADD_FAILURE() << "no abort";
    } catch (const base::ProgrammingError& e) {
      // The error is a string_view, so this compares characters and not pointers, and the thrown
      // text has to match in full.
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(ResourceData, IdComesFromTheNewStateThenThePriorOne) {
  // The empty second argument leaves the state's ID field blank, so the id has to come from the
  // "id" attribute. Without that argument the field holds "i-1".
  vantor::InstanceState byAttribute = stateOf({{"id", "i-2"}}, "");
  const vantor::InstanceState byId = stateOf({{"id", "ignored"}});
  EXPECT_EQ(ResourceData(dataSchema(), nullptr, nullptr).Id(), "");
  // The ID field wins over the attribute, which is why "ignored" does not show up.
  EXPECT_EQ(ResourceData(dataSchema(), &byId, nullptr).Id(), "i-1");
  EXPECT_EQ(ResourceData(dataSchema(), &byAttribute, nullptr).Id(), "i-2");

  ResourceData d(dataSchema(), &byId, nullptr);
  d.SetId("i-3");
  EXPECT_EQ(d.Id(), "i-3");
  auto s = d.State();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ID, "i-3");
  // State() writes the new id in two places, the ID field and the "id" attribute, replacing the
  // prior value in both.
  EXPECT_EQ(s->Attributes->at("id"), "i-3");

  d.SetId("");
  EXPECT_EQ(d.Id(), "");
  // An empty id means the resource is gone: State() returns null, not a state with a blank ID, so
  // callers must check before they dereference.
  EXPECT_EQ(d.State(), nullptr);
}

TEST(ResourceData, NewStateKeepsThePriorIdentityAndEphemeralState) {
  // The ID field is blank here and State() fills it from the attribute. "gone" is in no schema, so
  // it is dropped when the attributes are rebuilt.
  vantor::InstanceState state = stateOf({{"id", "i-2"}, {"name", "x"}, {"gone", "y"}}, "");
  state.Ephemeral.ConnInfo = ResourceData::ConnInfoMap{{"host", "h"}};
  state.Ephemeral.Type = "dyn_record";
  state.Meta = Value::Map{{"schema_version", S("1")}};

  ResourceData d(dataSchema(), &state, nullptr);
  EXPECT_EQ(d.Get("name"), S("x"));
  EXPECT_EQ(d.Id(), "i-2");
  EXPECT_EQ(d.ConnInfo(), state.Ephemeral.ConnInfo);
  auto s = d.State();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ID, "i-2");
  EXPECT_EQ(*s->Attributes, (Flatmap{{"id", "i-2"}, {"name", "x"}}));
  EXPECT_EQ(s->Ephemeral.ConnInfo, state.Ephemeral.ConnInfo);
  EXPECT_EQ(s->Ephemeral.Type, "dyn_record");
  // Meta is what the resource sets, not the prior state's.
  EXPECT_EQ(s->Meta, std::nullopt);
}

// The lookup ignores case and goes from the operation's own timeout to Default and then to 20
// minutes. With Create at 3 and Default at 7 minutes, "Create" gives 3 and "forever" gives 7; with
// Create alone, "delete" has neither and gives 20.
TEST(ResourceData, TimeoutFallsBackToTheDefaultThenTwentyMinutes) {
  const struct {
    std::string_view name;
    std::optional<ResourceTimeout> timeouts;
    std::string_view key;
    std::chrono::nanoseconds want;
  } kCases[] = {
      {"no timeouts", std::nullopt, "create", 20min},
      {"nothing set", ResourceTimeout{}, "create", 20min},
      {"default only, any case", ResourceTimeout{.Default = 7min}, "CrEaTe", 7min},
      {"its own", ResourceTimeout{.Create = 3min, .Default = 7min}, "Create", 3min},
      {"another operation", ResourceTimeout{.Create = 3min}, "delete", 20min},
      {"the default key", ResourceTimeout{.Create = 3min, .Default = 7min}, "default", 7min},
      {"an unknown key", ResourceTimeout{.Create = 3min, .Default = 7min}, "forever", 7min},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResourceData d(dataSchema(), nullptr, nullptr);
    d.setTimeouts(c.timeouts);
    EXPECT_EQ(d.Timeout(c.key), c.want);
  }
}

// Attributes that were not set carry over from the prior state, as "name" does here, but a map is
// not merged key by key. Setting {"a": "9"} over {"a": "1", "b": "2"} leaves "tags.%" at 1 and no
// "tags.b". A null leaves the count entry "0" with no elements.
TEST(ResourceData, StateReplacesMapsWhole) {
  const vantor::InstanceState state =
      stateOf({{"tags.%", "2"}, {"tags.a", "1"}, {"tags.b", "2"}, {"name", "x"}});
  const struct {
    std::string_view name;
    AttrValue tags;
    Flatmap want;
  } kCases[] = {
      {"a smaller map",
       std::map<std::string, std::string>{{"a", "9"}},
       {{"id", "i-1"}, {"name", "x"}, {"tags.%", "1"}, {"tags.a", "9"}}},
      {"null", nullptr, {{"id", "i-1"}, {"name", "x"}, {"tags.%", "0"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResourceData d(dataSchema(), &state, nullptr);
    ASSERT_THAT(d.Set("tags", c.tags), IsOk());
    auto s = d.State();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s->Attributes, c.want);
  }
}

// In partial mode State() takes a set value only if its key was committed with SetPartial, and
// otherwise keeps the prior one, so "count" stays "1" after Set to 2. The id, connection info and
// type are not held back, and the taint carries over.
TEST(ResourceData, PartialStateKeepsUncommittedAttributes) {
  vantor::InstanceState state = stateOf({{"name", "old"}, {"count", "1"}});
  state.Tainted = true;
  const struct {
    std::string_view name;
    std::vector<std::string_view> committed;
    Flatmap want;
  } kCases[] = {
      {"nothing committed", {}, {{"id", "i-2"}, {"name", "old"}, {"count", "1"}}},
      {"name committed", {"name"}, {{"id", "i-2"}, {"name", "new"}, {"count", "1"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResourceData d(dataSchema(), &state, nullptr);
    d.Partial(true);
    // Committing before the value is set works too, because the commitment goes by key.
    for (std::string_view key : c.committed) d.SetPartial(key);
    ASSERT_THAT(d.Set("name", "new"), IsOk());
    ASSERT_THAT(d.Set("count", 2), IsOk());
    d.SetId("i-2");
    d.SetConnInfo(ResourceData::ConnInfoMap{{"host", "h"}});
    d.SetType("dyn_record");
    auto s = d.State();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s->Attributes, c.want);
    EXPECT_EQ(s->Ephemeral.ConnInfo, (ResourceData::ConnInfoMap{{"host", "h"}}));
    EXPECT_EQ(s->Ephemeral.Type, "dyn_record");
    EXPECT_TRUE(s->Tainted);
  }

  // Turned off, the commitments are gone and everything set counts again.
  ResourceData d(dataSchema(), &state, nullptr);
  d.Partial(true);
  d.SetPartial("name");
  d.Partial(false);
  // Starts a new partial phase with no commitments. The earlier SetPartial("name") no longer
  // counts, so the state below still says "old".
  d.Partial(true);
  ASSERT_THAT(d.Set("name", "new"), IsOk());
  EXPECT_EQ(d.State()->Attributes->at("name"), "old");
  // No second Set is needed: the value stayed in the object and was merely held out of the partial
  // state.
  d.Partial(false);
  EXPECT_EQ(d.State()->Attributes->at("name"), "new");
}

TEST(ResourceData, StateCarriesMetaTimeoutsAndProcessedValues) {
  const vantor::InstanceState state = stateOf({{"name", "x"}, {"fqdn", "x.example"}});
  vantor::InstanceDiff diff;
  // A state function turned the configured "WWW" into "www"; a new fqdn is not known yet.
  auto name = attr("x", "www");
  // NewExtra holds the value as configured and the attribute's new value holds the processed one.
  // Get returns "WWW", while State() stores "www".
  name->NewExtra = S("WWW");
  diff.Attributes["name"] = name;
  auto fqdn = attr("x.example", "");
  // An unknown value cannot be stored, so "fqdn" is missing from the resulting attributes instead
  // of keeping its old "x.example".
  fqdn->NewComputed = true;
  diff.Attributes["fqdn"] = fqdn;

  ResourceData d(dataSchema(), &state, &diff);
  d.setMeta(Value::Map{{"schema_version", S("1")}});
  d.setTimeouts(ResourceTimeout{.Create = 1min});
  EXPECT_EQ(d.Get("name"), S("WWW"));
  auto s = d.State();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(*s->Attributes, (Flatmap{{"id", "i-1"}, {"name", "www"}}));
  // State() adds the timeouts to the given meta under their own key, as integer nanoseconds: 1
  // minute becomes 60000000000. Operations without a timeout get no entry.
  EXPECT_EQ(s->Meta, (Value::Map{{"schema_version", S("1")},
                                 {std::string(vantor::kTimeoutsKey),
                                  M({{"create", I(std::chrono::nanoseconds(1min).count())}})}}));
}

// A raw field bypasses the schema, so State() keeps it only if the schema declares
// "__has_dynamic_attributes". The marker goes into a copy, leaving the shared schema as it was for
// the other row.
TEST(ResourceData, RawFieldsSurviveOnlyWithDynamicAttributes) {
  SchemaMap dynamic = dataSchema();
  dynamic.emplace("__has_dynamic_attributes", Of(TypeString));
  const struct {
    std::string_view name;
    const SchemaMap* schema;
    bool kept;
  } kCases[] = {{"declared", &dynamic, true}, {"not declared", &dataSchema(), false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Has to exist before State() runs, since the log line is checked as well: it must appear
    // exactly when the field is kept.
    LogCapture log;
    ResourceData d(*c.schema, nullptr, nullptr);
    d.SetId("i-1");
    d.UnsafeSetFieldRaw("extra.key", "v");
    auto s = d.State();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Attributes->contains("extra.key"), c.kept);
    EXPECT_EQ(log.Take().find("[INFO] Resource i-1 has dynamic attributes") != std::string::npos,
              c.kept);
  }
}

TEST(ResourceData, DiffChangeComparesStateWithTheConfigurationAlone) {
  const vantor::InstanceState state = stateOf({{"name", "a"}, {"count", "1"}});
  const vantor::ResourceConfig config = Config(M({{"name", S("b")}, {"count", Unknown()}}));
  ResourceData d(dataSchema(), &state, nullptr, &config);
  // Must have no influence: diffChange still reports "b" from the configuration as the new value.
  ASSERT_THAT(d.Set("name", "set layer"), IsOk());

  DiffChangeResult name = d.diffChange("name");
  EXPECT_EQ(name.Old, S("a"));
  EXPECT_EQ(name.New, S("b"));
  EXPECT_TRUE(name.Changed);
  EXPECT_FALSE(name.Computed);
  EXPECT_FALSE(name.Customized);

  DiffChangeResult count = d.diffChange("count");
  EXPECT_EQ(count.Old, I(1));
  EXPECT_TRUE(count.Computed);

  DiffChangeResult weight = d.diffChange("weight");
  // In neither the state nor the configuration, so both sides are null Values and not the float
  // zero that Get would return.
  EXPECT_EQ(weight.Old, Value());
  EXPECT_EQ(weight.New, Value());
  EXPECT_FALSE(weight.Changed);
}

// A source is a set of bits: a level, and optionally the exact flag. A value with a name prints it
// and other combinations print their number, so state and config together give getSource(3). The
// level is the highest one present, config in that case, and the exact flag alone falls back to
// state.
TEST(ResourceData, ReadLevelsPrintTheirNames) {
  const struct {
    getSource source;
    std::string_view name;
    std::string_view level;
  } kCases[] = {
      {getSourceState, "getSourceState", "state"},
      {getSourceConfig, "getSourceConfig", "config"},
      {getSourceDiff, "getSourceDiff", "diff"},
      {getSourceSet, "getSourceSet", "set"},
      {getSourceLevelMask, "getSourceLevelMask", "set"},
      {getSourceExact, "getSourceExact", "state"},
      {getSourceConfig | getSourceExact, "getSource(18)", "config"},
      {getSourceState | getSourceConfig, "getSource(3)", "config"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::Sprintf("%v", c.source), c.name);
    EXPECT_EQ(getSourceLevel(c.source), c.level);
  }
}

TEST(ResourceData, ExactReadsSeeOneLevel) {
  const vantor::InstanceState state = stateOf({{"name", "a"}});
  const vantor::ResourceConfig config = Config(M({}));
  ResourceData d(dataSchema(), &state, nullptr, &config);
  // A plain read at config level falls through to the state when the configuration lacks the key.
  // With the exact flag the same read finds nothing and returns the zero value, still with its
  // schema.
  EXPECT_EQ(d.getRaw("name", getSourceConfig).Value, S("a"));
  const getResult exact = d.getRaw("name", getSourceConfig | getSourceExact);
  EXPECT_FALSE(exact.Exists);
  EXPECT_EQ(exact.Value, S(""));
  EXPECT_EQ(exact.Schema->Type, TypeString);
  EXPECT_EQ(d.getRaw("nope", getSourceSet).Schema, nullptr);
  try {
    (void)d.getRaw("name", getSourceDiff | getSourceExact);
    // The object was built without a diff, so an exact read of that level has nothing to read from
    // and must throw.
    ADD_FAILURE() << "no abort";
  } catch (const base::ProgrammingError& e) {
    EXPECT_STREQ(e.what(), "Unknown reader level: diff");
  }
}

TEST(ResourceData, AKeyReadsAsItsAddressAtEveryLevel) {
  // Top-level primitives are read by key; what they give must be what the address read gives.
  const vantor::InstanceState state =
      stateOf({{"name", "a"}, {"count", "1"}, {"enabled", "true"}, {"fqdn", "a.example"}});
  const vantor::ResourceConfig config =
      Config(M({{"name", S("b")}, {"count", Unknown()}, {"weight", F(2.5)}}));
  ResourceData d(dataSchema(), &state, nullptr, &config);
  ASSERT_THAT(d.Set("enabled", false), IsOk());
  // Exact reads of the diff level are left out, because they abort on an object that has no diff.
  const getSource kSources[] = {getSourceState,
                                getSourceConfig,
                                getSourceSet,
                                getSourceConfig | getSourceExact,
                                getSourceSet | getSourceExact,
                                getSourceState | getSourceExact};
  // The keys cover different mixes of layers: "name" differs between state and configuration,
  // "count" is unknown in the configuration, "enabled" is overridden by Set, "weight" is
  // configured only, "fqdn" is in the state only, and "id" is not in the schema at all.
  for (const std::string key : {"name", "count", "enabled", "weight", "fqdn", "id"}) {
    for (const getSource source : kSources) {
      SCOPED_TRACE(base::Sprintf("%s at %v", key, source));
      const internal::Address address{key};
      const getResult by_address = d.get(internal::FieldAddress(address, dataSchema()), source);
      const getResult by_key = d.getRaw(key, source);
      EXPECT_EQ(by_key.Value, by_address.Value);
      EXPECT_EQ(by_key.ValueProcessed, by_address.ValueProcessed);
      EXPECT_EQ(by_key.Exists, by_address.Exists);
      EXPECT_EQ(by_key.Computed, by_address.Computed);
      // Compares pointers, so both routes must return the very same schema object and not an equal
      // copy.
      EXPECT_EQ(by_key.Schema.get(), by_address.Schema.get());
    }
  }
  DiffChangeResult count = d.diffChange("count");
  // An unknown configured value shows up here as the type's zero value with Computed set, so New
  // must not be read without looking at Computed.
  EXPECT_EQ(count.New, I(0));
  EXPECT_TRUE(count.Computed);
}

TEST(ResourceData, AStateThatDoesNotParseAbortsTheRead) {
  const vantor::InstanceState state = stateOf({{"count", "many"}});
  // Construction succeeds; the text is parsed when the attribute is read. Get has no way to return
  // an error, so the read throws.
  ResourceData d(dataSchema(), &state, nullptr);
  try {
    (void)d.Get("count");
    ADD_FAILURE() << "no abort";
  } catch (const base::ProgrammingError& e) {
    EXPECT_STREQ(e.what(),
                 R"(Error reading level state: cannot parse "many" as int: invalid syntax)");
  }
}

}  // namespace
}  // namespace helper::schema
