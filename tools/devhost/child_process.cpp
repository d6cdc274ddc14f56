/*
 * Spawns a child with its output on pipes and follows it with three threads: one reader for each
 * stream and a reaper for the exit status. They record what they learn under mu_ and signal
 * changed_, on which the waiting methods sleep. A third pipe, the wake pipe, lets the destructor
 * end the readers even when the streams stay open.
 */
#include "devhost/child_process.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/format.h"

namespace devhost {
namespace {

// Closes the descriptors it holds unless released.
class FdCloser {
 public:
  FdCloser(std::initializer_list<int*> fds) : fds_(fds) {}
  ~FdCloser() {
    for (int* fd : fds_) {
      if (*fd >= 0) ::close(*fd);
    }
  }
  void Release() { fds_.clear(); }

 private:
  // Pointers, not copies, so the destructor sees the values of that moment: a descriptor set to -1
  // after being closed, or not yet opened when a pipe2 call failed, is skipped.
  std::vector<int*> fds_;
};

// Builds the null-terminated pointer array that posix_spawn expects. The pointers borrow from the
// arguments, which must outlive the result and stay unchanged. An empty `first` is left out, which
// is how the environment gets no leading entry.
std::vector<char*> cStrings(const std::string& first, const std::vector<std::string>& rest) {
  std::vector<char*> out;
  if (!first.empty()) out.push_back(const_cast<char*>(first.c_str()));
  for (const std::string& s : rest) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string ExitStatus::ToString() const {
  if (exited) return base::Sprintf("exit status %d", code);
  return base::Sprintf("killed by signal %d", signal);
}

base::Result<std::unique_ptr<ChildProcess>> ChildProcess::Spawn(const SpawnOptions& options) {
  int out[2] = {-1, -1}, err[2] = {-1, -1}, wake[2] = {-1, -1};
  FdCloser closer{&out[0], &out[1], &err[0], &err[1], &wake[0], &wake[1]};
  // Close-on-exec everywhere, so that children started concurrently by other threads do not
  // inherit these ends and keep the streams open; dup2 in the child clears the flag.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(wake, O_CLOEXEC) != 0) {
    return base::Failf("creating pipes: %s", std::strerror(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  // A host that ignores or blocks a signal must not pass that on: the plug-in relies on seeing
  // interrupts (and on the default SIGPIPE behaviour of its runtime).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv = cStrings(options.executable, options.arguments);
  std::vector<char*> envp = cStrings("", options.environment);
  pid_t pid = -1;
  // Both functions return the error number instead of setting errno, so the message below is made
  // from rc.
  const int rc = (options.search_path ? posix_spawnp : posix_spawn)(
      &pid, options.executable.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return base::Failf("starting %q: %s", options.executable, std::strerror(rc));

  ::close(out[1]);
  ::close(err[1]);
  // The parent must not keep the write ends, or the readers would never see end of file.
  out[1] = err[1] = -1;
  // From here the ChildProcess owns the remaining four descriptors, and its destructor closes
  // them.
  closer.Release();
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, out[0], err[0], wake[0], wake[1]));
}

ChildProcess::ChildProcess(pid_t pid, int stdout_fd, int stderr_fd, int wake_fd_read,
                           int wake_fd_write)
    : pid_(pid), wake_read_(wake_fd_read), wake_write_(wake_fd_write) {
  // The descriptors are set before the threads start, so the readers can use them without the
  // lock.
  out_.fd = stdout_fd;
  err_.fd = stderr_fd;
  out_reader_ = std::thread([this] { readLoop(&out_); });
  err_reader_ = std::thread([this] { readLoop(&err_); });
  reaper_ = std::thread([this] { reap(); });
}

ChildProcess::~ChildProcess() {
  {
    // The lock is dropped before the join, because reap needs it to store the status.
    base::MutexLock lock(mu_);
    if (!status_) ::kill(pid_, SIGKILL);
  }
  reaper_.join();
  // A grandchild may still hold the pipes open; the wake pipe ends the readers regardless.
  (void)!::write(wake_write_, "x", 1);
  // The descriptors may be closed only after both readers have finished polling them.
  out_reader_.join();
  err_reader_.join();
  ::close(out_.fd);
  ::close(err_.fd);
  ::close(wake_read_);
  ::close(wake_write_);
}

void ChildProcess::readLoop(Stream* stream) {
  char buf[16384];
  while (true) {
    pollfd fds[2] = {{stream->fd, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Nobody reads the byte from the wake pipe, so it stays readable and stops both readers. Data
    // still unread in the stream at that point is dropped.
    if (fds[1].revents != 0) break;
    // The wake pipe was quiet, so poll returned for this stream: it has data, or a hang-up that
    // read reports as 0.
    const ssize_t n = ::read(stream->fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    base::MutexLock lock(mu_);
    stream->data.append(buf, static_cast<size_t>(n));
    changed_.SignalAll();
  }
  // Reached on end of file, error and wake-up alike, so that waiters do not sit out their timeout
  // on a stream that will bring nothing more.
  base::MutexLock lock(mu_);
  stream->closed = true;
  changed_.SignalAll();
}

void ChildProcess::reap() {
  // Wait without reaping first, so that Kill, which holds the lock, never signals a recycled pid.
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  // The child has already ended, so waitpid returns without a long wait under the lock. Reaping
  // and setting status_ in one locked section means that Kill finds either a pid still reserved
  // for this child or a status.
  base::MutexLock lock(mu_);
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  status_ = WIFEXITED(raw) ? ExitStatus::Code(WEXITSTATUS(raw))
                           : ExitStatus::Signal(WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
  changed_.SignalAll();
}

std::string ChildProcess::StandardOutput() const {
  base::MutexLock lock(mu_);
  return out_.data;
}

base::Result<std::string> ChildProcess::WaitForFirstLine(std::chrono::milliseconds timeout) const {
  base::MutexLock lock(mu_);
  const bool done = changed_.WaitFor(mu_, timeout, [&]() REQUIRES(mu_) {
    return out_.closed || out_.data.find('\n') != std::string::npos;
  });
  // Searched again whatever the wait returned, since a whole line counts even if the stream has
  // closed. With "a\nb" the result is "a\n".
  const size_t newline = out_.data.find('\n');
  if (newline != std::string::npos) return out_.data.substr(0, newline + 1);
  if (!done) {
    return base::Failf("no line on standard output within %d ms (so far: %q)",
                       static_cast<int>(timeout.count()), out_.data);
  }
  // The wait succeeded without a newline, so the stream must have closed.
  return base::Failf("process closed standard output before writing a whole line (got %q)",
                     out_.data);
}

std::string ChildProcess::StandardError() const {
  base::MutexLock lock(mu_);
  return err_.data;
}

bool ChildProcess::WaitForOutputClosed(std::chrono::milliseconds timeout) const {
  base::MutexLock lock(mu_);
  // Descendants that inherited the pipes can delay this beyond the child's own exit.
  return changed_.WaitFor(mu_, timeout, [&]() REQUIRES(mu_) { return out_.closed && err_.closed; });
}

std::vector<std::string> ChildProcess::stderrLinesLocked() const {
  std::vector<std::string> lines;
  size_t start = 0;
  // For "a\nb" this collects "a" and leaves start at the "b", which is added below only once the
  // stream has closed.
  for (size_t nl; (nl = err_.data.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(err_.data.substr(start, nl - start));
  }
  if (err_.closed && start < err_.data.size()) lines.push_back(err_.data.substr(start));
  return lines;
}

std::vector<std::string> ChildProcess::StandardErrorLines() const {
  base::MutexLock lock(mu_);
  return stderrLinesLocked();
}

std::optional<std::string> ChildProcess::WaitForStandardErrorLine(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout) const {
  base::MutexLock lock(mu_);
  std::optional<std::string> found;
  // Each change rebuilds the lines and tests them from the first again, so `match` may see a line
  // more than once. It runs with mu_ held, which keeps the readers and the other locking methods
  // waiting meanwhile.
  changed_.WaitFor(mu_, timeout, [&]() REQUIRES(mu_) {
    for (std::string& line : stderrLinesLocked()) {
      if (match(line)) {
        // The lines are copies, so moving one out leaves err_.data intact.
        found = std::move(line);
        return true;
      }
    }
    return err_.closed;
  });
  return found;
}

base::Status ChildProcess::Kill(int signal) {
  base::MutexLock lock(mu_);
  if (status_) return base::Failf("process %d has already ended", static_cast<int>(pid_));
  // Holding the lock keeps reap from releasing the pid between the check and the signal.
  if (::kill(pid_, signal) != 0) {
    return base::Failf("signalling process %d: %s", static_cast<int>(pid_), std::strerror(errno));
  }
  return base::Ok();
}

std::optional<ExitStatus> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) const {
  base::MutexLock lock(mu_);
  changed_.WaitFor(mu_, timeout, [&]() REQUIRES(mu_) { return status_.has_value(); });
  return status_;
}

}  // namespace devhost
