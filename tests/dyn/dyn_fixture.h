// A Dyn provider configured against a fresh emulator, and short ways to plan, apply, refresh and
// import dyn_record instances through the framework as a host's calls would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dyn-emulator/emulator.h"
#include "dyn/provider.h"
#include "helper/schema/log_capture.h"
#include "helper/schema/test_values.h"
#include "testing/broken_pipes.h"
#include "testing/fakes.h"
#include "vantor/instance_info.h"

namespace dyn::test {

using helper::schema::testvals::Config;
using helper::schema::testvals::M;
using helper::schema::testvals::S;
using vantor::Value;

class DynTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = dyn_emulator::Emulator::Start();
    ASSERT_TRUE(started.has_value()) << started.error().message();
    emulator_ = std::move(*started);
    emulator_->AddUser("acme", "alice", "s3cret");
    emulator_->AddZone("example.com");
    emulator_->AddZone("example.org");
    env_.Set("DYN_API_URL", emulator_->BaseURL());
    env_.Set("DYN_API_CA_FILE", emulator_->CAFile());
    provider_ = dyn::Provider(env_);
  }

  // Configures the provider with the emulator's user and forgets the login's request.
  void Configure() {
    ASSERT_TRUE(provider_
                    ->Configure(Config(M({{"customer_name", S("acme")},
                                          {"username", S("alice")},
                                          {"password", S("s3cret")}})))
                    .has_value());
    emulator_->ClearRequests();
  }

  static vantor::InstanceInfo Info() { return {.Id = "dyn_record.r", .Type = "dyn_record"}; }

  // The plan of `state` (null: none) against the configuration `config`; null for no change.
  std::unique_ptr<vantor::InstanceDiff> Plan(const vantor::InstanceState* state, Value config) {
    auto diff = provider_->Diff(Info(), state, Config(std::move(config)));
    EXPECT_TRUE(diff.has_value()) << diff.error().message();
    return diff ? std::move(*diff) : nullptr;
  }

  // Plans and applies `config` over `state`; the plan must change something.
  helper::schema::StateResult Apply(const vantor::InstanceState* state, Value config) {
    std::unique_ptr<vantor::InstanceDiff> diff = Plan(state, std::move(config));
    if (diff == nullptr) return {nullptr, base::Fail("the plan changes nothing")};
    return provider_->Apply(Info(), state, *diff);
  }

  helper::schema::StateResult Destroy(const vantor::InstanceState& state) {
    vantor::InstanceDiff diff;
    diff.SetDestroy(true);
    return provider_->Apply(Info(), &state, diff);
  }

  // Creates the record of `config` and reads it back; fails the test when that fails.
  std::unique_ptr<vantor::InstanceState> Created(Value config) {
    helper::schema::StateResult created = Apply(nullptr, std::move(config));
    EXPECT_TRUE(created.Err.has_value()) << created.Err.error().message();
    EXPECT_NE(created.State, nullptr);
    return std::move(created.State);
  }

  // "METHOD target" of every request the emulator saw since the last ClearRequests.
  std::vector<std::string> Targets() const {
    std::vector<std::string> out;
    for (const auto& r : emulator_->Requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  std::vector<std::string> LogLines() { return testing_vn::PlainLogLines(log_.Take()); }

  helper::schema::testvals::LogCapture log_;
  std::unique_ptr<dyn_emulator::Emulator> emulator_;
  testing_vn::MapEnvironment env_;
  std::shared_ptr<helper::schema::Provider> provider_;
};

// The attributes of `state` (the empty map for a null one).
inline vantor::Flatmap Attributes(const vantor::InstanceState* state) {
  if (state == nullptr || !state->Attributes) return {};
  return *state->Attributes;
}

}  // namespace dyn::test
