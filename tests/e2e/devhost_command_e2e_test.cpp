// The vantor-devhost command that the demo runs, driving the real plug-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dyn-emulator/emulator.h"
#include "e2e/plugin_fixture.h"
#include "testing/matchers.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the command with the same sparse environment the other tests give the plug-in, and
// `more`; the command passes it on.
std::unique_ptr<devhost::ChildProcess> runDevhost(
    std::vector<std::string> arguments, const std::map<std::string, std::string>& more = {}) {
  const char* dir = std::getenv("VN_BUILD_DIR");
  std::map<std::string, std::string> environment = PlainOptions().environment;
  environment.insert(more.begin(), more.end());
  std::vector<std::string> env;
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  if (!PluginLauncher().empty())
    arguments.insert(arguments.begin(), {"--launcher", PluginLauncher()});
  auto child = devhost::ChildProcess::Spawn(
      {std::string(dir == nullptr ? "." : dir) + "/tools/devhost/vantor-devhost",
       std::move(arguments), std::move(env)});
  EXPECT_TRUE(child.has_value()) << child.error().message();
  return child ? std::move(*child) : nullptr;
}

TEST(DevhostCommandE2eTest, RunsTheStepsOverMutualTlsAndShutsThePluginDown) {
  // The last step asks for a service that the plug-in does not know, so this run is meant to fail
  // after two steps that succeed.
  auto devhost = runDevhost({PluginExecutable(), "handshake", "health", "health=nothing-here"});
  ASSERT_NE(devhost, nullptr);
  // Code 1 stands for a step that failed; a command line that is refused ends with 2, as the next
  // test shows.
  EXPECT_EQ(devhost->WaitForExit(kTimeout), devhost::ExitStatus::Code(1));
  // The end of the process does not mean that all its output has been read. Waiting for the
  // streams to close keeps the checks below from seeing only a part.
  ASSERT_TRUE(devhost->WaitForOutputClosed(kTimeout));
  const std::string out = devhost->StandardOutput();
  EXPECT_THAT(out, HasSubstr("(automatic mutual TLS)"));
  EXPECT_THAT(out, HasSubstr("    protocol version       5\n"));
  EXPECT_THAT(out, ::testing::ContainsRegex("server certificate     [0-9]+ DER bytes"));
  EXPECT_THAT(out, HasSubstr("    \"plugin\"             SERVING\n"));
  // The message names the step and the service asked for, followed by the status that the plug-in
  // answered.
  EXPECT_THAT(devhost->StandardError(),
              ::testing::StartsWith("vantor-devhost: health: health check of \"nothing-here\": "
                                    "NOT_FOUND: service name unknown\n"));

  // A second run covers the other transport and an orderly end, which the failing run above cannot
  // show.
  auto clean = runDevhost({"--plain", PluginExecutable(), "shutdown"});
  ASSERT_NE(clean, nullptr);
  EXPECT_EQ(clean->WaitForExit(kTimeout), devhost::ExitStatus::Code(0));
  ASSERT_TRUE(clean->WaitForOutputClosed(kTimeout));
  EXPECT_THAT(clean->StandardOutput(), HasSubstr("(plain TCP)"));
  // This is the plug-in's own exit status as the command reports it, apart from the command's
  // status checked above.
  EXPECT_THAT(clean->StandardOutput(), HasSubstr("plug-in ended with exit status 0\n"));
}

TEST(DevhostCommandE2eTest, RejectsUnknownStepsBeforeLaunching) {
  auto devhost = runDevhost({PluginExecutable(), "handshake", "fly"});
  ASSERT_NE(devhost, nullptr);
  EXPECT_EQ(devhost->WaitForExit(kTimeout), devhost::ExitStatus::Code(2));
  ASSERT_TRUE(devhost->WaitForOutputClosed(kTimeout));
  EXPECT_EQ(devhost->StandardOutput(), "");
  EXPECT_EQ(devhost->StandardError(),
            "vantor-devhost: unknown step \"fly\"\n"
            "Try 'vantor-devhost --help'.\n");
}

// What the demo shows: a record made, read, changed, replaced, imported and removed at the
// emulator, with the requests each call caused.
TEST(DevhostCommandE2eTest, LifecycleTakesARecordThroughItsLifeAtTheEmulator) {
  // Started before the command, which needs its address, CA file and control token, and kept to
  // the end so that its records can be examined afterwards.
  auto emulator = dyn_emulator::Emulator::Start();
  ASSERT_TRUE(emulator.has_value()) << emulator.error().message();
  (*emulator)->AddUser("demo", "demo", "pw");
  (*emulator)->AddZone("example.net");
  // The credentials must match the user added above, and the zone in the step must be the one that
  // was added.
  auto devhost = runDevhost({PluginExecutable(), "lifecycle=example.net", "shutdown"},
                            {{"DYN_API_URL", (*emulator)->BaseURL()},
                             {"DYN_API_CA_FILE", (*emulator)->CAFile()},
                             {"DYN_EMULATOR_CONTROL_TOKEN", (*emulator)->ControlToken()},
                             {"DYN_CUSTOMER_NAME", "demo"},
                             {"DYN_USERNAME", "demo"},
                             {"DYN_PASSWORD", "pw"}});
  ASSERT_NE(devhost, nullptr);
  EXPECT_EQ(devhost->WaitForExit(kTimeout), devhost::ExitStatus::Code(0));
  ASSERT_TRUE(devhost->WaitForOutputClosed(kTimeout));
  const std::string out = devhost->StandardOutput();
  // Each phase is searched for separately, so this proves that all of them appear but not in which
  // order.
  for (const char* phase :
       {"--> create", "--> read", "--> update", "--> change of the name", "replacement, first",
        "replacement, second", "--> import by type/zone/fqdn,", "--> import by type/zone/fqdn/id",
        "--> destroy"}) {
    EXPECT_THAT(out, HasSubstr(phase));
  }
  EXPECT_THAT(out, HasSubstr("      POST /REST/ARecord/example.net/www.example.net -> 200\n"
                             "        {\"rdata\":{\"address\":\"192.0.2.1\"},\"ttl\":\"3600\"}\n"));
  // A new name cannot be applied in place; the id is listed too because the replacement gets
  // another one.
  EXPECT_THAT(out, HasSubstr("      requires_replace     name, id\n"));
  // The record destroyed is the replacement, under its new name "web" and with ID 2, not the "www"
  // record first created.
  EXPECT_THAT(out, HasSubstr("      DELETE /REST/ARecord/example.net/web.example.net/2 -> 200\n"));
  // Neither the password nor the login's body is shown.
  EXPECT_THAT(out, Not(HasSubstr("\"pw\"")));
  // The placeholder proves that the login was reported with its body withheld, not merely left out
  // of the output.
  EXPECT_THAT(out, HasSubstr("(the login's body, not shown)"));
  EXPECT_EQ(devhost->StandardError(), "");
  // Every record made on the way, the replaced ones included, must be gone.
  EXPECT_TRUE((*emulator)->Records("example.net").empty());
}

}  // namespace
}  // namespace e2e
