// The lifecycle of an instance through a small resource type of the tests' own, whose functions
// record how they were called.
#include "helper/schema/resource.h"

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diff_fixtures.h"
#include "log_capture.h"
#include "shims/flatmap.h"
#include "test_values.h"
#include "testing/matchers.h"

namespace helper::schema {
namespace {

using namespace std::chrono_literals;
using namespace testvals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using vantor::InstanceDiff;
using vantor::InstanceState;

// A "widget": "name" (required, replaces), "size" (optional int), "address" (computed). Create
// sets the ID "i-2" and an address; each function records its call in `calls`, and a test may
// replace what it does beyond that.
class WidgetTest : public testing::Test {
 protected:
  // The functions capture this and look up the on... hooks when they are called, so a test can set
  // or replace a hook at any time after construction.
  WidgetTest() {
    Schema name = RequiredOf(TypeString);
    name.ForceNew = true;
    widget.Schema = {{"name", name}, {"size", Of(TypeInt)}, {"address", ComputedOf(TypeString)}};
    // Only create and delete are declared. A configured "update" timeout is therefore rejected by
    // Diff, while Read and Update can still be handed limits through a diff's or state's meta.
    widget.Timeouts = ResourceTimeout{.Create = 10min, .Delete = 5min};
    widget.Create = [this](ResourceData& d, const std::any&) {
      // An unset size reads as 0, so "size=0" in the record means that no size reached Create.
      calls.push_back(
          base::Sprintf("create new=%t id=%q size=%v", d.IsNewResource(), d.Id(), d.Get("size")));
      timeoutSeen = d.Timeout("create");
      // The hook replaces the default result entirely: if it sets no ID, the instance has none.
      if (onCreate) return onCreate(d);
      d.SetId("i-2");
      return d.Set("address", "10.0.0.1");
    };
    widget.Read = [this](ResourceData& d, const std::any&) {
      calls.push_back(base::Sprintf("read %s name=%v", d.Id(), d.Get("name")));
      timeoutSeen = d.Timeout("read");
      // Unlike Create, Read sets nothing by default, so the state keeps what it had unless a hook
      // changes it.
      return onRead ? onRead(d) : base::Ok();
    };
    widget.Update = [this](ResourceData& d, const std::any&) {
      calls.push_back(base::Sprintf("update %s size=%v", d.Id(), d.Get("size")));
      timeoutSeen = d.Timeout("update");
      return onUpdate ? onUpdate(d) : base::Ok();
    };
    widget.Delete = [this](ResourceData& d, const std::any&) {
      calls.push_back(base::Sprintf("delete %s", d.Id()));
      return onDelete ? onDelete(d) : base::Ok();
    };
  }

  // A complete instance with every attribute set. Its address differs from the one Create assigns,
  // so a test can tell a kept value from a new one.
  static InstanceState stored() {
    return stateOf({{"id", "i-1"}, {"name", "a"}, {"size", "5"}, {"address", "10.0.0.9"}});
  }
  // The flag alone asks for a destroy; no attribute changes are needed.
  static InstanceDiff destroy() {
    InstanceDiff d;
    d.Destroy = true;
    return d;
  }
  static InstanceDiff changes(vantor::AttrDiffMap attributes) {
    InstanceDiff d;
    d.Attributes = std::move(attributes);
    return d;
  }
  // A single attribute marked RequiresNew is enough for Apply to delete the instance and create
  // another in its place.
  static std::shared_ptr<vantor::ResourceAttrDiff> replacing(std::string old, std::string planned) {
    auto a = attr(std::move(old), std::move(planned));
    a->RequiresNew = true;
    return a;
  }

  // Public, for the case tables' set-up functions.
 public:
  LogCapture log;
  Resource widget;
  // Calls pile up over a whole test in the order they ran; a test that checks a later step on its
  // own clears them first.
  std::vector<std::string> calls;
  // Holds the limit seen by the latest Create, Read or Update. Delete does not record one.
  std::chrono::nanoseconds timeoutSeen{};
  // An empty hook means the default behaviour. All of them run after the call has been recorded,
  // so a failing hook still shows up in calls.
  std::function<base::Status(ResourceData&)> onCreate, onRead, onUpdate, onDelete;
};

// A null state is reported as a failure but still yields an empty map, so the test goes on without
// dereferencing it. EXPECT is used because ASSERT needs a function returning void.
vantor::Flatmap attributesOf(const StateResult& r) {
  EXPECT_NE(r.State, nullptr);
  if (r.State == nullptr || !r.State->Attributes) return {};
  return *r.State->Attributes;
}

TEST_F(WidgetTest, DestroyWithoutIdDeletesNothing) {
  const InstanceState noId = stateOf({}, "");
  // The cast gives both list elements the same pointer type; with a bare nullptr the list's
  // element type could not be deduced.
  for (const InstanceState* state : {&noId, static_cast<const InstanceState*>(nullptr)}) {
    StateResult r = widget.Apply(state, destroy(), std::any());
    EXPECT_THAT(r.Err, IsOk());
    EXPECT_EQ(r.State, nullptr);
  }
  EXPECT_THAT(calls, IsEmpty());
}

TEST_F(WidgetTest, DestroyDeletesAndLeavesNoState) {
  const InstanceState state = stored();
  StateResult r = widget.Apply(&state, destroy(), std::any());
  EXPECT_THAT(r.Err, IsOk());
  EXPECT_EQ(r.State, nullptr);
  EXPECT_THAT(calls, ElementsAre("delete i-1"));
}

TEST_F(WidgetTest, ReplacementDeletesThenCreatesFromNothing) {
  const InstanceState state = stored();
  StateResult r = widget.Apply(&state, changes({{"name", replacing("a", "b")}}), std::any());
  EXPECT_THAT(r.Err, IsOk());
  // Create sees neither the old ID nor the old size.
  EXPECT_THAT(calls, ElementsAre("delete i-1", R"(create new=true id="" size=0)"));
  EXPECT_EQ(r.State->ID, "i-2");
  EXPECT_EQ(attributesOf(r),
            (vantor::Flatmap{{"id", "i-2"}, {"name", "b"}, {"address", "10.0.0.1"}}));
}

// The prior state decides: without one Apply calls Create, and with ID "i-1" and no replacement it
// calls Update.
TEST_F(WidgetTest, CreateAndUpdateFollowTheId) {
  StateResult created = widget.Apply(nullptr, changes({{"name", attr("", "a")}}), std::any());
  EXPECT_THAT(created.Err, IsOk());
  ASSERT_NE(created.State, nullptr);
  EXPECT_EQ(created.State->ID, "i-2");

  const InstanceState state = stored();
  StateResult updated = widget.Apply(&state, changes({{"size", attr("5", "6")}}), std::any());
  EXPECT_THAT(updated.Err, IsOk());
  EXPECT_EQ(attributesOf(updated).at("size"), "6");
  EXPECT_THAT(calls, ElementsAre(R"(create new=true id="" size=0)", "update i-1 size=6"));
}

TEST_F(WidgetTest, FailedFunctionsKeepTheStateTheyLeft) {
  const InstanceState state = stored();
  // An error must not lose track of what exists. The state is kept whenever an instance with an ID
  // remains, including whatever the function had set before failing, and is dropped only when
  // Create failed without setting an ID.
  const struct {
    std::string_view name;
    const InstanceState* state;
    InstanceDiff diff;
    std::function<void(WidgetTest&)> arrange;
    std::optional<vantor::Flatmap> want;  // nullopt: no state
  } kCases[] = {
      {"a failed delete keeps the instance", &state, destroy(),
       [](WidgetTest& t) { t.onDelete = [](ResourceData&) { return base::Fail("boom"); }; },
       vantor::Flatmap{{"id", "i-1"}, {"name", "a"}, {"size", "5"}, {"address", "10.0.0.9"}}},
      {"a create that failed after its ID was set", nullptr, changes({{"name", attr("", "a")}}),
       [](WidgetTest& t) {
         // Setting the ID before failing is what keeps this state. The half-made address is kept
         // with it, so a later run can find the instance.
         t.onCreate = [](ResourceData& d) {
           d.SetId("i-3");
           (void)d.Set("address", "half-made");
           return base::Fail("boom");
         };
       },
       vantor::Flatmap{{"id", "i-3"}, {"name", "a"}, {"address", "half-made"}}},
      {"a create that failed before any ID", nullptr, changes({{"name", attr("", "a")}}),
       [](WidgetTest& t) { t.onCreate = [](ResourceData&) { return base::Fail("boom"); }; },
       std::nullopt},
      {"a failed update after partial work", &state, changes({{"size", attr("5", "6")}}),
       [](WidgetTest& t) {
         // The result has size "6" although the update failed: the planned value is kept together
         // with the address the function had already set.
         t.onUpdate = [](ResourceData& d) {
           (void)d.Set("address", "moved");
           return base::Fail("boom");
         };
       },
       vantor::Flatmap{{"id", "i-1"}, {"name", "a"}, {"size", "6"}, {"address", "moved"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so hooks left by the previous row have to go before this one is
    // arranged.
    onCreate = onUpdate = onDelete = nullptr;
    c.arrange(*this);
    StateResult r = widget.Apply(c.state, c.diff, std::any());
    // The function's own error comes back from Apply, beside the state and not instead of it.
    EXPECT_THAT(r.Err, ErrorIs("boom"));
    if (c.want) {
      EXPECT_EQ(attributesOf(r), *c.want);
    } else {
      EXPECT_EQ(r.State, nullptr);
    }
  }
}

TEST_F(WidgetTest, WithoutUpdateAnUpdateFailsBesideTheGivenState) {
  widget.Update = nullptr;
  const InstanceState state = stored();
  StateResult r = widget.Apply(&state, changes({{"size", attr("5", "6")}}), std::any());
  EXPECT_THAT(r.Err, ErrorIs("doesn't support update"));
  // Size is still "5" here. No function ran, so the planned "6" is not taken over, unlike after an
  // Update that ran and failed.
  EXPECT_EQ(attributesOf(r), *state.Attributes);
  EXPECT_THAT(calls, IsEmpty());
}

TEST_F(WidgetTest, StatesRecordTheSchemaVersionAboveZero) {
  const InstanceState state = stored();
  // Version 0 counts as unversioned and leaves no record, while version 2 must be recorded by all
  // three operations.
  for (int version : {0, 2}) {
    SCOPED_TRACE(version);
    widget.SchemaVersion = version;
    const std::pair<std::string, StateResult> results[] = {
        {"apply", widget.Apply(nullptr, changes({{"name", attr("", "a")}}), std::any())},
        {"refresh", widget.Refresh(&state, std::any())},
        {"data read", widget.ReadDataApply(nullptr, std::any())},
    };
    for (const auto& [operation, r] : results) {
      SCOPED_TRACE(operation);
      ASSERT_NE(r.State, nullptr);
      const auto& meta = r.State->Meta;
      // Meta may be missing altogether or just lack the key; both count as not recorded.
      const bool recorded = meta && meta->contains(vantor::kSchemaVersionKey);
      EXPECT_EQ(recorded, version > 0);
      if (recorded) {
        // The version is stored as a string, not as a number. Only the pass with version 2 gets
        // here.
        EXPECT_EQ(meta->at(std::string(vantor::kSchemaVersionKey)), S("2"));
      }
    }
  }
}

TEST_F(WidgetTest, ApplyTakesTimeoutsFromTheDiffElseTheState) {
  // Timeouts travel in the meta as integer nanoseconds under the operation's name, nested below
  // the timeouts key: 30min is stored as 1800000000000.
  const auto timeoutsMeta = [](std::string_view key, std::chrono::nanoseconds d) {
    return vantor::Value::Map{
        {std::string(vantor::kTimeoutsKey), M({{std::string(key), I(d.count())}})}};
  };

  // The plan's timeouts reach Create and are kept in the new state.
  InstanceDiff create = changes({{"name", attr("", "a")}});
  create.Meta = timeoutsMeta("create", 30min);
  StateResult created = widget.Apply(nullptr, create, std::any());
  // The 30 minutes of the diff win over the 10 minutes declared on the widget.
  EXPECT_EQ(timeoutSeen, 30min);
  ASSERT_NE(created.State, nullptr);
  EXPECT_EQ(created.State->Meta, timeoutsMeta("create", 30min));

  // A diff without them falls back to the state's.
  InstanceState state = stored();
  state.Meta = timeoutsMeta("update", 1min);
  (void)widget.Apply(&state, changes({{"size", attr("5", "6")}}), std::any());
  EXPECT_EQ(timeoutSeen, 1min);
  EXPECT_EQ(log.Take(), "");

  // With neither, the operation's default limit applies.
  (void)widget.Apply(nullptr, changes({{"name", attr("", "a")}}), std::any());
  // The 10 minutes declared on the widget are not used here. Diff is what writes the declared
  // limits into the plan's meta, and this diff was built by hand without any.
  EXPECT_EQ(timeoutSeen, 20min);
  EXPECT_THAT(log.Take(), HasSubstr("[DEBUG] No meta timeoutkey found in Apply()"));

  // Timeouts that do not decode are logged, never fatal.
  InstanceDiff broken = changes({{"name", attr("", "a")}});
  // A string stands where a map of durations is expected, so decoding fails.
  broken.Meta = vantor::Value::Map{{std::string(vantor::kTimeoutsKey), S("soon")}};
  EXPECT_THAT(widget.Apply(nullptr, broken, std::any()).Err, IsOk());
  EXPECT_THAT(log.Take(),
              HasSubstr("[ERR] Error decoding ResourceTimeout: Invalid timeouts in meta"));
}

TEST_F(WidgetTest, DiffCarriesTheConfiguredTimeouts) {
  const auto timeoutsOf = [](const InstanceDiff& d) {
    // Both the meta and the key must be present, as they are in any diff here that plans
    // something.
    return d.Meta->at(std::string(vantor::kTimeoutsKey));
  };
  // Durations are compared as nanosecond counts, the form in which the meta holds them.
  const int64_t minute = std::chrono::nanoseconds(1min).count();

  auto configured = widget.Diff(
      nullptr, Config(M({{"name", S("a")}, {"timeouts", M({{"create", S("30m")}})}})), std::any());
  ASSERT_THAT(configured, IsOk());
  // The configured "30m" replaces the declared 10 minutes for create, while delete, which the
  // block does not mention, keeps its declared 5.
  EXPECT_EQ(timeoutsOf(**configured), M({{"create", I(30 * minute)}, {"delete", I(5 * minute)}}));

  // A block that is not known yet keeps the declared defaults.
  auto unknown =
      widget.Diff(nullptr, Config(M({{"name", S("a")}, {"timeouts", Unknown()}})), std::any());
  ASSERT_THAT(unknown, IsOk());
  EXPECT_EQ(timeoutsOf(**unknown), M({{"create", I(10 * minute)}, {"delete", I(5 * minute)}}));

  EXPECT_THAT(
      widget.Diff(nullptr, Config(M({{"name", S("a")}, {"timeouts", M({{"update", S("1m")}})}})),
                  std::any()),
      ErrorIs("[ERR] Error decoding timeout: Timeout Key (update) is not supported"));

  const InstanceState state = stored();
  auto none = widget.Diff(&state, Config(M({{"name", S("a")}, {"size", I(5)}})), std::any());
  ASSERT_THAT(none, IsOk());
  // No difference gives a successful result holding a null pointer, so a caller has to check the
  // pointer as well as the status.
  EXPECT_EQ(*none, nullptr);
  EXPECT_THAT(log.Take(), HasSubstr("[DEBUG] Instance Diff is nil in Diff()"));
}

TEST_F(WidgetTest, SimpleDiffIsNeverNullAndLeavesReplacementToTheHost) {
  const InstanceState state = stored();
  auto none = widget.simpleDiff(&state, Config(M({{"name", S("a")}, {"size", I(5)}})), std::any());
  ASSERT_THAT(none, IsOk());
  // The same input makes Diff return null; simpleDiff gives an empty diff, which can be
  // dereferenced without a check.
  ASSERT_NE(*none, nullptr);
  EXPECT_TRUE((*none)->Attributes.empty());
  // The widget declares timeouts, yet they are not written into this plan.
  EXPECT_FALSE((*none)->Meta.has_value());

  // Only the changed attribute is planned, with its prior value; the full plan would make it a
  // new instance with every attribute.
  const auto config = Config(M({{"name", S("b")}, {"size", I(5)}}));
  auto simple = widget.simpleDiff(&state, config, std::any());
  ASSERT_THAT(simple, IsOk());
  // The mark comes from ForceNew on the schema's name. It is only reported here; the plan is not
  // turned into that of a new instance.
  EXPECT_EQ(attrsOf(**simple), (Attrs{{"name", {.Old = "a", .New = "b", .RequiresNew = true}}}));
  auto full = widget.Diff(&state, config, std::any());
  ASSERT_THAT(full, IsOk());
  // The full plan contains the computed address, which a new instance would get afresh, though the
  // configuration does not mention it.
  EXPECT_TRUE(attrsOf(**full).contains("address"));
}

TEST_F(WidgetTest, ValidateAddsTheDeprecationWarning) {
  widget.DeprecationMessage = "use gadget instead";
  // The required name is missing, so this also shows that the deprecation warning is given beside
  // errors.
  ValidateResult r = widget.Validate(Config(M({{"size", I(1)}})));
  EXPECT_THAT(r.Warnings, ElementsAre("use gadget instead"));
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_EQ(r.Errors[0].message(), R"("name": required field is not set)");
}

TEST_F(WidgetTest, ValidateConfigJudgesTheWholeConfigurationAfterItsAttributes) {
  std::vector<std::string> seen;
  // Runs even when the attribute checks have already found errors, so it cannot count on required
  // attributes being there.
  widget.ValidateConfig = [&](const vantor::ResourceConfig& config) {
    ValidateResult r;
    const auto size = config.Get("size");
    // A name that is missing altogether is not computed and so counts as known here; only an
    // unknown value makes IsComputed true.
    seen.push_back(config.IsComputed("name") ? "name unknown" : "name known");
    // Size may be absent or of another kind, so both are ruled out before its number is read. A
    // size of 5 passes the limit of 3 and is reported; 1 is not.
    if (size && size->IsInt() && size->int_value() > 3) {
      r.Warnings.push_back("a big widget");
      r.Errors.push_back(base::Error("size: too big for its name"));
    }
    return r;
  };
  ValidateResult r = widget.Validate(Config(M({{"size", I(5)}})));
  EXPECT_THAT(r.Warnings, ElementsAre("a big widget"));
  ASSERT_EQ(r.Errors.size(), 2u);
  // Attribute errors come first, and those of ValidateConfig are appended after them.
  EXPECT_EQ(r.Errors[0].message(), R"("name": required field is not set)");
  EXPECT_EQ(r.Errors[1].message(), "size: too big for its name");

  // An unknown name satisfies the requirement, since a value may still arrive.
  EXPECT_TRUE(widget.Validate(Config(M({{"name", Unknown()}, {"size", I(1)}}))).empty());
  EXPECT_THAT(seen, ElementsAre("name known", "name unknown"));
}

TEST_F(WidgetTest, RefreshOfWhatIsGone) {
  const InstanceState state = stored();
  // It has attributes but an empty ID, which Refresh treats like no state at all: nothing is read.
  const InstanceState noId = stateOf({{"name", "a"}}, "");
  EXPECT_EQ(widget.Refresh(nullptr, std::any()).State, nullptr);
  EXPECT_EQ(widget.Refresh(&noId, std::any()).State, nullptr);
  EXPECT_THAT(calls, IsEmpty());

  // Read clearing the ID.
  onRead = [](ResourceData& d) {
    // Clearing the ID is how Read reports that the instance no longer exists; it is not an error.
    d.SetId("");
    return base::Ok();
  };
  StateResult cleared = widget.Refresh(&state, std::any());
  EXPECT_THAT(cleared.Err, IsOk());
  EXPECT_EQ(cleared.State, nullptr);

  // Exists saying no: Read never runs.
  calls.clear();
  // onRead is still set from the step above, so the empty call list below proves that Read was
  // skipped, not just that it did nothing.
  widget.Exists = [](ResourceData&, const std::any&) -> base::Result<bool> { return false; };
  StateResult gone = widget.RefreshWithoutUpgrade(&state, std::any());
  EXPECT_THAT(gone.Err, IsOk());
  EXPECT_EQ(gone.State, nullptr);
  EXPECT_THAT(calls, IsEmpty());

  // Exists failing: the state stays as it was.
  widget.Exists = [](ResourceData&, const std::any&) -> base::Result<bool> {
    return base::Fail("unreachable");
  };
  // A failed check is not a "no": the error comes back together with the state, so the instance is
  // not forgotten.
  StateResult failed = widget.Refresh(&state, std::any());
  EXPECT_THAT(failed.Err, ErrorIs("unreachable"));
  EXPECT_EQ(attributesOf(failed), *state.Attributes);
}

TEST_F(WidgetTest, RefreshReadsWithTheStoredTimeouts) {
  InstanceState state = stored();
  state.Meta = vantor::Value::Map{{std::string(vantor::kTimeoutsKey),
                                   M({{"read", I(std::chrono::nanoseconds(2min).count())}})}};
  onRead = [](ResourceData& d) { return d.Set("address", "10.0.0.7"); };
  StateResult r = widget.RefreshWithoutUpgrade(&state, std::any());
  EXPECT_THAT(r.Err, IsOk());
  // The widget declares no read timeout, so the 2 minutes can only have come from the state's
  // meta.
  EXPECT_EQ(timeoutSeen, 2min);
  EXPECT_EQ(attributesOf(r).at("address"), "10.0.0.7");
  EXPECT_THAT(calls, ElementsAre("read i-1 name=a"));
}

TEST_F(WidgetTest, CheckSchemaVersionReadsTheRecordedVersion) {
  // The version falls back to 0 when nothing usable is recorded: no entry, text that is not a
  // number, a value that is not a string, or one too large for an int. The first result says
  // whether the state needs the flat migration, so it is false once an upgrader covers the
  // recorded version: 1 with upgraders {1, 2} does not need it, 0 does.
  const struct {
    std::string_view name;
    // nullopt leaves the state without any meta.
    std::optional<vantor::Value> recorded;
    int schemaVersion;
    std::vector<int> upgraders;
    bool needs;
    int version;
  } kCases[] = {
      {"nothing recorded", std::nullopt, 1, {}, true, 0},
      {"the current version", S("1"), 1, {}, false, 1},
      {"an older one", S("1"), 3, {}, true, 1},
      {"not a number", S("one"), 1, {}, true, 0},
      {"not a string", I(1), 1, {}, true, 0},
      {"beyond any int", S("99999999999"), 1, {}, true, 0},
      {"handled by an upgrader", S("1"), 3, {1, 2}, false, 1},
      {"below the first upgrader", S("0"), 3, {1, 2}, true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    widget.SchemaVersion = c.schemaVersion;
    // Upgraders from the previous row would otherwise change the answer for this one.
    widget.StateUpgraders.clear();
    // Only the version numbers matter to the check; no upgrade is run.
    for (int v : c.upgraders) widget.StateUpgraders.push_back({.Version = v});
    InstanceState state = stored();
    if (c.recorded)
      state.Meta = vantor::Value::Map{{std::string(vantor::kSchemaVersionKey), *c.recorded}};
    EXPECT_EQ(widget.checkSchemaVersion(state), std::make_pair(c.needs, c.version));
  }
}

TEST_F(WidgetTest, RefreshMigratesOldFlatStates) {
  widget.SchemaVersion = 1;
  std::vector<int> migratedFrom;
  widget.MigrateState = [&](int version, InstanceState state,
                            const std::any&) -> base::Result<InstanceState> {
    migratedFrom.push_back(version);
    (*state.Attributes)["name"] = (*state.Attributes)["title"];
    // The migration works on its own copy of the state, so `old` stays as it was and can be
    // refreshed again below.
    state.Attributes->erase("title");
    return state;
  };
  const InstanceState old = stateOf({{"id", "i-1"}, {"title", "old"}});

  StateResult r = widget.Refresh(&old, std::any());
  EXPECT_THAT(r.Err, IsOk());
  // The old state records no version, which counts as 0.
  EXPECT_THAT(migratedFrom, ElementsAre(0));
  EXPECT_THAT(calls, ElementsAre("read i-1 name=old"));
  ASSERT_NE(r.State, nullptr);
  ASSERT_TRUE(r.State->Meta.has_value());
  // The new version is recorded after the migration, so another refresh of this state would find
  // it current.
  EXPECT_EQ(r.State->Meta->at(std::string(vantor::kSchemaVersionKey)), S("1"));

  // Without the upgrade, Read sees the state as it is.
  calls.clear();
  (void)widget.RefreshWithoutUpgrade(&old, std::any());
  EXPECT_THAT(migratedFrom, ElementsAre(0));
  // The schema does not know "title", so without the migration the name reads as empty.
  EXPECT_THAT(calls, ElementsAre("read i-1 name="));

  // A failed migration leaves the state as it was.
  widget.MigrateState = [](int, InstanceState, const std::any&) -> base::Result<InstanceState> {
    return base::Fail("cannot migrate");
  };
  StateResult failed = widget.Refresh(&old, std::any());
  EXPECT_THAT(failed.Err, ErrorIs("cannot migrate"));
  // The attributes are still those from before the migration, with "title" and no "name".
  EXPECT_EQ(attributesOf(failed), *old.Attributes);
}

TEST_F(WidgetTest, StateUpgradersChainFromTheRecordedVersion) {
  using values::DataType;
  // The upgraders below take versions 1 and 2, each producing the shape the next one expects, and
  // the last one reaches version 3.
  widget.SchemaVersion = 3;
  std::vector<std::string> steps;
  // Version 0 named the attribute "title"; version 1 renamed it; version 2 added "size" (JSON
  // numbers are floats).
  widget.MigrateState = [&](int version, InstanceState state,
                            const std::any&) -> base::Result<InstanceState> {
    // Only a state recorded below the first upgrader's version gets here; its result is the input
    // of upgrader 1.
    steps.push_back(base::Sprintf("migrate %d", version));
    (*state.Attributes)["title"] = "from-flat";
    return state;
  };
  // Each Type describes the attributes as stored at that version, before its Upgrade runs: version
  // 1 still has "title", while version 2 already has "name".
  widget.StateUpgraders = {
      {.Version = 1,
       .Type = DataType::Object({{"id", DataType::String()}, {"title", DataType::String()}}),
       .Upgrade = [&](shims::JSONMap m, const std::any&) -> base::Result<shims::JSONMap> {
         steps.push_back("upgrade 1");
         m["name"] = m["title"];
         m.erase("title");
         return m;
       }},
      {.Version = 2,
       .Type = DataType::Object({{"id", DataType::String()}, {"name", DataType::String()}}),
       .Upgrade = [&](shims::JSONMap m, const std::any&) -> base::Result<shims::JSONMap> {
         steps.push_back("upgrade 2");
         // The float 3 ends up as "3" in the flat attributes, without a decimal part.
         m["size"] = F(3);
         return m;
       }},
  };

  // With version 1 recorded, the chain starts at the first upgrader and MigrateState is not
  // called.
  const InstanceState v1 = [] {
    InstanceState s = stateOf({{"id", "i-1"}, {"title", "kept"}});
    s.Meta = vantor::Value::Map{{std::string(vantor::kSchemaVersionKey), S("1")}};
    return s;
  }();
  StateResult r = widget.Refresh(&v1, std::any());
  EXPECT_THAT(r.Err, IsOk());
  EXPECT_THAT(steps, ElementsAre("upgrade 1", "upgrade 2"));
  EXPECT_THAT(calls, ElementsAre("read i-1 name=kept"));
  EXPECT_EQ(attributesOf(r), (vantor::Flatmap{{"id", "i-1"}, {"name", "kept"}, {"size", "3"}}));

  // A state older than the first upgrader is migrated to it first.
  steps.clear();
  // It has no title of its own. MigrateState supplies "from-flat", and upgrader 1 then moves it to
  // "name".
  const InstanceState v0 = stateOf({{"id", "i-1"}});
  // Called directly, so no Read follows and only the upgrade's own result is seen.
  StateResult fromFlat = widget.upgradeState(v0, std::any());
  EXPECT_THAT(fromFlat.Err, IsOk());
  EXPECT_THAT(steps, ElementsAre("migrate 0", "upgrade 1", "upgrade 2"));
  ASSERT_NE(fromFlat.State, nullptr);
  EXPECT_EQ(fromFlat.State->Attributes->at("name"), "from-flat");
  // The upgrade itself records no version; that happens in Refresh.
  EXPECT_FALSE(fromFlat.State->Meta.has_value());

  // A failing upgrader leaves no state.
  widget.StateUpgraders[1].Upgrade = [](shims::JSONMap,
                                        const std::any&) -> base::Result<shims::JSONMap> {
    return base::Fail("cannot upgrade");
  };
  StateResult failed = widget.Refresh(&v1, std::any());
  EXPECT_THAT(failed.Err, ErrorIs("cannot upgrade"));
  // This differs from a failing MigrateState, after which Refresh still returns the state it was
  // given.
  EXPECT_EQ(failed.State, nullptr);
}

TEST_F(WidgetTest, DataSourcesWithoutIdGetAPlaceholder) {
  // Sets an attribute but no ID. For a managed instance that would mean no state, but a data
  // source must still deliver what it read.
  onRead = [](ResourceData& d) { return d.Set("address", "10.0.0.3"); };
  StateResult r = widget.ReadDataApply(nullptr, std::any());
  EXPECT_THAT(r.Err, IsOk());
  ASSERT_NE(r.State, nullptr);
  EXPECT_EQ(r.State->ID, "-");
  // The placeholder appears both as the state's ID and as its "id" attribute.
  EXPECT_EQ(attributesOf(r), (vantor::Flatmap{{"id", "-"}, {"address", "10.0.0.3"}}));

  onRead = [](ResourceData& d) {
    // An ID that Read sets itself is kept, and no placeholder is used.
    d.SetId("ds-1");
    return base::Ok();
  };
  StateResult withId = widget.ReadDataApply(nullptr, std::any());
  ASSERT_NE(withId.State, nullptr);
  EXPECT_EQ(withId.State->ID, "ds-1");
}

TEST_F(WidgetTest, DataCarriesTimeoutsAndVersion) {
  widget.SchemaVersion = 4;
  std::unique_ptr<ResourceData> d = widget.Data(nullptr);
  // Data takes the declared timeouts straight from the widget, with no diff or state to carry
  // them.
  EXPECT_EQ(d->Timeout("create"), 10min);
  // Elsewhere in these tests an instance without an ID ends with no state, so an ID is set before
  // the result of State() is dereferenced.
  d->SetId("i-9");
  EXPECT_EQ(d->State()->Meta->at(std::string(vantor::kSchemaVersionKey)), S("4"));
}

TEST(ResourceTest, ShimmedStatesCarryTheFrameworksSetCodes) {
  using values::DataType;
  using values::DataValue;
  Resource r;
  Schema tags = CollectionOf(TypeSet, ElemOf(TypeString));
  // Gives "x" the code 7 and any other string 9. Such fixed codes make the flattened keys
  // predictable and show that the schema's own function was used to compute them.
  tags.Set = [](const vantor::Value& v) -> int64_t { return v.string_value() == "x" ? 7 : 9; };
  r.Schema = {{"tags", tags}};

  const DataValue value = DataValue::Object(
      {{"id", DataValue::String("i-1")},
       {"tags", DataValue::Set({DataValue::String("x"), DataValue::String("y")})}});
  const InstanceState state = r.ShimInstanceStateFromValue(value);
  EXPECT_EQ(state.ID, "i-1");
  // Set elements are keyed by their code instead of by position: "x" lands at tags.7 and "y" at
  // tags.9, with the count in "tags.#".
  EXPECT_EQ(*state.Attributes,
            (vantor::Flatmap{{"id", "i-1"}, {"tags.#", "2"}, {"tags.7", "x"}, {"tags.9", "y"}}));
  EXPECT_FALSE(state.Meta.has_value());

  const InstanceState none =
      r.ShimInstanceStateFromValue(DataValue::Null(r.CoreConfigSchema().ImpliedType()));
  EXPECT_EQ(none.ID, "");
  // A null object leaves the attributes unset, which is not the same as an empty map.
  EXPECT_FALSE(none.Attributes.has_value());
}

// A schema of strings alone is rebuilt without a ResourceData; the state must be the one that a
// ResourceData over the flattened value gives.
TEST(ResourceTest, ShimmedStatesOfStringsAreWhatAResourceDataRebuilds) {
  using values::DataType;
  using values::DataValue;
  Resource r;
  // Both attributes must stay strings; adding another type would take the schema off the path this
  // test is about.
  r.Schema = {{"name", RequiredOf(TypeString)}, {"note", Of(TypeString)}};
  const DataValue unknown = DataValue::Unknown(DataType::String());
  const DataValue none = DataValue::Null(DataType::String());
  const struct {
    std::string_view name;
    DataValue value;
  } kCases[] = {
      {"every attribute, one undeclared", DataValue::Object({{"id", DataValue::String("i-1")},
                                                             {"name", DataValue::String("www")},
                                                             {"note", DataValue::String("")},
                                                             {"stray", DataValue::String("x")}})},
      {"a null and an unknown attribute",
       DataValue::Object({{"id", DataValue::String("i-2")}, {"name", unknown}, {"note", none}})},
      {"an empty identifier",
       DataValue::Object({{"id", DataValue::String("")}, {"name", DataValue::String("www")}})},
      {"no identifier", DataValue::Object({{"name", DataValue::String("www")}})},
      {"a null object", DataValue::Null(DataType::Object({{"id", DataType::String()}}))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The expected state is built the long way: flatten the value, wrap it in a ResourceData and
    // ask that for its state.
    InstanceState flat;
    flat.Attributes = shims::FlatmapValueFromDataValue(c.value);
    // The ID is a field beside the attributes, so it is copied over when the flattened value has
    // one; otherwise it stays empty.
    if (flat.Attributes && flat.Attributes->contains("id")) flat.ID = flat.Attributes->at("id");
    const std::unique_ptr<InstanceState> rebuilt = Data(r.Schema, &flat, nullptr)->State();

    const InstanceState shimmed = r.ShimInstanceStateFromValue(c.value);
    // The long way may yield no state at all, while the shim returns one by value. An empty ID and
    // unset attributes are then its equivalent.
    EXPECT_EQ(shimmed.ID, rebuilt ? rebuilt->ID : "");
    EXPECT_EQ(shimmed.Attributes, rebuilt ? rebuilt->Attributes : std::nullopt);
    EXPECT_FALSE(shimmed.Meta.has_value());
  }
}

}  // namespace
}  // namespace helper::schema
