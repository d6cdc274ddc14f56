// The operating-system layer. Everything the process asks of the operating system goes through
// here, so that porting the plug-in to another system means one more implementation of this
// header, not a hunt through the code.
//
// Unless a function says otherwise it is safe to call from any thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"

namespace platform {

// Read access to environment variables. The process environment is one implementation; tests
// use a map of their own.
class Environment {
 public:
  virtual ~Environment() = default;
  // The value of `name`, or nullopt when it is not set.
  virtual std::optional<std::string> Lookup(std::string_view name) const = 0;
  // The value of `name`; an unset variable reads as the empty string.
  std::string Get(std::string_view name) const { return Lookup(name).value_or(""); }
};

// The process's own environment.
const Environment& ProcessEnvironment();

// Sets variable `name` of the process's environment to `value`, or removes it (nullopt). For
// tests: the plug-in itself never changes its environment, which is what lets
// ProcessEnvironment read it from any thread.
base::Status SetEnvironmentValue(std::string_view name, std::optional<std::string_view> value);

// A calendar time in the local time zone.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int64_t nanosecond = 0;
  int utc_offset_seconds = 0;  // east of UTC is positive
};

LocalTime ToLocalTime(std::chrono::system_clock::time_point time);

// A sink for bytes: a file handle, a pipe, a buffer in tests. Write delivers all of `data` or
// fails; implementations serialise concurrent writes so that one call's bytes stay together.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual base::Status Write(std::string_view data) = 0;
};

// A writer over an operating-system file handle that the writer does not own.
std::shared_ptr<Writer> HandleWriter(int handle);

// The handle of the process's standard error as it is now. Start-up duplicates it before the
// standard handles are replaced, so loggers keep writing to the original stream.
int StandardErrorHandle();

// The handle of the process's standard output as it is now.
int StandardOutputHandle();

// Whether `handle` is a terminal (a console), which a person reads as it is written.
bool IsTerminal(int handle);

// A new handle for the same open file as `handle`; the caller owns it.
base::Result<int> DuplicateHandle(int handle);

// Closes a handle the caller owns. Closing -1 does nothing.
void CloseHandle(int handle);

// Makes reads and writes on `handle` return at once instead of blocking (what an event-driven
// runtime such as gRPC's needs of a connection handed to it).
base::Status SetNonBlocking(int handle);

// An anonymous pipe. Both ends belong to whoever created it.
struct Pipe {
  int read = -1;
  int write = -1;
};

base::Result<Pipe> CreatePipe();

// Points the process's standard output and standard error at `out` and `err` (which stay open
// and owned by the caller). Whatever held the old handles keeps its own duplicates; so do the
// sanitizers of a sanitizer build, whose reports keep going to the old standard error.
base::Status ReplaceStandardHandles(int out, int err);

// Reads and discards everything that arrives on `handle` on a thread of its own, so that a
// writer to the other end of a pipe never blocks on a full buffer. Owns `handle`: the thread ends
// and the handle is closed when the writing end is closed or the drainer is destroyed.
class PipeDrainer {
 public:
  explicit PipeDrainer(int handle);
  ~PipeDrainer();
  PipeDrainer(const PipeDrainer&) = delete;
  PipeDrainer& operator=(const PipeDrainer&) = delete;

  // Bytes drained so far.
  uint64_t drained() const { return drained_.load(); }

 private:
  void run();

  const int handle_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::atomic<uint64_t> drained_{0};
  std::thread thread_;
};

// Delivers the process's interrupt signal (SIGINT; a console interrupt elsewhere) to `handler`,
// called on a thread of its own, once per interrupt, never from the signal context. While a
// subscription lives the interrupt no longer ends the process. At most one subscription may
// exist at a time.
class InterruptSubscription {
 public:
  // Fails with "interrupt pipe: <reason>" when the pipe from the signal handler to the
  // subscriber's thread cannot be made (at the descriptor limit, for example).
  static base::Result<std::unique_ptr<InterruptSubscription>> Subscribe(
      std::function<void()> handler);
  ~InterruptSubscription();
  InterruptSubscription(const InterruptSubscription&) = delete;
  InterruptSubscription& operator=(const InterruptSubscription&) = delete;

 private:
  InterruptSubscription(std::function<void()> handler, int read_fd, int write_fd);

  std::function<void()> handler_;
  std::thread thread_;
};

// Makes a write to a connection or pipe whose reader has gone fail with an error instead of
// ending the process (SIGPIPE ignored). On Windows such a write fails anyway: nothing to do.
void IgnoreBrokenPipes();

// What a process that serves sets up first: IgnoreBrokenPipes, standard streams that carry bytes
// as written and a crash that ends the process with a failure status. Only Windows needs the
// last two: the C runtime's streams start in text mode there (a CR before each newline), and a
// crash would otherwise wait on the system's error dialog; it ends the process with the
// exception's code instead.
void PrepareToServe();

// Sends the interrupt signal to this process (used by tests of the subscription).
void RaiseInterrupt();

// Whether a connection accepted on a TcpListener can be handed to another runtime by its handle
// (gRPC's external connection acceptor). gRPC on Windows cannot take one over; there it binds the
// listener's port itself, once the listener is closed.
#ifdef _WIN32
inline constexpr bool kHandsOverConnections = false;
#else
inline constexpr bool kHandsOverConnections = true;
#endif

// Where the system keeps the root certificates that TLS clients trust. Linux distributions keep
// a bundle in a file, at one of kSystemRootsFiles (the most common first). Windows keeps them in
// its certificate store, which TLS clients read through the system (kRootsInCertificateStore),
// and names no file: one at a fixed path there would be any user's to plant.
#ifdef _WIN32
inline constexpr bool kRootsInCertificateStore = true;
inline constexpr std::array<std::string_view, 0> kSystemRootsFiles = {};
#else
inline constexpr bool kRootsInCertificateStore = false;
inline constexpr std::array<std::string_view, 6> kSystemRootsFiles = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7
    "/etc/ssl/cert.pem",                                  // Alpine, Void
};
#endif

// A TCP listening socket. Accept may block on one thread while Close is called on another; Close
// wakes it. Owns its socket. On Windows the port is the process's alone (SO_EXCLUSIVEADDRUSE),
// and Close releases it at once.
//
// Accept rides out shortages. When taking a connection fails because the descriptor table of
// the process or of the system is full, or the kernel is short of buffers or memory (a peer
// holding thousands of idle connections can exhaust the descriptor table), the connection stays
// queued: Accept waits a little and tries again, doubling the wait from 5 ms up to 1 s while the
// shortage lasts, and the shortage handler hears of it once. Connections already taken are not
// touched, and the listener never fails for it.
class TcpListener {
 public:
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // The network name, "tcp".
  std::string Network() const { return "tcp"; }
  // The bound address as the system reports it, "127.0.0.1:<port>".
  std::string Address() const;
  int Port() const { return port_; }
  int handle() const { return fd_; }

  static constexpr std::chrono::milliseconds kFirstShortagePause{5};
  static constexpr std::chrono::milliseconds kLongestShortagePause{1000};

  // Called on the accepting thread with the reason ("Too many open files") when a shortage
  // starts to hold Accept up; a shortage ends when Accept next takes a connection at its first
  // try. Set it before accepting.
  void SetShortageHandler(std::function<void(const std::string& reason)> handler) {
    shortage_handler_ = std::move(handler);
  }

  // The next connection's handle, owned by the caller; fails with "listener closed" once Close
  // has been called. Called from one thread at a time.
  base::Result<int> Accept();
  // Idempotent.
  void Close();

 private:
  friend base::Result<std::unique_ptr<TcpListener>> ListenTcp(std::string_view host, int port);
  TcpListener(int fd, int wake_read, int wake_write, std::string host, int port);
  // Waits for `duration`, or less when Close is called; true when the listener is still open.
  bool pause(std::chrono::milliseconds duration);

  const int fd_;
  const int wake_read_;
  const int wake_write_;
  const std::string host_;
  const int port_;
  std::atomic<bool> closed_{false};
  std::function<void(const std::string&)> shortage_handler_;
  bool in_shortage_ = false;  // used by the accepting thread only
  // Windows: held by Accept while it uses the socket and by Close, which releases it at once.
  std::mutex socket_mu_;
};

// Listens on `host` (a numeric IPv4 address) and `port`; port 0 lets the system choose.
base::Result<std::unique_ptr<TcpListener>> ListenTcp(std::string_view host, int port);

// One handle to wait for with WaitForHandles: readable, or writable when `write` is set. A
// handle that the peer closed or that failed counts as ready too, so that its reader sees why.
struct HandleWait {
  int handle = -1;
  bool write = false;
  bool ready = false;  // set by WaitForHandles
};

// Waits until one of `waits` is ready or `timeout` has passed (nullopt: no limit), and marks the
// ready ones. For event loops over non-blocking handles.
void WaitForHandles(std::span<HandleWait> waits, std::optional<std::chrono::milliseconds> timeout);

// A handle that any thread can make readable, to end another thread's WaitForHandles early.
// Raise never blocks; Clear makes the handle unreadable again. Owns its handles.
class WakeSignal {
 public:
  static base::Result<std::unique_ptr<WakeSignal>> Create();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  int handle() const { return read_; }
  void Raise();
  void Clear();

 private:
  WakeSignal(int read, int write) : read_(read), write_(write) {}

  const int read_;
  const int write_;
};

// Reads and discards what arrives on `handle` until the peer closes it or reading fails.
void DiscardUntilClosed(int handle);

// A plain TCP connection to host:port, for tests and probes; the caller owns the handle.
base::Result<int> ConnectTcp(std::string_view host, int port);

// Whether `text` is an IPv4 address in dotted-decimal form ("192.0.2.1": four decimal numbers
// from 0 to 255, without leading zeros) or an IPv6 address in any of its text forms
// ("2001:db8::1", "::ffff:192.0.2.1"), as the system's address parser reads them.
bool IsIPv4Address(std::string_view text);
bool IsIPv6Address(std::string_view text);

// The calling thread's stack as text, one frame a line.
std::string CaptureStacktrace();

// Names the calling thread as debuggers, profilers and the system's thread listings show it.
// Linux keeps the first 15 bytes; where the system keeps no names, nothing happens.
void NameCurrentThread(std::string_view name);

// The calling thread's name, or "" where the system keeps none.
std::string CurrentThreadName();

// Hands the pages that the heap holds free back to the system, so that memory freed after a
// large piece of work leaves the resident set instead of staying with the allocator (which keeps
// freed memory in each thread's arena for reuse). Costs a walk over every arena's free memory;
// for after large work only.
void ReleaseFreeMemory();

// From now on, every allocation of at least `min_bytes` is a mapping of its own, given back to
// the system when freed, rather than a block of the heap. The allocator would otherwise raise
// that bound itself each time it sees a large block freed (up to 32 MiB), so that the large
// buffers of a large request, once freed, stay in the heap and pin its pages.
void MapLargeAllocations(size_t min_bytes);

// Ends the process at once with `status`, without running destructors of static objects: threads
// of the RPC runtime may still be running, and everything this program writes is unbuffered. In
// a build with the leak checker (AddressSanitizer), the leak check that a normal exit would run
// runs first; a leak ends the process there, with the checker's report and failure status.
[[noreturn]] void Exit(int status);

}  // namespace platform
