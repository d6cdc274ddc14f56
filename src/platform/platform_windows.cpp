// Windows implementation of platform.h.
//
// Handles are the system's own: a HANDLE for standard streams and pipes, a SOCKET for network
// connections, passed as int. Windows keeps both within 32 bits so that they survive such a
// round trip (sign-extended back), and gives a socket and a handle that are open at the same
// time different values, so one int names one object. Standard output and standard error of
// the C runtime (descriptors 1 and 2) follow the standard handles when they are replaced.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h first: windows.h would otherwise bring in the old winsock.h.
#include <windows.h>
// After windows.h, which they need.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <pthread.h>

#include "base/format.h"
#include "platform/platform.h"

namespace platform {
namespace {

HANDLE asHandle(int handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }
int fromHandle(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }
SOCKET asSocket(int handle) { return static_cast<SOCKET>(static_cast<intptr_t>(handle)); }
int fromSocket(SOCKET socket) { return static_cast<int>(static_cast<intptr_t>(socket)); }

std::string toUtf8(const wchar_t* text, int length) {
  if (length <= 0) return "";
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(std::max(size, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring toWide(std::string_view text) {
  if (text.empty()) return L"";
  const int length = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(size, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

// The system's text for an error code (GetLastError or WSAGetLastError), in UTF-8.
std::string errorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? toUtf8(buffer, static_cast<int>(n)) : "";
  ::LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? base::Sprintf("error %d", static_cast<int>(code)) : text;
}

std::string lastErrorText() { return errorText(::GetLastError()); }
std::string socketErrorText() { return errorText(static_cast<DWORD>(::WSAGetLastError())); }

// Winsock is started once, before the first socket; it stays up for the life of the process.
bool startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

bool isSocket(int handle) {
  int type = 0;
  int length = sizeof type;
  return ::getsockopt(asSocket(handle), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type),
                      &length) == 0;
}

// A socket that no child process inherits.
SOCKET newSocket() {
  if (!startWinsock()) return INVALID_SOCKET;
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

base::Status setBlocking(SOCKET socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  if (::ioctlsocket(socket, FIONBIO, &non_blocking) != 0) return base::Fail(socketErrorText());
  return base::Ok();
}

class ProcessEnv final : public Environment {
 public:
  std::optional<std::string> Lookup(std::string_view name) const override {
    const std::wstring key = toWide(name);
    std::wstring value(256, L'\0');
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD n =
          ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
      if (n == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      // Too small: n is the size needed, with the terminating null.
      if (n >= value.size()) {
        value.resize(n);
        continue;
      }
      return toUtf8(value.data(), static_cast<int>(n));
    }
  }
};

// Writes to a pipe, file or console handle, or to a socket, whole.
class HandleOutput final : public Writer {
 public:
  explicit HandleOutput(int handle) : handle_(handle), socket_(isSocket(handle)) {}
  base::Status Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    while (!data.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 30));
      DWORD n = 0;
      if (socket_) {
        const int sent = ::send(asSocket(handle_), data.data(), static_cast<int>(chunk), 0);
        if (sent == SOCKET_ERROR) return base::Fail(socketErrorText());
        n = static_cast<DWORD>(sent);
      } else if (!::WriteFile(asHandle(handle_), data.data(), chunk, &n, nullptr)) {
        return base::Fail(lastErrorText());
      }
      data.remove_prefix(n);
    }
    return base::Ok();
  }

 private:
  const int handle_;
  const bool socket_;
  std::mutex mu_;
};

// Points C runtime descriptor `fd` (1 or 2) at a duplicate of `handle`, in binary mode.
base::Status redirectDescriptor(int fd, HANDLE handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return base::Fail(lastErrorText());
  }
  const int copy_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY);
  if (copy_fd < 0) {
    ::CloseHandle(copy);
    return base::Fail("cannot open a descriptor for the pipe");
  }
  const int status = ::_dup2(copy_fd, fd);
  ::_close(copy_fd);
  if (status != 0) return base::Fail("cannot replace a standard descriptor");
  ::_setmode(fd, _O_BINARY);
  return base::Ok();
}

// Console interrupts reach the handler on a thread the system starts for each; they are handed
// to the subscriber's thread through a semaphore that counts them.
std::atomic<HANDLE> interruptSemaphore{nullptr};
std::atomic<bool> interruptQuitting{false};

BOOL WINAPI onConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (HANDLE semaphore = interruptSemaphore.load()) ::ReleaseSemaphore(semaphore, 1, nullptr);
  return TRUE;
}

// Ends the process with the exception's code, without the system's error report: no dialog box
// waits for a user the plug-in does not have, and the exit status tells every parent, Wine's
// too, that the process crashed.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  const std::string line = base::Sprintf("fatal exception 0x%08x\n", static_cast<uint64_t>(code));
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
  ::TerminateProcess(::GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

// A connected pair of loopback sockets: what WaitForHandles can watch (it polls sockets), made
// the way the system has no call for. The connection accepted is checked to be the one made
// here, so that no other program can slip in between.
base::Result<std::pair<SOCKET, SOCKET>> socketPair() {
  SOCKET listener = newSocket();
  if (listener == INVALID_SOCKET) return base::Fail(socketErrorText());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof addr;
  BOOL exclusive = TRUE;
  ::setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  SOCKET client = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
  std::string failure;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
      (client = newSocket()) == INVALID_SOCKET ||
      ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    failure = socketErrorText();
  } else {
    sockaddr_in mine{};
    sockaddr_in peer{};
    int mine_length = sizeof mine;
    int peer_length = sizeof peer;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&mine), &mine_length);
    server = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peer_length);
    if (server == INVALID_SOCKET) {
      failure = socketErrorText();
    } else if (peer.sin_port != mine.sin_port || peer.sin_addr.s_addr != mine.sin_addr.s_addr) {
      failure = "socket pair: an unexpected peer connected";
    }
  }
  ::closesocket(listener);
  if (!failure.empty()) {
    if (client != INVALID_SOCKET) ::closesocket(client);
    if (server != INVALID_SOCKET) ::closesocket(server);
    return base::Fail(failure);
  }
  return std::pair{server, client};
}

}  // namespace

const Environment& ProcessEnvironment() {
  static const ProcessEnv env;
  return env;
}

base::Status SetEnvironmentValue(std::string_view name, std::optional<std::string_view> value) {
  const std::wstring key = toWide(name);
  const std::wstring text = value ? toWide(*value) : L"";
  if (!::SetEnvironmentVariableW(key.c_str(), value ? text.c_str() : nullptr)) {
    return base::Fail(lastErrorText());
  }
  return base::Ok();
}

LocalTime ToLocalTime(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  // FILETIME counts 100-nanosecond steps from 1601-01-01, 11644473600 seconds before 1970.
  const uint64_t ticks = static_cast<uint64_t>(secs.count() + 11644473600LL) * 10000000ULL;
  FILETIME utc_file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  FILETIME local_file{};
  LocalTime out;
  if (!::FileTimeToSystemTime(&utc_file, &utc) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !::SystemTimeToFileTime(&local, &local_file)) {
    local = utc;
    local_file = utc_file;
  }
  const uint64_t local_ticks =
      (static_cast<uint64_t>(local_file.dwHighDateTime) << 32) | local_file.dwLowDateTime;
  out.year = local.wYear;
  out.month = local.wMonth;
  out.day = local.wDay;
  out.hour = local.wHour;
  out.minute = local.wMinute;
  out.second = local.wSecond;
  out.nanosecond = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  out.utc_offset_seconds = static_cast<int>(
      (static_cast<int64_t>(local_ticks) - static_cast<int64_t>(ticks)) / 10000000LL);
  return out;
}

std::shared_ptr<Writer> HandleWriter(int handle) { return std::make_shared<HandleOutput>(handle); }

int StandardErrorHandle() { return fromHandle(::GetStdHandle(STD_ERROR_HANDLE)); }

int StandardOutputHandle() { return fromHandle(::GetStdHandle(STD_OUTPUT_HANDLE)); }

// Only a console's handles have a console mode.
bool IsTerminal(int handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(asHandle(handle), &mode) != 0;
}

base::Result<int> DuplicateHandle(int handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), asHandle(handle), ::GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    return base::Fail(lastErrorText());
  }
  return fromHandle(copy);
}

void CloseHandle(int handle) {
  if (handle == -1) return;
  if (::closesocket(asSocket(handle)) == 0) return;
  ::CloseHandle(asHandle(handle));
}

base::Status SetNonBlocking(int handle) { return setBlocking(asSocket(handle), false); }

base::Result<Pipe> CreatePipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 0)) return base::Fail(lastErrorText());
  return Pipe{fromHandle(read), fromHandle(write)};
}

base::Status ReplaceStandardHandles(int out, int err) {
  if (!::SetStdHandle(STD_OUTPUT_HANDLE, asHandle(out)) ||
      !::SetStdHandle(STD_ERROR_HANDLE, asHandle(err))) {
    return base::Fail(lastErrorText());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  if (auto status = redirectDescriptor(1, asHandle(out)); !status) return status;
  return redirectDescriptor(2, asHandle(err));
}

PipeDrainer::PipeDrainer(int handle) : handle_(handle) {
  thread_ = std::thread([this] { run(); });
}

PipeDrainer::~PipeDrainer() {
  // Anonymous pipes cannot be waited on, so the thread blocks in ReadFile; cancelling that read
  // ends it. A cancel that comes before the thread is inside ReadFile finds nothing to cancel,
  // hence the loop.
  const HANDLE thread = pthread_gethandle(thread_.native_handle());
  while (::WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
    ::CancelSynchronousIo(thread);
    if (::WaitForSingleObject(thread, 10) != WAIT_TIMEOUT) break;
  }
  thread_.join();
  CloseHandle(handle_);
}

void PipeDrainer::run() {
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(asHandle(handle_), buf, sizeof buf, &n, nullptr) || n == 0) return;
    drained_.fetch_add(n);
  }
}

base::Result<std::unique_ptr<InterruptSubscription>> InterruptSubscription::Subscribe(
    std::function<void()> handler) {
  HANDLE semaphore = ::CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
  if (semaphore == nullptr) return base::Fail("interrupt semaphore: " + lastErrorText());
  return std::unique_ptr<InterruptSubscription>(
      new InterruptSubscription(std::move(handler), fromHandle(semaphore), -1));
}

InterruptSubscription::InterruptSubscription(std::function<void()> handler, int read_fd, int)
    : handler_(std::move(handler)) {
  const HANDLE semaphore = asHandle(read_fd);
  interruptQuitting.store(false);
  interruptSemaphore.store(semaphore);
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
  thread_ = std::thread([this, semaphore] {
    while (::WaitForSingleObject(semaphore, INFINITE) == WAIT_OBJECT_0 &&
           !interruptQuitting.load()) {
      handler_();
    }
  });
}

InterruptSubscription::~InterruptSubscription() {
  ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
  const HANDLE semaphore = interruptSemaphore.exchange(nullptr);
  interruptQuitting.store(true);
  ::ReleaseSemaphore(semaphore, 1, nullptr);
  thread_.join();
  ::CloseHandle(semaphore);
}

void IgnoreBrokenPipes() {}

void PrepareToServe() {
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(onUnhandledException);
}

void RaiseInterrupt() {
  if (::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return;
  // A process without a console (its streams are pipes) gets one of its own to deliver the
  // event through; the standard handles stay what they were.
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  ::FreeConsole();
  ::AllocConsole();
  ::SetStdHandle(STD_INPUT_HANDLE, in);
  ::SetStdHandle(STD_OUTPUT_HANDLE, out);
  ::SetStdHandle(STD_ERROR_HANDLE, err);
  ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

// The Windows listener: fd_ is the socket, wake_read_ an event set by Close, wake_write_ the
// event the socket signals when a connection waits (WSAEventSelect).
TcpListener::TcpListener(int fd, int wake_read, int wake_write, std::string host, int port)
    : fd_(fd),
      wake_read_(wake_read),
      wake_write_(wake_write),
      host_(std::move(host)),
      port_(port) {}

TcpListener::~TcpListener() {
  Close();
  ::CloseHandle(asHandle(wake_read_));
  ::WSACloseEvent(asHandle(wake_write_));
}

std::string TcpListener::Address() const { return host_ + ":" + std::to_string(port_); }

base::Result<int> TcpListener::Accept() {
  std::chrono::milliseconds wait = kFirstShortagePause;
  bool after_pause = false;
  for (bool first_try = true;; first_try = false) {
    // After a pause the connection is still queued but its event may not be set again.
    if (!after_pause) {
      const HANDLE events[2] = {asHandle(wake_read_), asHandle(wake_write_)};
      const DWORD which = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0 + 1) return base::Fail("listener closed");
    }
    after_pause = false;
    SOCKET conn = INVALID_SOCKET;
    int err = 0;
    {
      std::lock_guard lock(socket_mu_);
      if (closed_.load()) return base::Fail("listener closed");
      conn = ::accept(asSocket(fd_), nullptr, nullptr);
      if (conn == INVALID_SOCKET) err = ::WSAGetLastError();
    }
    if (conn != INVALID_SOCKET) {
      // A connection inherits the listener's event selection and with it non-blocking mode;
      // it is handed out as a plain blocking socket. No Nagle delay, as on Linux.
      ::WSAEventSelect(conn, nullptr, 0);
      (void)setBlocking(conn, true);
      const BOOL on = TRUE;
      ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      if (first_try) in_shortage_ = false;
      return fromSocket(conn);
    }
    if (err == WSAEWOULDBLOCK || err == WSAECONNRESET || err == WSAEINTR) continue;
    if (err != WSAEMFILE && err != WSAENOBUFS) return base::Fail(errorText(err));
    if (!in_shortage_ && shortage_handler_) shortage_handler_(errorText(err));
    in_shortage_ = true;
    if (!pause(wait)) return base::Fail("listener closed");
    wait = std::min(wait * 2, kLongestShortagePause);
    after_pause = true;
  }
}

bool TcpListener::pause(std::chrono::milliseconds duration) {
  if (closed_.load()) return false;
  ::WaitForSingleObject(asHandle(wake_read_), static_cast<DWORD>(duration.count()));
  return !closed_.load();
}

void TcpListener::Close() {
  // The socket goes at once, so that new connections are refused and its port is free for
  // whoever binds it next (gRPC, see kHandsOverConnections); an Accept in progress holds the
  // lock while it uses the socket.
  std::lock_guard lock(socket_mu_);
  if (closed_.exchange(true)) return;
  ::SetEvent(asHandle(wake_read_));
  ::closesocket(asSocket(fd_));
}

base::Result<std::unique_ptr<TcpListener>> ListenTcp(std::string_view host, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const std::string host_text(host);
  if (port < 0 || port > 65535 || ::inet_pton(AF_INET, host_text.c_str(), &addr.sin_addr) != 1) {
    return base::Fail(base::Sprintf("listen tcp %s:%d: invalid address", host_text, port));
  }
  const SOCKET fd = newSocket();
  if (fd == INVALID_SOCKET) return base::Fail(socketErrorText());
  // The port is this process's alone: without SO_EXCLUSIVEADDRUSE another program could bind
  // it too (with SO_REUSEADDR) and take connections meant for the plug-in.
  const BOOL exclusive = TRUE;
  HANDLE closed = nullptr;
  WSAEVENT pending = WSA_INVALID_EVENT;
  std::string failure;
  if (::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    failure = socketErrorText();
  } else if ((closed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr)) == nullptr ||
             (pending = ::WSACreateEvent()) == WSA_INVALID_EVENT ||
             ::WSAEventSelect(fd, pending, FD_ACCEPT) != 0) {
    failure = lastErrorText();
  }
  if (!failure.empty()) {
    ::closesocket(fd);
    if (closed != nullptr) ::CloseHandle(closed);
    if (pending != WSA_INVALID_EVENT) ::WSACloseEvent(pending);
    return base::Fail(base::Sprintf("listen tcp %s:%d: %s", host_text, port, failure));
  }
  int length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return std::unique_ptr<TcpListener>(new TcpListener(
      fromSocket(fd), fromHandle(closed), fromHandle(pending), host_text, ntohs(addr.sin_port)));
}

namespace {

bool parsesAs(int family, std::string_view text) {
  // No address form is longer; a longer text need not be copied to find that out.
  if (text.size() > INET6_ADDRSTRLEN) return false;
  // The parser would stop at a NUL byte and take what comes before it.
  if (text.find('\0') != std::string_view::npos) return false;
  startWinsock();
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
  const SOCKET fd = newSocket();
  if (fd == INVALID_SOCKET) return base::Fail(socketErrorText());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::string failure = socketErrorText();
    ::closesocket(fd);
    return base::Fail(failure);
  }
  return fromSocket(fd);
}

void WaitForHandles(std::span<HandleWait> waits, std::optional<std::chrono::milliseconds> timeout) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(waits.size());
  for (const HandleWait& w : waits) {
    fds.push_back({asSocket(w.handle), static_cast<SHORT>(w.write ? POLLWRNORM : POLLRDNORM), 0});
  }
  const INT timeout_ms = timeout ? static_cast<INT>(std::max<int64_t>(timeout->count(), 0)) : -1;
  if (fds.empty()) {
    ::Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return;
  }
  ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout_ms);
  for (size_t i = 0; i < waits.size(); ++i) waits[i].ready = fds[i].revents != 0;
}

base::Result<std::unique_ptr<WakeSignal>> WakeSignal::Create() {
  auto pair = socketPair();
  if (!pair) return base::Fail(pair.error());
  if (!setBlocking(pair->first, false) || !setBlocking(pair->second, false)) {
    ::closesocket(pair->first);
    ::closesocket(pair->second);
    return base::Fail(socketErrorText());
  }
  return std::unique_ptr<WakeSignal>(
      new WakeSignal(fromSocket(pair->first), fromSocket(pair->second)));
}

WakeSignal::~WakeSignal() {
  ::closesocket(asSocket(read_));
  ::closesocket(asSocket(write_));
}

void WakeSignal::Raise() {
  // A full buffer is readable already, so a send that would block is not needed.
  const char byte = 1;
  ::send(asSocket(write_), &byte, 1, 0);
}

void WakeSignal::Clear() {
  char buf[256];
  while (::recv(asSocket(read_), buf, sizeof buf, 0) > 0) {
  }
}

void DiscardUntilClosed(int handle) {
  char buf[4096];
  if (isSocket(handle)) {
    while (::recv(asSocket(handle), buf, sizeof buf, 0) > 0) {
    }
    return;
  }
  DWORD n = 0;
  while (::ReadFile(asHandle(handle), buf, sizeof buf, &n, nullptr) && n > 0) {
  }
}

std::string CaptureStacktrace() {
  void* frames[62];
  const USHORT n = ::RtlCaptureStackBackTrace(0, 62, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < n; ++i) {
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    std::string name = "?";
    if (::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(frames[i]), &module)) {
      const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
      name = toUtf8(path, static_cast<int>(length));
      if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos) {
        name.erase(0, slash + 1);
      }
    }
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(module);
    out += base::Sprintf("%s+0x%x\n", name, static_cast<uint64_t>(offset));
  }
  return out;
}

namespace {

// Thread names came with Windows 10 1607; on older systems kernel32 lacks these functions.
template <typename Function>
Function kernel32Function(const char* name) {
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name);
  // Through a function type without parameters, as GetProcAddress's own callers must.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

void NameCurrentThread(std::string_view name) {
  using Set = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const Set set = kernel32Function<Set>("SetThreadDescription");
  if (set != nullptr) (void)set(::GetCurrentThread(), toWide(name).c_str());
}

std::string CurrentThreadName() {
  using Get = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const Get get = kernel32Function<Get>("GetThreadDescription");
  PWSTR name = nullptr;
  if (get == nullptr || FAILED(get(::GetCurrentThread(), &name))) return "";
  std::string out = toUtf8(name, static_cast<int>(std::wcslen(name)));
  ::LocalFree(name);
  return out;
}

void ReleaseFreeMemory() {
  // The C runtime's heap gives its free pages back; the process heap under it keeps nothing
  // large, which it maps apart itself.
  (void)::_heapmin();
}

// The process heap already maps blocks of more than about 512 KiB on their own, and frees them
// to the system at once.
void MapLargeAllocations(size_t) {}

void Exit(int status) {
  // At once: other threads may hold locks that an orderly exit (ExitProcess) would wait for.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  std::_Exit(status);
}

}  // namespace platform
