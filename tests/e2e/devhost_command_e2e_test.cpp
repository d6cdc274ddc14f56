// The vantor-devhost command that the demo runs, driving the real plug-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/plugin_fixture.h"
#include "testing/matchers.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

// Runs the command with the same sparse environment the other tests give the plug-in; the
// command passes it on.
std::unique_ptr<devhost::ChildProcess> runDevhost(std::vector<std::string> arguments) {
  const char* dir = std::getenv("VN_BUILD_DIR");
  std::vector<std::string> env;
  for (const auto& [name, value] : PlainOptions().environment) env.push_back(name + "=" + value);
  auto child = devhost::ChildProcess::Spawn(
      {std::string(dir == nullptr ? "." : dir) + "/tools/devhost/vantor-devhost",
       std::move(arguments), std::move(env)});
  EXPECT_TRUE(child.has_value()) << child.error().message();
  return child ? std::move(*child) : nullptr;
}

TEST(DevhostCommandE2eTest, RunsTheStepsOverMutualTlsAndShutsThePluginDown) {
  auto devhost = runDevhost({PluginExecutable(), "handshake", "health", "health=nothing-here"});
  ASSERT_NE(devhost, nullptr);
  EXPECT_EQ(devhost->WaitForExit(kTimeout), devhost::ExitStatus::Code(1));
  ASSERT_TRUE(devhost->WaitForOutputClosed(kTimeout));
  const std::string out = devhost->StandardOutput();
  EXPECT_THAT(out, HasSubstr("(automatic mutual TLS)"));
  EXPECT_THAT(out, HasSubstr("    protocol version       5\n"));
  EXPECT_THAT(out, ::testing::ContainsRegex("server certificate     [0-9]+ DER bytes"));
  EXPECT_THAT(out, HasSubstr("    \"plugin\"             SERVING\n"));
  EXPECT_THAT(devhost->StandardError(),
              ::testing::StartsWith("vantor-devhost: health: health check of \"nothing-here\": "
                                    "NOT_FOUND: service name unknown\n"));

  auto clean = runDevhost({"--plain", PluginExecutable(), "shutdown"});
  ASSERT_NE(clean, nullptr);
  EXPECT_EQ(clean->WaitForExit(kTimeout), devhost::ExitStatus::Code(0));
  ASSERT_TRUE(clean->WaitForOutputClosed(kTimeout));
  EXPECT_THAT(clean->StandardOutput(), HasSubstr("(plain TCP)"));
  EXPECT_THAT(clean->StandardOutput(), HasSubstr("plug-in ended with exit status 0\n"));
}

TEST(DevhostCommandE2eTest, RejectsUnknownStepsBeforeLaunching) {
  auto devhost = runDevhost({PluginExecutable(), "handshake", "fly"});
  ASSERT_NE(devhost, nullptr);
  EXPECT_EQ(devhost->WaitForExit(kTimeout), devhost::ExitStatus::Code(2));
  ASSERT_TRUE(devhost->WaitForOutputClosed(kTimeout));
  EXPECT_EQ(devhost->StandardOutput(), "");
  EXPECT_THAT(devhost->StandardError(),
              ::testing::StartsWith("vantor-devhost: unknown step \"fly\"\n\nusage: "));
}

}  // namespace
}  // namespace e2e
