// A child process started without a shell, with its standard output and standard error read into
// memory as they arrive and its exit status collected when it ends.
//
// Thread-safe: every method may be called from any thread while others wait. The object owns the
// process: destroying it kills a child that is still running (SIGKILL) and reaps it. POSIX only;
// this is host-side tooling, not part of the plug-in.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace devhost {

// How a child ended: with an exit code, or killed by a signal.
struct ExitStatus {
  bool exited = false;  // true: `code` holds the exit code; false: `signal` ended it
  int code = 0;
  int signal = 0;

  static ExitStatus Code(int code) { return {true, code, 0}; }
  static ExitStatus Signal(int signal) { return {false, 0, signal}; }
  // "exit status 1" or "killed by signal 9".
  std::string ToString() const;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

struct SpawnOptions {
  std::string executable;                // a path; PATH is not searched unless `search_path`
  std::vector<std::string> arguments;    // after argv[0], which is `executable`
  std::vector<std::string> environment;  // the child's whole environment, "NAME=value" each
  // A bare name in `executable` (no "/") is looked up in this process's PATH.
  bool search_path = false;
};

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the child with standard input from /dev/null, all signals at their default action and
  // none blocked. Fails with "starting %q: %s" when the executable cannot be run.
  static base::Result<std::unique_ptr<ChildProcess>> Spawn(const SpawnOptions& options);

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Everything the child wrote to standard output so far.
  std::string StandardOutput() const;
  // Waits until standard output holds a whole first line and returns it with its newline. Fails
  // when standard output closes first ("... closed standard output before ...") or on timeout.
  base::Result<std::string> WaitForFirstLine(std::chrono::milliseconds timeout) const;

  // Everything the child wrote to standard error so far.
  std::string StandardError() const;
  // Waits up to `timeout` until the child has closed both output streams (normally: it ended and
  // everything it wrote has been read); tells whether it has.
  bool WaitForOutputClosed(std::chrono::milliseconds timeout) const;

  // The complete lines written to standard error so far, without their newlines; a last line
  // without a newline counts once the stream has closed.
  std::vector<std::string> StandardErrorLines() const;
  // Waits until some standard-error line satisfies `match` and returns the first such line, or
  // nullopt on timeout or when the stream closed without one.
  std::optional<std::string> WaitForStandardErrorLine(
      const std::function<bool(const std::string&)>& match,
      std::chrono::milliseconds timeout) const;

  // Sends `signal` to the child; fails once it has been reaped.
  base::Status Kill(int signal);

  // The exit status, waiting up to `timeout` for it; nullopt while the child still runs.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout) const;

 private:
  struct Stream {
    int fd = -1;
    std::string data;
    bool closed = false;
  };

  explicit ChildProcess(pid_t pid, int stdout_fd, int stderr_fd, int wake_fd_read,
                        int wake_fd_write);
  void readLoop(Stream* stream);
  void reap();
  std::vector<std::string> stderrLinesLocked() const REQUIRES(mu_);

  const pid_t pid_;
  const int wake_read_;  // closing the readers' wait when the object is destroyed
  const int wake_write_;

  mutable base::Mutex mu_;
  mutable base::CondVar changed_;
  Stream out_ GUARDED_BY(mu_);  // its fd is fixed
  Stream err_ GUARDED_BY(mu_);  // its fd is fixed
  std::optional<ExitStatus> status_ GUARDED_BY(mu_);

  std::thread out_reader_;
  std::thread err_reader_;
  std::thread reaper_;
};

}  // namespace devhost
