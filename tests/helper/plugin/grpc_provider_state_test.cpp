// The provider service's upgrade of stored states and refresh of instances.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "adapter_fixture.h"
#include "log_capture.h"

namespace helper::plugin::testprov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds stored states in the two forms a host may send, JSON text or a flat map of strings, and
// sends them through the upgrade call.
class UpgradeTest : public AdapterTest {
 protected:
  // The version is the one the state was stored with, not the one of the current schema. The
  // status is checked here, so the tests need only look at the answer.
  vnplugin5::UpgradeResourceState::Response Upgrade(std::string_view type, int64_t version,
                                                    vnplugin5::RawState raw) {
    vnplugin5::UpgradeResourceState::Request request;
    request.set_type_name(std::string(type));
    request.set_version(version);
    *request.mutable_raw_state() = std::move(raw);
    vnplugin5::UpgradeResourceState::Response response;
    EXPECT_TRUE(server_.UpgradeResourceState(nullptr, &request, &response).ok());
    return response;
  }
  static vnplugin5::RawState JSON(std::string_view json) {
    vnplugin5::RawState raw;
    raw.set_json(std::string(json));
    return raw;
  }
  // Each key is a path, and counts are entries of their own: "tags.#" gives the length of a list
  // and "labels.%" the size of a map.
  static vnplugin5::RawState Flat(std::map<std::string, std::string> entries) {
    vnplugin5::RawState raw;
    raw.mutable_flatmap()->insert(entries.begin(), entries.end());
    return raw;
  }
};

TEST_F(UpgradeTest, StoredStatesComeBackInTheCurrentSchema) {
  const struct {
    std::string_view name;
    std::string_view type;
    int64_t version;
    vnplugin5::RawState raw;
    std::string_view upgraded;
    // The versions whose upgraders should run, in order. For ex_label, upgrader 0 turns words into
    // text and upgrader 1 appends "!". So {"words":"hi"} at version 0 becomes text "hi" and then
    // "hi!", while a state at version 1 needs the second step only.
    std::vector<int> upgrades;
  } kCases[] = {
      {"JSON of the current version",
       "ex_note",
       0,
       JSON(R"({"id":"n-1","title":"t","size":2,"labels":{"k":"v"},"tags":["a"]})"),
       R"({"id":"n-1","title":"t","size":2,"labels":{"k":"v"},"tags":["a"]})",
       {}},
      {"a flat map of the current version",
       "ex_note",
       0,
       Flat({{"id", "n-1"},
             {"title", "t"},
             {"size", "2"},
             {"labels.%", "1"},
             {"labels.k", "v"},
             {"tags.#", "1"},
             {"tags.0", "a"}}),
       // A flat map cannot tell a null block from an empty one.
       R"({"id":"n-1","title":"t","size":2,"labels":{"k":"v"},"tags":["a"],"timeouts":{}})",
       {}},
      {"JSON of version 0 runs both upgraders, in order",
       "ex_label",
       0,
       JSON(R"({"id":"l-1","words":"hi"})"),
       R"({"id":"l-1","text":"hi!"})",
       {0, 1}},
      {"JSON of version 1 runs the last one",
       "ex_label",
       1,
       JSON(R"({"id":"l-1","text":"hi"})"),
       R"({"id":"l-1","text":"hi!"})",
       {1}},
      {"a flat map of version 0 is read as version 0, then upgraded",
       "ex_label",
       0,
       Flat({{"id", "l-1"}, {"words", "hi"}}),
       R"({"id":"l-1","text":"hi!"})",
       {0, 1}},
      {"a flat map older than the schema is migrated",
       "ex_legacy",
       0,
       Flat({{"id", "old"}, {"words", "w"}}),
       R"({"id":"migrated-old","text":"w"})",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      // The record of upgraders grows from case to case and has to be emptied first. The scope
      // ends before the call, so the lock is not held while provider code runs.
      const base::MutexLock lock(remote_.mu);
      remote_.upgrades.clear();
    }
    const auto response = Upgrade(c.type, c.version, c.raw);
    EXPECT_THAT(DiagnosticsOf(response), IsEmpty());
    // Both sides are values of the current type, so attributes left out of the expected text have
    // to be null in the answer.
    EXPECT_EQ(Decoded(response.upgraded_state(), ResourceType(c.type)),
              Value(c.upgraded, ResourceType(c.type)));
    const base::MutexLock lock(remote_.mu);
    // An empty list matters as well: the states at the current version, and the migrated ex_legacy
    // state, must not pass through any upgrader.
    EXPECT_EQ(remote_.upgrades, c.upgrades);
  }
}

TEST_F(UpgradeTest, MembersTheSchemaNoLongerHasAreDroppedWithALogLine) {
  testvals::LogCapture log;
  // The note schema has no color, so decoding the state as it stands would fail. The member is
  // removed first, and the host gets no finding about it.
  const auto response = Upgrade("ex_note", 0, JSON(R"({"id":"n-1","title":"t","color":"red"})"));
  EXPECT_THAT(DiagnosticsOf(response), IsEmpty());
  EXPECT_EQ(Decoded(response.upgraded_state(), ResourceType("ex_note")),
            Note(R"({"id":"n-1","title":"t"})"));
  EXPECT_THAT(log.Lines(), Contains("[DEBUG] attribute \"color\" no longer present in schema"));
}

TEST_F(UpgradeTest, NothingToUpgradeAnswersNothing) {
  testvals::LogCapture log;
  // Neither JSON nor a flat map is set. This is not an error: the answer stays empty and the log
  // tells why.
  const auto response = Upgrade("ex_note", 0, vnplugin5::RawState());
  EXPECT_FALSE(response.has_upgraded_state());
  EXPECT_THAT(DiagnosticsOf(response), IsEmpty());
  // The whole log is compared, so the call must stop at this line and not go on to an upgrade.
  EXPECT_THAT(log.Lines(), ElementsAre("[DEBUG] no state provided to upgrade"));
}

TEST_F(UpgradeTest, StatesThatCannotBeUpgradedAreReported) {
  // The failures come from different stages: provider code (the upgrader and the migration), the
  // range check of the version, and the reading of the stored form. The version 1 << 40 is
  // 1099511627776, too large for 32 bits. It is shifted as an int64_t because the shift would
  // overflow an int.
  const struct {
    std::string_view name;
    std::string_view type;
    int64_t version;
    vnplugin5::RawState raw;
    std::string_view error;
  } kCases[] = {
      {"a failing upgrader", "ex_label", 1, JSON(R"({"id":"l-1"})"),
       "version 1 state without text"},
      {"a failing migration", "ex_legacy", -1, Flat({{"id", "old"}, {"words", "w"}}),
       "unexpected version -1"},
      {"a version no schema has", "ex_legacy", int64_t{1} << 40, Flat({{"id", "old"}}),
       "schema version 1099511627776 is out of range"},
      {"JSON that is no object", "ex_note", 0, JSON("[1]"),
       "the stored state is not a JSON object"},
      {"a flat map of the wrong shape", "ex_note", 0, Flat({{"tags.#", "two"}}),
       "invalid count value for \"tags.\" in state: strconv.Atoi: parsing \"two\": invalid "
       "syntax"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto response = Upgrade(c.type, c.version, c.raw);
    // Whatever stage failed, no partly upgraded state may be answered, since the host would store
    // it.
    EXPECT_FALSE(response.has_upgraded_state());
    EXPECT_EQ(DiagnosticsOf(response),
              (::plugin::convert::Diagnostics{Error(std::string(c.error))}));
  }
}

TEST_F(AdapterTest, ReadRefreshesTheInstanceAndKeepsThePrivateData) {
  const auto created = PlanAndApply(Null(ResourceType("ex_note")),
                                    Note(R"({"title":"t","body":"","timeouts":{"create":"1m"}})"));
  const values::DataValue current = Decoded(created.new_state(), ResourceType("ex_note"));
  {
    const base::MutexLock lock(remote_.mu);
    // Changes the note behind the provider's back, so the refreshed state can only get this text
    // by reading the remote end.
    remote_.notes.at("n-1").body = "changed at the remote end";
  }
  const auto read = Read("ex_note", current, created.private_());
  EXPECT_THAT(DiagnosticsOf(read), IsEmpty());
  EXPECT_EQ(read.private_(), created.private_());
  // The body is the remote one, while the timeouts block comes through from the current state. The
  // size stays 0 although the new body is longer.
  EXPECT_EQ(Decoded(read.new_state(), ResourceType("ex_note")),
            Note(R"({"id":"n-1","title":"t","body":"changed at the remote end","size":0,
                     "timeouts":{"create":"1m"}})"));
}

TEST_F(AdapterTest, ReadOfAnInstanceThatIsGoneAnswersNull) {
  // No note was created in this test, so "n-9" does not exist. That is no error: a null state
  // tells the host to drop the instance.
  const auto read = Read("ex_note", Note(R"({"id":"n-9","title":"t"})"), "{}");
  EXPECT_THAT(DiagnosticsOf(read), IsEmpty());
  EXPECT_EQ(Decoded(read.new_state(), ResourceType("ex_note")), Null(ResourceType("ex_note")));
  EXPECT_EQ(read.private_(), "{}");
}

TEST_F(AdapterTest, ReadFailuresLeaveNoStateAndThePrivateDataAsSent) {
  // A note with this title can be created, but reading it fails, so the test starts from a real
  // state.
  const auto created =
      PlanAndApply(Null(ResourceType("ex_note")), Note(R"({"title":"unreadable"})"));
  const values::DataValue current = Decoded(created.new_state(), ResourceType("ex_note"));

  const auto failed = Read("ex_note", current, created.private_());
  EXPECT_EQ(DiagnosticsOf(failed), (::plugin::convert::Diagnostics{Error("cannot read note n-1")}));
  // The state is unset here and not null. A null would say that the note is gone, while a failed
  // read says nothing about it.
  EXPECT_FALSE(failed.has_new_state());
  EXPECT_EQ(failed.private_(), created.private_());

  // An array is valid JSON but not the object that is needed. The note is still the unreadable
  // one, yet only the private data is reported, so it is decoded before the read function runs.
  const auto undecodable = Read("ex_note", current, "[]");
  EXPECT_EQ(DiagnosticsOf(undecodable),
            (::plugin::convert::Diagnostics{Error("private data is not a JSON object")}));
  EXPECT_FALSE(undecodable.has_new_state());
  // Even private data that could not be decoded goes back exactly as it was sent.
  EXPECT_EQ(undecodable.private_(), "[]");
}

}  // namespace
}  // namespace helper::plugin::testprov
