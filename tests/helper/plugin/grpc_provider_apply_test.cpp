// The provider service's apply of planned changes, import and data source read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "adapter_fixture.h"
#include "helper/plugin/private_data.h"

namespace helper::plugin::testprov {
namespace {

using ::testing::IsEmpty;
using values::DataValue;

// Drives the service as a host does: what a plan answers, state and private data, is handed on to
// the apply. The tests can then look both at the answer and at the remote end.
class ApplyTest : public AdapterTest {
 protected:
  values::DataType note() const { return ResourceType("ex_note"); }

  // The plan of `proposed` from `prior` and its apply, however they end.
  vnplugin5::ApplyResourceChange::Response PlanThenApply(const DataValue& prior,
                                                         std::string_view proposed,
                                                         std::string_view prior_private = "") {
    // An empty text stands for a destroy: the proposed state is then a null of the note type, not
    // an empty note.
    const DataValue value = proposed.empty() ? Null(note()) : Note(proposed);
    const auto plan = Plan("ex_note", prior, value, prior_private);
    // A finding here fails the test but does not end it, so the apply still runs and its answer
    // can be looked at too.
    EXPECT_THAT(DiagnosticsOf(plan), IsEmpty());
    // The planned state is decoded and encoded again on its way, while the planned private data is
    // passed on as it came.
    return Apply("ex_note", prior, Decoded(plan.planned_state(), note()), plan.planned_private());
  }
  // Creates a note through the service and returns its state and private data, the starting point
  // for an update or destroy. The first note made in a test gets the identifier "n-1", the next
  // one "n-2", and the tests rely on this numbering.
  std::pair<DataValue, std::string> Existing(std::string_view config) {
    const auto applied = PlanAndApply(Null(note()), Note(config));
    return {Decoded(applied.new_state(), note()), applied.private_()};
  }
  // Asks the remote end itself, so that a test can tell what really happened to the note from what
  // the service answered.
  bool RemoteHas(const std::string& id) {
    const base::MutexLock lock(remote_.mu);
    return remote_.notes.contains(id);
  }
};

TEST_F(ApplyTest, ACreateRunsWithTheConfiguredValuesAndNoPlanningFunctions) {
  const auto plan = Plan("ex_note", Null(note()), Note(R"({"title":"t","checksum":"abc"})"));
  // The counters are read after the plan, so whatever planning ran is already in them and a
  // difference later can only come from the apply.
  const int state_funcs = remote_.state_funcs;
  const int custom_diffs = remote_.custom_diffs;
  const auto applied =
      Apply("ex_note", Null(note()), Decoded(plan.planned_state(), note()), plan.planned_private());

  EXPECT_THAT(DiagnosticsOf(applied), IsEmpty());
  // The state holds "sum:abc", the planned form of the checksum, although the configuration said
  // "abc".
  EXPECT_EQ(Decoded(applied.new_state(), note()),
            Note(R"({"id":"n-1","title":"t","size":0,"checksum":"sum:abc"})"));
  EXPECT_TRUE(applied.legacy_type_system());
  // The configuration names no timeouts, yet the private data carries a create and an update
  // entry. The whole map is compared, so any further key would fail the test. The numbers are
  // compared as floats.
  EXPECT_EQ(
      *DecodePrivateData(applied.private_()),
      (vantor::Value::Map{{std::string(vantor::kTimeoutsKey),
                           vantor::Value::FromMap({{"create", vantor::Value::Float(600e9)},
                                                   {"update", vantor::Value::Float(300e9)}})}}));
  // The create saw what was configured, not what the state function made of it, and the diff
  // rebuilt for the apply ran neither the state function nor the custom diff.
  {
    const base::MutexLock lock(remote_.mu);
    EXPECT_EQ(remote_.seen_checksum, "abc");
  }
  EXPECT_EQ(remote_.state_funcs, state_funcs);
  EXPECT_EQ(remote_.custom_diffs, custom_diffs);
}

TEST_F(ApplyTest, AnUpdateChangesTheInstanceInPlace) {
  const auto [state, private_data] = Existing(R"({"title":"t","body":"old"})");
  // The proposed state repeats the identifier and the size of the prior state, as a host does for
  // values the configuration does not set. Both bodies, "old" and "new", have three characters, so
  // 3 holds before and after.
  const auto applied =
      PlanThenApply(state, R"({"id":"n-1","title":"t","body":"new","size":3})", private_data);
  EXPECT_THAT(DiagnosticsOf(applied), IsEmpty());
  EXPECT_EQ(Decoded(applied.new_state(), note()),
            Note(R"({"id":"n-1","title":"t","body":"new","size":3})"));
  const base::MutexLock lock(remote_.mu);
  // Finding the new body under the old identifier shows that the note was updated and not
  // replaced.
  EXPECT_EQ(remote_.notes.at("n-1").body, "new");
}

TEST_F(ApplyTest, ADestroyAnswersNullAndNothingElse) {
  const auto [state, private_data] = Existing(R"({"title":"t"})");
  const auto applied = PlanThenApply(state, "", private_data);
  EXPECT_THAT(DiagnosticsOf(applied), IsEmpty());
  EXPECT_EQ(Decoded(applied.new_state(), note()), Null(note()));
  // An answered destroy leaves the flag unset and the private data empty. The failed destroy in
  // the next test sets the flag and returns the private data, because there an instance remains.
  EXPECT_FALSE(applied.legacy_type_system());
  EXPECT_EQ(applied.private_(), "");
  EXPECT_FALSE(RemoteHas("n-1"));
}

// A destroy that fails leaves the object at the remote end: the host must keep its record of it.
TEST_F(ApplyTest, AFailedDestroyKeepsTheInstance) {
  const auto [state, private_data] = Existing(R"({"title":"t","body":"b"})");
  remote_.fail_delete = true;
  const auto applied = PlanThenApply(state, "", private_data);
  EXPECT_EQ(DiagnosticsOf(applied), (::plugin::convert::Diagnostics{Error("delete refused")}));
  // The answer is the complete prior state. A null here would tell the host that the note is gone.
  EXPECT_EQ(Decoded(applied.new_state(), note()), state);
  // The private data has to survive as well, since the next plan of this note takes it as input.
  EXPECT_EQ(applied.private_(), private_data);
  EXPECT_TRUE(applied.legacy_type_system());
  EXPECT_TRUE(RemoteHas("n-1"));
}

TEST_F(ApplyTest, FailedFunctionsAnswerWhatTheyLeft) {
  const auto [state, private_data] = Existing(R"({"title":"t","body":"b"})");
  {
    SCOPED_TRACE("an update that failed half-way");
    // All blocks share one remote, so each failure flag is set for a single plan and apply and
    // cleared directly after it.
    remote_.fail_update_half_way = true;
    const auto applied =
        PlanThenApply(state, R"({"id":"n-1","title":"t","body":"new","size":1})", private_data);
    remote_.fail_update_half_way = false;
    EXPECT_EQ(DiagnosticsOf(applied),
              (::plugin::convert::Diagnostics{Error("update failed half-way")}));
    // The answer holds what the function had written when it failed: the body is already
    // "half-updated", while the size is still the 1 that belonged to the body "b".
    EXPECT_EQ(Decoded(applied.new_state(), note()),
              Note(R"({"id":"n-1","title":"t","body":"half-updated","size":1})"));
    EXPECT_NE(applied.private_(), "");
  }
  {
    SCOPED_TRACE("a create that failed before there was an identifier");
    remote_.fail_create_without_id = true;
    const auto applied = PlanThenApply(Null(note()), R"({"title":"u"})");
    remote_.fail_create_without_id = false;
    EXPECT_EQ(DiagnosticsOf(applied), (::plugin::convert::Diagnostics{Error("create refused")}));
    // Without an identifier there is no instance to record, so the state stays null despite the
    // planned title.
    EXPECT_EQ(Decoded(applied.new_state(), note()), Null(note()));
  }
  {
    SCOPED_TRACE("a create that failed after it had an identifier");
    remote_.fail_create_with_id = true;
    const auto applied = PlanThenApply(Null(note()), R"({"title":"v"})");
    remote_.fail_create_with_id = false;
    EXPECT_EQ(DiagnosticsOf(applied), (::plugin::convert::Diagnostics{Error("create half done")}));
    // With an identifier the instance is kept although the create reported an error, so the host
    // can still find it. It is "n-2" because the first note took "n-1" and the refused create used
    // up no number.
    EXPECT_EQ(Decoded(applied.new_state(), note()), Note(R"({"id":"n-2","title":"v","size":0})"));
  }
}

TEST_F(ApplyTest, PrivateDataFromPlanningIsOptionalButMustBeAnObject) {
  // This planned state is written by hand and has a null id, where the other tests take theirs
  // from a plan.
  const DataValue planned = Note(R"({"id":null,"title":"t"})");
  // Empty private data counts as none given. It is not parsed as JSON, which would fail on an
  // empty text.
  const auto without = Apply("ex_note", Null(note()), planned, "");
  EXPECT_THAT(DiagnosticsOf(without), IsEmpty());
  EXPECT_EQ(Decoded(without.new_state(), note()), Note(R"({"id":"n-1","title":"t","size":0})"));

  const auto [state, private_data] = Existing(R"({"title":"u"})");
  // The text is valid JSON and so is the outer object, but the member holds an array. The note is
  // "n-2" because the apply above already created "n-1".
  const auto bad = Apply("ex_note", state, Note(R"({"id":"n-2","title":"u","body":"x"})"),
                         R"({"_new_extra_shim":[]})");
  EXPECT_EQ(DiagnosticsOf(bad), (::plugin::convert::Diagnostics{Error(
                                    "\"_new_extra_shim\" in private data is not a JSON object")}));
  // The prior state comes back and not the planned one with body "x". The encoded bytes are
  // compared, so the encoding has to match as well.
  EXPECT_EQ(bad.new_state().msgpack(), Encoded(state, note()).msgpack());
}

TEST_F(AdapterTest, ImportAnswersEveryObjectWithItsOwnType) {
  // The call itself ends with an OK status even for a refused import; the refusal is found in the
  // diagnostics.
  const auto import = [&](std::string_view id) {
    vnplugin5::ImportResourceState::Request request;
    request.set_type_name("ex_note");
    request.set_id(std::string(id));
    vnplugin5::ImportResourceState::Response response;
    EXPECT_TRUE(server_.ImportResourceState(nullptr, &request, &response).ok());
    return response;
  };

  const auto pair = import("pair:7");
  EXPECT_THAT(DiagnosticsOf(pair), IsEmpty());
  // Ends the test on a wrong count, because the lines below index both objects.
  ASSERT_EQ(pair.imported_resources_size(), 2);
  EXPECT_EQ(pair.imported_resources(0).type_name(), "ex_note");
  EXPECT_EQ(Decoded(pair.imported_resources(0).state(), ResourceType("ex_note")),
            Note(R"({"id":"pair:7","title":"paired","timeouts":{}})"));
  EXPECT_EQ(pair.imported_resources(1).type_name(), "ex_label");
  // One import may answer objects of several types, so each state has to be decoded with the type
  // named beside it. Decoding the label as a note would fail on its attributes.
  EXPECT_EQ(Decoded(pair.imported_resources(1).state(), ResourceType("ex_label")),
            Value(R"({"id":"l-7","text":"label of pair:7"})", ResourceType("ex_label")));
  EXPECT_TRUE(DecodePrivateData(pair.imported_resources(0).private_()).has_value());

  const auto refused = import("refused");
  EXPECT_EQ(DiagnosticsOf(refused),
            (::plugin::convert::Diagnostics{Error("no such note: refused")}));
  // A refused import answers no object at all, not one with a null state.
  EXPECT_EQ(refused.imported_resources_size(), 0);
}

TEST_F(AdapterTest, ReadDataSourceReadsAndKeepsTheConfiguredTimeouts) {
  const values::DataType lookup = DataSourceType("ex_lookup");
  const auto read = [&](std::string_view config) {
    vnplugin5::ReadDataSource::Request request;
    request.set_type_name("ex_lookup");
    *request.mutable_config() = Encoded(Value(config, lookup), lookup);
    vnplugin5::ReadDataSource::Response response;
    EXPECT_TRUE(server_.ReadDataSource(nullptr, &request, &response).ok());
    return response;
  };

  const auto found = read(R"({"query":"q","timeouts":{"read":"2m"}})");
  EXPECT_THAT(DiagnosticsOf(found), IsEmpty());
  // The timeouts block of the configuration reappears in the state next to the result of the
  // lookup.
  EXPECT_EQ(Decoded(found.state(), lookup),
            Value(R"({"id":"-","query":"q","result":"found:q","timeouts":{"read":"2m"}})", lookup));

  const auto failed = read(R"({"query":"fail"})");
  EXPECT_EQ(DiagnosticsOf(failed), (::plugin::convert::Diagnostics{Error("lookup failed")}));
  // A failed read leaves the state unset. There is no earlier state to fall back on, as there is
  // for an apply.
  EXPECT_FALSE(failed.has_state());

  // Taken after the two reads above, so the unchanged count below shows that the null element was
  // reported before the lookup function could run.
  const int lookups = remote_.lookups;
  const auto nulls = read(R"({"query":"q","tags":[null]})");
  EXPECT_EQ(
      DiagnosticsOf(nulls),
      (::plugin::convert::Diagnostics{NullInList(values::ValuePath().Attribute("tags").Index(0))}));
  EXPECT_EQ(remote_.lookups, lookups);
}

}  // namespace
}  // namespace helper::plugin::testprov
