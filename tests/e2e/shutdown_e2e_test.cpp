// The plug-in ended while ten applies are in flight, one of them held in a Dyn request that
// stalls far beyond the test's time limit and the others waiting behind it, as a host ends it:
// with the controller's Shutdown alone, or with the provider's Stop first. Either way every
// apply gets its answer or sees the connection close, and the plug-in logs out of Dyn and exits
// with status 0 long before the stall would end.
#include <chrono>
#include <future>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/dyn_fixture.h"

namespace e2e {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr int kApplies = 10;

class ShutdownE2eTest : public DynE2eTest {
 protected:
  // Every record create stalls for longer than any wait of the test.
  void StallCreates() {
    dyn_emulator::FaultBehaviour stall;
    stall.match.endpoint = dyn_emulator::Endpoint::kRecordCreate;
    stall.kind = dyn_emulator::FaultKind::kStall;
    stall.stall = std::chrono::minutes(2);
    ASSERT_TRUE(emulator_->AddFault(stall).has_value());
  }

  // Starts the applies of kApplies creates, each planned first, and returns once the first of
  // them is held at Dyn.
  std::vector<std::future<base::Result<devhost::ApplyResourceChangeAnswer>>> StartApplies() {
    std::vector<std::future<base::Result<devhost::ApplyResourceChangeAnswer>>> applies;
    const Instance none{Null(), ""};
    for (int i = 0; i < kApplies; ++i) {
      const values::DataValue config = RecordConfig("r" + std::to_string(i), "A", "192.0.2.1");
      const auto plan = Plan(none, config);
      applies.push_back(std::async(std::launch::async, [this, config, plan] {
        return provider_->ApplyResourceChange(kRecord, Null(), *plan.planned_state.value, config,
                                              plan.response.planned_private());
      }));
    }
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (emulator_->Requests().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_THAT(TakeRequests(), ElementsAre(StartsWith("POST /REST/ARecord/")));
    return applies;
  }
};

// What became of one apply: "answered" with an error, or "closed" by the connection's end.
std::string outcome(std::future<base::Result<devhost::ApplyResourceChangeAnswer>>& apply) {
  if (apply.wait_for(kTimeout) != std::future_status::ready) return "no answer";
  const auto applied = apply.get();
  if (!applied) return "closed";
  return applied->HasErrors() ? "answered" : "succeeded";
}

TEST_F(ShutdownE2eTest, AShutdownEndsThePluginWhateverItsAppliesWaitFor) {
  StallCreates();
  auto applies = StartApplies();
  ASSERT_TRUE(client_->Shutdown().has_value());
  EXPECT_EQ(plugin_->WaitForExit(kTimeout), devhost::ExitStatus::Code(0));
  for (auto& apply : applies) EXPECT_THAT(outcome(apply), testing::AnyOf("answered", "closed"));
  // On its way out the plug-in ended its Dyn session.
  EXPECT_THAT(TakeRequests(), ElementsAre("DELETE /REST/Session"));
  ExpectNoSanitizerReport(*plugin_);
}

TEST_F(ShutdownE2eTest, AStopFirstAnswersEveryApplyAndTheShutdownThenEndsThePlugin) {
  StallCreates();
  auto applies = StartApplies();
  ASSERT_TRUE(provider_->Stop().has_value());
  std::vector<std::string> outcomes;
  std::vector<std::string> errors;
  for (auto& apply : applies) {
    if (apply.wait_for(kTimeout) != std::future_status::ready) {
      outcomes.push_back("no answer");
      continue;
    }
    const auto applied = apply.get();
    ASSERT_TRUE(applied.has_value()) << applied.error().message();
    const auto summaries = ErrorSummaries(applied->diagnostics);
    errors.insert(errors.end(), summaries.begin(), summaries.end());
    outcomes.push_back(applied->HasErrors() ? "answered" : "succeeded");
  }
  EXPECT_THAT(outcomes, Each("answered"));
  // The one held at Dyn was cut off there; the others were refused before they sent anything.
  // The Stop ended the session.
  EXPECT_THAT(errors, SizeIs(kApplies));
  EXPECT_THAT(errors, Each(StartsWith("Failed to create Dyn record: ")));
  EXPECT_THAT(TakeRequests(), ElementsAre("DELETE /REST/Session"));

  ASSERT_TRUE(client_->Shutdown().has_value());
  EXPECT_EQ(plugin_->WaitForExit(kTimeout), devhost::ExitStatus::Code(0));
  ExpectNoSanitizerReport(*plugin_);
}

}  // namespace
}  // namespace e2e
