// POSIX implementation of platform.h.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <arpa/inet.h>
#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "base/format.h"
#include "platform/platform.h"

// Sanitizer builds: gcc says so with __SANITIZE_*__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VN_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VN_SANITIZER_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VN_LEAK_CHECK_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VN_LEAK_CHECK_BUILD 1
#endif
#endif
#if VN_SANITIZER_BUILD
#include <dlfcn.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if VN_LEAK_CHECK_BUILD
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {
namespace {

#if VN_SANITIZER_BUILD
// Sends the sanitizers' reports to a duplicate of `handle`. gcc links UndefinedBehaviorSanitizer
// as a runtime of its own beside AddressSanitizer's, with a report stream of its own that the
// latter's setting does not reach. Each runtime gets a duplicate of its own, so that neither
// closing its stream can take the other's away.
void sendSanitizerReportsTo(int handle) {
  const auto give = [handle](void (*set_report_fd)(void*)) {
    const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) set_report_fd(reinterpret_cast<void*>(intptr_t{fd}));
  };
  give(&__sanitizer_set_report_fd);
  void* ubsan = ::dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (ubsan == nullptr) return;
  if (void* set = ::dlsym(ubsan, "__sanitizer_set_report_fd")) {
    give(reinterpret_cast<void (*)(void*)>(set));
  }
  ::dlclose(ubsan);
}
#endif

class ProcessEnv final : public Environment {
 public:
  std::optional<std::string> Lookup(std::string_view name) const override {
    const std::string key(name);
    // getenv is safe against concurrent readers; the process never calls setenv after start.
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  base::Status Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::Fail(std::strerror(errno));
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return base::Ok();
  }

 private:
  const int fd_;
  std::mutex mu_;
};

std::string errnoText(int err) { return std::strerror(err); }

base::Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::Fail(errnoText(errno));
  return Pipe{fds[0], fds[1]};
}

// Wakes a thread blocked in poll on the read end.
void wake(int fd) {
  const char byte = 1;
  while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

// The self-pipe through which the signal handler hands interrupts to the subscriber's thread.
// Written only with write(2), which is async-signal-safe.
std::atomic<int> interruptWriteFd{-1};

void onInterrupt(int) {
  const int saved = errno;
  const int fd = interruptWriteFd.load();
  if (fd >= 0) {
    const char byte = 'i';
    (void)!::write(fd, &byte, 1);
  }
  errno = saved;
}

// Blocks until `fd` is readable or `wake_fd` is; true when `fd` is.
bool waitReadable(int fd, int wake_fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (fds[1].revents != 0) return false;
    return fds[0].revents != 0;
  }
}

}  // namespace

const Environment& ProcessEnvironment() {
  static const ProcessEnv env;
  return env;
}

base::Status SetEnvironmentValue(std::string_view name, std::optional<std::string_view> value) {
  const std::string key(name);
  const int status =
      value ? ::setenv(key.c_str(), std::string(*value).c_str(), 1) : ::unsetenv(key.c_str());
  if (status != 0) return base::Fail(errnoText(errno));
  return base::Ok();
}

LocalTime ToLocalTime(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const time_t t = static_cast<time_t>(secs.count());
  struct tm tm {};
  localtime_r(&t, &tm);
  LocalTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.nanosecond = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  out.utc_offset_seconds = static_cast<int>(tm.tm_gmtoff);
  return out;
}

std::shared_ptr<Writer> HandleWriter(int handle) { return std::make_shared<FdWriter>(handle); }

int StandardErrorHandle() { return STDERR_FILENO; }

int StandardOutputHandle() { return STDOUT_FILENO; }

bool IsTerminal(int handle) { return ::isatty(handle) == 1; }

base::Result<int> DuplicateHandle(int handle) {
  const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return base::Fail(errnoText(errno));
  return fd;
}

void CloseHandle(int handle) {
  if (handle >= 0) ::close(handle);
}

base::Result<Pipe> CreatePipe() { return makePipe(); }

base::Status SetNonBlocking(int handle) {
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0) {
    return base::Fail(errnoText(errno));
  }
  return base::Ok();
}

base::Status ReplaceStandardHandles(int out, int err) {
#if VN_SANITIZER_BUILD
  // A sanitizer reports on standard error; after the swap that is a pipe nobody reads, so its
  // reports keep going where standard error went before.
  sendSanitizerReportsTo(STDERR_FILENO);
#endif
  if (::dup2(out, STDOUT_FILENO) < 0) return base::Fail(errnoText(errno));
  if (::dup2(err, STDERR_FILENO) < 0) return base::Fail(errnoText(errno));
  return base::Ok();
}

PipeDrainer::PipeDrainer(int handle) : handle_(handle) {
  auto wake_pipe = makePipe();
  if (wake_pipe) {
    wake_read_ = wake_pipe->read;
    wake_write_ = wake_pipe->write;
  }
  thread_ = std::thread([this] { run(); });
}

PipeDrainer::~PipeDrainer() {
  if (wake_write_ >= 0) wake(wake_write_);
  thread_.join();
  CloseHandle(handle_);
  CloseHandle(wake_read_);
  CloseHandle(wake_write_);
}

void PipeDrainer::run() {
  char buf[4096];
  while (waitReadable(handle_, wake_read_)) {
    const ssize_t n = ::read(handle_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    drained_.fetch_add(static_cast<uint64_t>(n));
  }
}

base::Result<std::unique_ptr<InterruptSubscription>> InterruptSubscription::Subscribe(
    std::function<void()> handler) {
  auto p = makePipe();
  if (!p) return base::Fail("interrupt pipe: " + p.error().message());
  return std::unique_ptr<InterruptSubscription>(
      new InterruptSubscription(std::move(handler), p->read, p->write));
}

InterruptSubscription::InterruptSubscription(std::function<void()> handler, int read_fd,
                                             int write_fd)
    : handler_(std::move(handler)) {
  // The handler's write must never block the signal context; a full pipe just loses interrupts
  // that are already being counted.
  ::fcntl(write_fd, F_SETFL, O_NONBLOCK);
  interruptWriteFd.store(write_fd);
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  thread_ = std::thread([this, read_fd, write_fd] {
    char buf[64];
    for (;;) {
      const ssize_t n = ::read(read_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == 'q') {
          CloseHandle(read_fd);
          CloseHandle(write_fd);
          return;
        }
        handler_();
      }
    }
    CloseHandle(read_fd);
  });
}

InterruptSubscription::~InterruptSubscription() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  const int fd = interruptWriteFd.exchange(-1);
  if (fd >= 0) {
    ::fcntl(fd, F_SETFL, 0);
    const char quit = 'q';
    while (::write(fd, &quit, 1) < 0 && errno == EINTR) {
    }
  }
  thread_.join();
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

// Streams carry bytes as written here, and a crash ends the process with its signal anyway.
void PrepareToServe() { IgnoreBrokenPipes(); }

void RaiseInterrupt() { ::kill(::getpid(), SIGINT); }

TcpListener::TcpListener(int fd, int wake_read, int wake_write, std::string host, int port)
    : fd_(fd),
      wake_read_(wake_read),
      wake_write_(wake_write),
      host_(std::move(host)),
      port_(port) {}

TcpListener::~TcpListener() {
  Close();
  CloseHandle(fd_);
  CloseHandle(wake_read_);
  CloseHandle(wake_write_);
}

std::string TcpListener::Address() const { return host_ + ":" + std::to_string(port_); }

base::Result<int> TcpListener::Accept() {
  std::chrono::milliseconds wait = kFirstShortagePause;
  for (bool first_try = true;; first_try = false) {
    if (closed_.load() || !waitReadable(fd_, wake_read_)) return base::Fail("listener closed");
    const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0) {
      // The protocols spoken here send small messages and wait for the answer; with Nagle's
      // algorithm a TLS handshake stalls on the peer's delayed acknowledgement (about 40 ms).
      // gRPC sets this on sockets it accepts itself, but not on those handed to it.
      const int on = 1;
      (void)::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      if (first_try) in_shortage_ = false;
      return conn;
    }
    // A Close in progress shuts the socket down before it wakes the poll.
    if (closed_.load()) return base::Fail("listener closed");
    const int err = errno;
    if (err == EINTR || err == EAGAIN || err == ECONNABORTED) continue;
    if (err != EMFILE && err != ENFILE && err != ENOBUFS && err != ENOMEM) {
      return base::Fail(errnoText(err));
    }
    // Reported once however long it lasts, so that a flood of connections cannot flood the log
    // as well.
    if (!in_shortage_ && shortage_handler_) shortage_handler_(errnoText(err));
    in_shortage_ = true;
    if (!pause(wait)) return base::Fail("listener closed");
    wait = std::min(wait * 2, kLongestShortagePause);
  }
}

bool TcpListener::pause(std::chrono::milliseconds duration) {
  if (closed_.load()) return false;
  // Only the wake pipe is watched: the listener stays readable while connections wait for it.
  pollfd wake_fd = {wake_read_, POLLIN, 0};
  while (::poll(&wake_fd, 1, static_cast<int>(duration.count())) < 0 && errno == EINTR) {
  }
  return !closed_.load();
}

void TcpListener::Close() {
  if (closed_.exchange(true)) return;
  // Stops listening at once, so new connections are refused rather than left in the backlog;
  // the handle itself is released by the destructor, when no Accept can be using it.
  ::shutdown(fd_, SHUT_RDWR);
  wake(wake_write_);
}

base::Result<std::unique_ptr<TcpListener>> ListenTcp(std::string_view host, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const std::string host_text(host);
  if (port < 0 || port > 65535 || ::inet_pton(AF_INET, host_text.c_str(), &addr.sin_addr) != 1) {
    return base::Fail(base::Sprintf("listen tcp %s:%d: invalid address", host_text, port));
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return base::Fail(errnoText(errno));
  // No SO_REUSEADDR: a port in use must fail here so that the port search moves on.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    const int err = errno;
    ::close(fd);
    return base::Fail(base::Sprintf("listen tcp %s:%d: %s", host_text, port, errnoText(err)));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  auto wake_pipe = makePipe();
  if (!wake_pipe) {
    ::close(fd);
    return base::Fail(wake_pipe.error());
  }
  return std::unique_ptr<TcpListener>(
      new TcpListener(fd, wake_pipe->read, wake_pipe->write, host_text, ntohs(addr.sin_port)));
}

namespace {

bool parsesAs(int family, std::string_view text) {
  // No address form is longer; a longer text need not be copied to find that out.
  if (text.size() > INET6_ADDRSTRLEN) return false;
  // The parser would stop at a NUL byte and take what comes before it.
  if (text.find('\0') != std::string_view::npos) return false;
  const std::string terminated(text);
  in6_addr address{};
  return ::inet_pton(family, terminated.c_str(), &address) == 1;
}

}  // namespace

bool IsIPv4Address(std::string_view text) { return parsesAs(AF_INET, text); }
bool IsIPv6Address(std::string_view text) { return parsesAs(AF_INET6, text); }

base::Result<int> ConnectTcp(std::string_view host, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const std::string host_text(host);
  if (::inet_pton(AF_INET, host_text.c_str(), &addr.sin_addr) != 1) {
    return base::Fail("invalid address");
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Fail(errnoText(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    return base::Fail(errnoText(err));
  }
  return fd;
}

void WaitForHandles(std::span<HandleWait> waits, std::optional<std::chrono::milliseconds> timeout) {
  std::vector<pollfd> fds;
  fds.reserve(waits.size());
  for (const HandleWait& w : waits) {
    fds.push_back({w.handle, static_cast<short>(w.write ? POLLOUT : POLLIN), 0});
  }
  const int timeout_ms = timeout ? static_cast<int>(std::max<int64_t>(timeout->count(), 0)) : -1;
  while (::poll(fds.data(), fds.size(), timeout_ms) < 0 && errno == EINTR) {
  }
  for (size_t i = 0; i < waits.size(); ++i) waits[i].ready = fds[i].revents != 0;
}

base::Result<std::unique_ptr<WakeSignal>> WakeSignal::Create() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return base::Fail(errnoText(errno));
  return std::unique_ptr<WakeSignal>(new WakeSignal(fds[0], fds[1]));
}

WakeSignal::~WakeSignal() {
  ::close(read_);
  ::close(write_);
}

void WakeSignal::Raise() {
  // A full pipe is readable already, so a write that would block is not needed.
  wake(write_);
}

void WakeSignal::Clear() {
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(read_, buf, sizeof buf);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    return;
  }
}

void DiscardUntilClosed(int handle) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(handle, buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

std::string CaptureStacktrace() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += names != nullptr ? names[i] : "?";
    out += '\n';
  }
  std::free(static_cast<void*>(names));
  return out;
}

void NameCurrentThread(std::string_view name) {
  // Linux refuses a name of more than 15 bytes rather than cutting it.
  char kept[16] = {};
  name.copy(kept, sizeof kept - 1);
  (void)::pthread_setname_np(::pthread_self(), kept);
}

std::string CurrentThreadName() {
  char name[16] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return "";
  return name;
}

void ReleaseFreeMemory() { ::malloc_trim(0); }

void MapLargeAllocations(size_t min_bytes) {
  // Setting the bound also ends the allocator's own adjustment of it.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(min_bytes));
}

void Exit(int status) {
#if VN_LEAK_CHECK_BUILD
  // _Exit skips the leak check that the sanitizer runs at a normal exit; run it first. A leak
  // ends the process here with the sanitizer's report and its failure status.
  __lsan_do_leak_check();
#endif
  std::_Exit(status);
}

}  // namespace platform
