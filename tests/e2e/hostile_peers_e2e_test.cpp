// What other local processes can do to a running plug-in without its host's credentials: open
// connections and leave them idle, by the thousand. The plug-in keeps serving its host.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "e2e/plugin_fixture.h"
#include "testing/matchers.h"

namespace e2e {
namespace {

using devhost::LogLine;
using grpc::health::v1::HealthCheckResponse;
using testing_vn::IsOkAndHolds;

size_t openDescriptors(pid_t pid) {
  const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(HostilePeersE2eTest, ExhaustedDescriptorsDelayNewConnectionsAndEndNothing) {
  // The descriptor limit set below is the plug-in's own only when it runs by itself.
  if (!PluginLauncher().empty()) GTEST_SKIP() << "the plug-in runs through a launcher";
  auto plugin = LaunchOrFail(PlainOptions());
  ASSERT_NE(plugin, nullptr);
  auto host = plugin->Dial();
  ASSERT_TRUE(host.has_value()) << host.error().message();
  ASSERT_THAT((*host)->Health("plugin"), IsOkAndHolds(HealthCheckResponse::SERVING));

  // A few descriptors to spare, which idle connections then use up: as a peer holding about a
  // thousand connections does under the usual limit of 1,024.
  const pid_t pid = plugin->process().pid();
  rlimit limit{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = openDescriptors(pid) + 8;
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);
  std::vector<devhost::TcpConnection> idle;
  for (int i = 0; i < 32; ++i) {
    auto conn = plugin->DialRaw();
    ASSERT_TRUE(conn.has_value()) << conn.error().message();
    idle.push_back(std::move(*conn));
  }

  const auto record = plugin->WaitForLog(
      [](const LogLine& l) { return l.Message() == "plugin accept error, retrying"; }, kTimeout);
  ASSERT_TRUE(record.has_value()) << plugin->process().StandardError();
  EXPECT_EQ(record->Level(), "error");
  EXPECT_EQ(record->Field("error"), "Too many open files");
  // The host's connection is served all the while, and the plug-in goes on, retrying without
  // logging each attempt.
  EXPECT_THAT((*host)->Health("plugin"), IsOkAndHolds(HealthCheckResponse::SERVING));
  EXPECT_FALSE(plugin->WaitForExit(std::chrono::milliseconds(300)).has_value());
  size_t records = 0;
  for (const LogLine& l : plugin->LogLines()) {
    records += l.Message() == "plugin accept error, retrying" ? 1 : 0;
  }
  EXPECT_EQ(records, 1u);

  // Once the peer lets go, new connections are taken again.
  idle.clear();
  auto again = plugin->Dial();
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_THAT((*again)->Health("plugin"), IsOkAndHolds(HealthCheckResponse::SERVING));
  ShutdownAndExpectCleanExit(*plugin, **again);
}

}  // namespace
}  // namespace e2e
