// The dyn-emulator executable as a user runs it.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/dyn-emulator/https_client.h"

namespace dyn_emulator_test {
namespace {

using ::testing::HasSubstr;

// ctest names the build folder; run by hand, the test finds it from its own place in it.
std::string EmulatorPath() {
  // VN_BUILD_DIR wins when it is set. Otherwise /proc/self/exe, the link to the running binary,
  // gives a folder taken to lie three levels below the build folder, hence the "../../..".
  const char* dir = std::getenv("VN_BUILD_DIR");
  std::filesystem::path build =
      dir != nullptr ? std::filesystem::path(dir)
                     : std::filesystem::read_symlink("/proc/self/exe").parent_path() / "../../..";
  return (build / "tools/dyn-emulator/dyn-emulator").string();
}

// A pid of -1 means that nothing was started. The test that receives a Child closes the
// descriptors and reaps the process with WaitExit.
struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
  int err = -1;  // its standard error
};

// Starts the emulator with both output streams on pipes. The arguments are taken by value because
// execv wants mutable char pointers, which must point into strings that outlive the call. A failed
// pipe or fork leaves pid at -1.
Child Spawn(std::vector<std::string> args) {
  int fds[2];
  int errs[2];
  if (pipe(fds) != 0 || pipe(errs) != 0) return {};
  pid_t pid = fork();
  // The pipe ends are first copied onto descriptors 1 and 2 and then closed, so the streams
  // themselves are the child's last hold on the pipes and its exit ends them.
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(errs[1], 2);
    close(fds[0]);
    close(fds[1]);
    close(errs[0]);
    close(errs[1]);
    std::vector<char*> argv;
    std::string path = EmulatorPath();
    argv.push_back(path.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process, and 127 differs from the statuses 0 and 2 that the tests expect.
    _exit(127);
  }
  // The parent must drop its write ends, or ReadLines would never see the end of the output and
  // would hang after the child had exited.
  close(fds[1]);
  close(errs[1]);
  return {pid, fds[0], errs[0]};
}

// Reads the child's output until `lines` lines arrived or it closed.
std::string ReadLines(int fd, int lines) {
  std::string out;
  char c;
  // Reading byte by byte leaves whatever follows the last wanted line in the pipe for a later
  // call. End of file and a read error both end the loop.
  while (lines > 0 && read(fd, &c, 1) == 1) {
    out += c;
    if (c == '\n') --lines;
  }
  return out;
}

// Blocks until the child ends. Death by an unhandled signal gives -1, so an exit status of 0 after
// SIGTERM shows that the emulator caught it.
int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// KEY=VALUE lines, with single quotes around values taken off.
std::map<std::string, std::string> Assignments(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Splitting at the first '=' lets a value contain further ones.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
    out[line.substr(0, eq)] = value;
  }
  return out;
}

TEST(DynEmulatorMain, PrintsWhatAClientNeedsAndStopsOnSignal) {
  Child child = Spawn({"--zone", "example.com", "--fault", "GET:503:/REST/Zone/.*", "--fault-on",
                       "publish:429:1", "--job-on", "listing:0:failure:1"});
  // Stops here on a failed start, since kill() with a pid of -1 further down would signal each
  // process this user may signal.
  ASSERT_GT(child.pid, 0);
  // Six variables are read below. Asking for more lines than the running server prints would block
  // on its open pipe.
  auto vars = Assignments(ReadLines(child.out, 6));
  ASSERT_EQ(vars.count("DYN_API_URL"), 1u);
  EXPECT_THAT(vars["DYN_API_URL"], ::testing::MatchesRegex("https://127\\.0\\.0\\.1:[0-9]+/REST"));
  EXPECT_EQ(vars["DYN_CUSTOMER_NAME"], "demo");
  EXPECT_EQ(vars["DYN_USERNAME"], "demo");
  EXPECT_EQ(vars["DYN_PASSWORD"].size(), 24u);
  EXPECT_EQ(vars["DYN_EMULATOR_CONTROL_TOKEN"].size(), 32u);

  CurlClient client(vars["DYN_API_CA_FILE"]);
  Reply login = client.Send("POST", vars["DYN_API_URL"] + "/Session",
                            R"({"user_name":"demo","password":")" + vars["DYN_PASSWORD"] +
                                R"(","customer_name":"demo"})");
  ASSERT_EQ(login.status, 200) << login.error << login.body;
  std::string token = login.Json()["data"]["token"];
  // The --fault pattern covers GET requests below /REST/Zone/, so the publishing PUT to the same
  // URL is left to --fault-on.
  EXPECT_EQ(
      client.Send("GET", vars["DYN_API_URL"] + "/Zone/example.com", "", {"Auth-Token: " + token})
          .status,
      503);
  const std::vector<std::string> auth = {"Auth-Token: " + token};
  const std::string publish_url = vars["DYN_API_URL"] + "/Zone/example.com";
  // "publish:429:1" spoils one publish, so the second succeeds. "listing:0:failure:1" likewise
  // turns just the first listing into a job, answered with 307.
  EXPECT_EQ(client.Send("PUT", publish_url, R"({"publish":true})", auth).status, 429);
  EXPECT_EQ(client.Send("PUT", publish_url, R"({"publish":true})", auth).status, 200);
  const std::string listing_url = vars["DYN_API_URL"] + "/AllRecord/example.com";
  EXPECT_EQ(client.Send("GET", listing_url, "", auth).status, 307);
  EXPECT_EQ(client.Send("GET", listing_url, "", auth).status, 200);

  kill(child.pid, SIGTERM);
  EXPECT_EQ(WaitExit(child.pid), 0);
  // The child has exited, so this reads to the end of the pipe and 1000 is merely an upper bound.
  // Signal 15 is SIGTERM.
  EXPECT_THAT(ReadLines(child.err, 1000),
              ::testing::MatchesRegex("dyn-emulator: serving https://127.0.0.1:[0-9]+/REST \\(CA "
                                      "[^)]*ca.pem\\); stop with Ctrl-C\n"
                                      "dyn-emulator: stopping on signal 15\n"));
  close(child.out);
  close(child.err);
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(vars["DYN_API_CA_FILE"]).parent_path()));
}

TEST(DynEmulatorMain, HelpAndUsageErrors) {
  Child help = Spawn({"--help"});
  // Draining the output before waiting keeps a child with much to print from blocking on a full
  // pipe.
  std::string text = ReadLines(help.out, 1000);
  EXPECT_THAT(text, HasSubstr("Usage: dyn-emulator [options]"));
  EXPECT_THAT(text, HasSubstr("--job METHOD:POLLS:success|failure:PATH"));
  EXPECT_EQ(WaitExit(help.pid), 0);
  close(help.out);
  close(help.err);

  // Each bad command line must exit with 2 and leave standard output empty, so a script reading
  // the assignments gets none.
  for (std::vector<std::string> args : {std::vector<std::string>{"--bogus"},
                                        {"--port", "70000"},
                                        {"--job", "GET:x:success:/"},
                                        {"--fault", "GET:503:(["},
                                        {"--fault-on", "records:503"},
                                        {"--fault-on", "publish:stall-x"},
                                        {"--fault-on", "publish:503:0"},
                                        {"--fault-on", "publish:cut:1:later"},
                                        {"--job-on", "publish:1"},
                                        {"--user", "onlycustomer"},
                                        {"--latency"}}) {
    SCOPED_TRACE(args[0]);
    Child bad = Spawn(args);
    EXPECT_EQ(ReadLines(bad.out, 1000), "");
    EXPECT_EQ(WaitExit(bad.pid), 2);
    close(bad.out);
  }
}

}  // namespace
}  // namespace dyn_emulator_test
