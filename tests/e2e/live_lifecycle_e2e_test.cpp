// The lifecycle test's live mode (live_lifecycle.h): at the real Dyn API when asked for, reported
// as skipped otherwise; and the same code against the emulator, where steps can be made to fail,
// to show that the clean-up runs and leaves the zone as it found it.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devhost/child_process.h"
#include "dyn-emulator/emulator.h"
#include "e2e/live_lifecycle.h"
#include "e2e/plugin_fixture.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Requests of `method` (any when empty) at `path` (any when empty) on `endpoint` answered 503,
// `times` times (without end when negative).
dyn_emulator::FaultBehaviour refused(dyn_emulator::Endpoint endpoint, std::string method,
                                     std::string path, int times) {
  dyn_emulator::FaultBehaviour fault;
  fault.match.endpoint = endpoint;
  fault.match.method = std::move(method);
  fault.match.path = std::move(path);
  fault.status = 503;
  fault.times = times;
  return fault;
}

constexpr std::string_view kLiveTest = "LiveLifecycleE2eTest.TakesARecordThroughItsLifeAtDyn";

TEST(LiveLifecycleE2eTest, TakesARecordThroughItsLifeAtDyn) {
  auto settings = LiveSettingsFrom(platform::ProcessEnvironment());
  if (!settings) {
    GTEST_SKIP() << settings.error().message();
  }
  const LiveRun run{.settings = *settings,
                    .environment = LiveConnectionEnvironment(platform::ProcessEnvironment()),
                    .prefix = RandomRecordPrefix()};
  const LiveOutcome outcome = RunLiveLifecycle(run);
  EXPECT_TRUE(outcome.lifecycle) << outcome.lifecycle.error().message();
  ASSERT_TRUE(outcome.removed.has_value())
      << "records named " << run.prefix << "-* may be left in " << settings->zone << ": "
      << outcome.removed.error().message();
  // A lifecycle that went through destroyed its records itself.
  if (outcome.lifecycle) {
    EXPECT_EQ(*outcome.removed, 0);
  }
}

TEST(LiveSettingsTest, TheLiveModeNeedsDynLiveAndAllFourVariables) {
  const std::map<std::string, std::string> kAll = {{"DYN_LIVE", "1"},
                                                   {"DYN_CUSTOMER_NAME", "acme"},
                                                   {"DYN_USERNAME", "alice"},
                                                   {"DYN_PASSWORD", "s3cret"},
                                                   {"DYN_TEST_ZONE", "test.example"}};
  const struct {
    std::string_view name;
    std::map<std::string, std::string> changed;  // an empty value unsets the variable
    std::string_view reason;                     // empty: the live mode is on
  } kCases[] = {
      {"everything set", {}, ""},
      {"DYN_LIVE unset", {{"DYN_LIVE", ""}}, "the live mode is off"},
      {"DYN_LIVE not 1", {{"DYN_LIVE", "true"}}, "the live mode is off"},
      {"no zone",
       {{"DYN_TEST_ZONE", ""}},
       "DYN_LIVE=1, but the live mode also needs [DYN_TEST_ZONE]"},
      {"no credentials",
       {{"DYN_CUSTOMER_NAME", ""}, {"DYN_PASSWORD", ""}},
       "also needs [DYN_CUSTOMER_NAME DYN_PASSWORD]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_vn::MapEnvironment env;
    std::map<std::string, std::string> vars = kAll;
    for (const auto& [name, value] : c.changed) vars[name] = value;
    for (const auto& [name, value] : vars) {
      if (!value.empty()) env.Set(name, value);
    }
    auto settings = LiveSettingsFrom(env);
    if (c.reason.empty()) {
      ASSERT_TRUE(settings.has_value()) << settings.error().message();
      EXPECT_EQ(settings->customer_name, "acme");
      EXPECT_EQ(settings->username, "alice");
      EXPECT_EQ(settings->password, "s3cret");
      EXPECT_EQ(settings->zone, "test.example");
    } else {
      ASSERT_FALSE(settings.has_value());
      EXPECT_THAT(settings.error().message(), HasSubstr(c.reason));
    }
  }
}

// The live test run on its own, by this test program, with an environment that lacks what it
// needs: gtest reports it as skipped, with the reason, and ctest counts that as not run.
TEST(LiveLifecycleE2eTest, WithoutTheLiveSettingsTheLiveTestIsReportedAsSkipped) {
  const struct {
    std::string_view name;
    std::vector<std::string> environment;
    std::string_view reason;
  } kCases[] = {
      {"no DYN_LIVE",
       {"DYN_CUSTOMER_NAME=acme", "DYN_USERNAME=alice", "DYN_PASSWORD=s3cret",
        "DYN_TEST_ZONE=test.example"},
       "the live mode is off"},
      {"no zone",
       {"DYN_LIVE=1", "DYN_CUSTOMER_NAME=acme", "DYN_USERNAME=alice", "DYN_PASSWORD=s3cret"},
       "also needs [DYN_TEST_ZONE]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto child = devhost::ChildProcess::Spawn(
        {"/proc/self/exe", {"--gtest_filter=" + std::string(kLiveTest)}, c.environment});
    ASSERT_TRUE(child.has_value()) << child.error().message();
    EXPECT_EQ((*child)->WaitForExit(kTimeout), devhost::ExitStatus::Code(0));
    ASSERT_TRUE((*child)->WaitForOutputClosed(kTimeout));
    const std::string out = (*child)->StandardOutput();
    EXPECT_THAT(out, HasSubstr(c.reason));
    EXPECT_THAT(out, HasSubstr("[  SKIPPED ] " + std::string(kLiveTest)));
    EXPECT_THAT(out, Not(HasSubstr("[       OK ]")));
  }
}

TEST(LiveLifecycleAtTheEmulatorTest, TheCleanUpLeavesTheZoneAsItWasWhereverTheLifecycleEnds) {
  constexpr std::string_view kZone = "live.example";
  const std::string prefix = RandomRecordPrefix();
  const std::string web = "live\\.example/" + prefix + "-web\\.live\\.example";
  // The renamed record's create carried out, but answered without the record's identifier.
  dyn_emulator::FaultBehaviour no_id =
      refused(dyn_emulator::Endpoint::kRecordCreate, "POST", "/REST/ARecord/" + web, 1);
  no_id.status = 200;
  no_id.body = R"({"status":"success","data":{},"msgs":[]})";
  no_id.carry_out = true;
  const struct {
    std::string_view name;
    std::vector<dyn_emulator::FaultBehaviour> faults;
    std::string_view failure;  // empty: the lifecycle goes through
    int removed;
  } kCases[] = {
      {"the whole lifecycle", {}, "", 0},
      {"the update refused: the record made is still at Dyn",
       {refused(dyn_emulator::Endpoint::kRecordUpdate, "", "", -1)},
       "Failed to update Dyn record: server responded with 503",
       1},
      {"the renamed record made, but the lookup of its identifier refused",
       {no_id, refused(dyn_emulator::Endpoint::kListing, "GET", "/REST/AllRecord/" + web, 1)},
       "Failed to find Dyn record id: server responded with 503",
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto emulator = dyn_emulator::Emulator::Start();
    ASSERT_TRUE(emulator.has_value()) << emulator.error().message();
    (*emulator)->AddUser("acme", "alice", "s3cret");
    (*emulator)->AddZone(std::string(kZone));
    for (const dyn_emulator::FaultBehaviour& fault : c.faults) {
      ASSERT_TRUE((*emulator)->AddFault(fault));
    }
    const LiveRun run{.settings = {.customer_name = "acme",
                                   .username = "alice",
                                   .password = "s3cret",
                                   .zone = std::string(kZone)},
                      .environment = {{"DYN_API_URL", (*emulator)->BaseURL()},
                                      {"DYN_API_CA_FILE", (*emulator)->CAFile()}},
                      .prefix = prefix,
                      .call_timeout = kTimeout};

    const LiveOutcome outcome = RunLiveLifecycle(run);
    if (c.failure.empty()) {
      EXPECT_TRUE(outcome.lifecycle) << outcome.lifecycle.error().message();
    } else {
      ASSERT_FALSE(outcome.lifecycle);
      EXPECT_THAT(outcome.lifecycle.error().message(), HasSubstr(c.failure));
      // The calls it quotes never show the password.
      EXPECT_THAT(outcome.lifecycle.error().message(), Not(HasSubstr("s3cret")));
    }
    ASSERT_TRUE(outcome.removed.has_value()) << outcome.removed.error().message();
    EXPECT_EQ(*outcome.removed, c.removed);
    EXPECT_THAT((*emulator)->Records(std::string(kZone)), IsEmpty());
  }
}

}  // namespace
}  // namespace e2e
