// The infrastructure services of a running plug-in: health, broker, interrupts and shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "e2e/plugin_fixture.h"
#include "testing/matchers.h"

namespace e2e {
namespace {

using devhost::LogLine;
using grpc::health::v1::HealthCheckResponse;
using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;

class ServicesE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = LaunchOrFail(PlainOptions());
    ASSERT_NE(plugin_, nullptr);
    auto client = plugin_->Dial();
    ASSERT_TRUE(client.has_value()) << client.error().message();
    client_ = std::move(*client);
  }
  void TearDown() override {
    if (client_ && !plugin_->WaitForExit(std::chrono::milliseconds(0))) {
      ShutdownAndExpectCleanExit(*plugin_, *client_);
    }
  }

  std::unique_ptr<devhost::PluginProcess> plugin_;
  std::unique_ptr<devhost::PluginClient> client_;
};

TEST_F(ServicesE2eTest, HealthServesThePluginAndNothingElse) {
  EXPECT_THAT(client_->Health(""), IsOkAndHolds(HealthCheckResponse::SERVING));
  EXPECT_THAT(client_->Health("plugin"), IsOkAndHolds(HealthCheckResponse::SERVING));
  auto other = client_->Health("vnplugin5.Provider");
  EXPECT_THAT(other, ErrorIs("health check of \"vnplugin5.Provider\": NOT_FOUND: service name "
                             "unknown"));
  ASSERT_FALSE(other.has_value());
  ASSERT_NE(other.error().detail<devhost::RpcErrorDetail>(), nullptr);
  EXPECT_EQ(other.error().detail<devhost::RpcErrorDetail>()->code, grpc::StatusCode::NOT_FOUND);
}

TEST_F(ServicesE2eTest, InterruptsAreCountedAndIgnored) {
  // The plug-in starts watching for interrupts only after it has printed its handshake line; an
  // answered call shows that it is serving, which it does only once it is watching.
  ASSERT_THAT(client_->Health(""), IsOkAndHolds(HealthCheckResponse::SERVING));
  for (int count = 1; count <= 3; ++count) {
    SCOPED_TRACE(count);
    ASSERT_THAT(plugin_->process().Kill(SIGINT), testing_vn::IsOk());
    // Wait for each record before the next signal: the plug-in queues only one.
    const auto record = plugin_->WaitForLog(
        [&](const LogLine& l) {
          return l.Message() == "plugin received interrupt signal, ignoring" &&
                 l.IntField("count") == count;
        },
        kTimeout);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->Level(), "debug");
  }
  EXPECT_THAT(client_->Health("plugin"), IsOkAndHolds(HealthCheckResponse::SERVING));
}

TEST_F(ServicesE2eTest, BrokerStreamOpensAndClosesWithoutHarm) {
  auto broker = client_->OpenBroker();
  ASSERT_TRUE(broker.has_value()) << broker.error().message();
  plugin::ConnInfo info;
  info.set_service_id(7);
  info.set_network("tcp");
  info.set_address("127.0.0.1:1");
  // Nobody on the plug-in side dials 7, so the announcement is simply dropped later.
  EXPECT_THAT((*broker)->Send(info), testing_vn::IsOk());
  EXPECT_THAT((*broker)->Close(), testing_vn::IsOk());
  EXPECT_THAT((*broker)->Send(info), ErrorIs("broker stream closed"));
  EXPECT_THAT(client_->Health("plugin"), IsOkAndHolds(HealthCheckResponse::SERVING));
}

TEST_F(ServicesE2eTest, ShutdownEndsTheProcessWithStatusZero) {
  ShutdownAndExpectCleanExit(*plugin_, *client_);
  // The plug-in's own start-up records went to the host's standard error.
  const auto record = plugin_->WaitForLog(
      [](const LogLine& l) { return l.Message() == "plugin address"; }, kTimeout);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->Field("address"), plugin_->handshake().address);
  EXPECT_EQ(record->Field("network"), "tcp");
}

}  // namespace
}  // namespace e2e
