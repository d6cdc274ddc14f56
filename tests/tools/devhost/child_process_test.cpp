/*
 * Runs short /bin/sh scripts as real child processes and checks what the launching side learns of
 * them: output, exit status, environment and signals. The scripts start through spawnShell; a test
 * then waits for a line, an exit or a closed stream before it reads the collected text, because
 * output arrives independently of the exit. A failed start is checked on Spawn itself.
 */
#include "devhost/child_process.h"

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace devhost {
namespace {

using std::chrono::seconds;
using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;

// A failed spawn is recorded as a test failure and returned as null, so callers assert on the
// pointer before they use it.
std::unique_ptr<ChildProcess> spawnShell(const std::string& script,
                                         std::vector<std::string> env = {}) {
  auto child = ChildProcess::Spawn({"/bin/sh", {"-c", script}, std::move(env)});
  EXPECT_TRUE(child.has_value()) << child.error().message();
  return child ? std::move(*child) : nullptr;
}

TEST(ChildProcessTest, CollectsBothStreamsAndTheExitCode) {
  auto child = spawnShell(
      "printf 'first\\nsecond\\n'; echo one >&2; echo '{\"a\":1}' >&2; printf tail >&2; exit 3");
  ASSERT_NE(child, nullptr);
  EXPECT_THAT(child->WaitForFirstLine(seconds(10)), IsOkAndHolds("first\n"));
  EXPECT_EQ(child->WaitForExit(seconds(10)), ExitStatus::Code(3));
  // The last line without a newline counts once the stream has closed.
  ASSERT_TRUE(child->WaitForStandardErrorLine([](const std::string& l) { return l == "tail"; },
                                              seconds(10)));
  EXPECT_THAT(child->StandardErrorLines(), ::testing::ElementsAre("one", "{\"a\":1}", "tail"));
  ASSERT_TRUE(child->WaitForOutputClosed(seconds(10)));
  EXPECT_EQ(child->StandardOutput(), "first\nsecond\n");
  EXPECT_EQ(child->StandardError(), "one\n{\"a\":1}\ntail");
  // Once the exit has been collected the process ID may belong to another process, so a late
  // signal has to be refused.
  EXPECT_THAT(child->Kill(SIGTERM), ErrorIs(::testing::EndsWith("has already ended")));
}

TEST(ChildProcessTest, GetsExactlyTheGivenEnvironment) {
  auto child = spawnShell("echo \"$GREETING|${HOME-unset}\"", {"GREETING=hello there"});
  ASSERT_NE(child, nullptr);
  EXPECT_THAT(child->WaitForFirstLine(seconds(10)), IsOkAndHolds("hello there|unset\n"));
}

TEST(ChildProcessTest, StandardOutputClosingBeforeALineIsAnError) {
  auto child = spawnShell("printf partial; exit 0");
  ASSERT_NE(child, nullptr);
  EXPECT_THAT(child->WaitForFirstLine(seconds(10)),
              ErrorIs("process closed standard output before writing a whole line (got "
                      "\"partial\")"));
  EXPECT_FALSE(
      child->WaitForStandardErrorLine([](const std::string&) { return true; }, seconds(10)));
}

TEST(ChildProcessTest, ChildSeesInterruptsEvenWhenTheHostIgnoresThem) {
  // Ignored signals survive exec unless the launcher resets them.
  auto* previous = std::signal(SIGINT, SIG_IGN);
  // exec puts sleep in the shell's own process, so the signal hits the process being waited for.
  auto child = spawnShell("echo ready; exec sleep 30");
  // Restored before the first assertion that can leave the test, so later tests don't inherit the
  // ignored signal.
  std::signal(SIGINT, previous);
  ASSERT_NE(child, nullptr);
  ASSERT_THAT(child->WaitForFirstLine(seconds(10)), IsOkAndHolds("ready\n"));
  ASSERT_THAT(child->Kill(SIGINT), testing_vn::IsOk());
  EXPECT_EQ(child->WaitForExit(seconds(10)), ExitStatus::Signal(SIGINT));
  EXPECT_EQ(ExitStatus::Signal(SIGINT).ToString(), "killed by signal 2");
  EXPECT_EQ(ExitStatus::Code(1).ToString(), "exit status 1");
}

TEST(ChildProcessTest, MissingExecutableFailsToStart) {
  EXPECT_THAT(ChildProcess::Spawn({"/nonexistent/plugin", {}, {}}),
              ErrorIs("starting \"/nonexistent/plugin\": No such file or directory"));
}

}  // namespace
}  // namespace devhost
