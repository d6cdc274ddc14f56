#include "platform/platform.h"

#include <condition_variable>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/matchers.h"

namespace platform {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOk;

std::string readAll(int fd) {
  std::string out;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

TEST(ThreadNameTest, ANameBeyondWhatLinuxKeepsIsCutNotRefused) {
  std::string named;
  std::thread thread([&] {
    NameCurrentThread("a-name-of-twenty-six-bytes");
    named = CurrentThreadName();
  });
  thread.join();
  EXPECT_EQ(named, "a-name-of-twent");
}

TEST(PipeTest, DuplicateWritesToTheSamePipe) {
  auto pipe = CreatePipe();
  ASSERT_THAT(pipe, IsOk());
  auto dup = DuplicateHandle(pipe->write);
  ASSERT_THAT(dup, IsOk());
  EXPECT_NE(*dup, pipe->write);
  ASSERT_THAT(HandleWriter(pipe->write)->Write("one "), IsOk());
  ASSERT_THAT(HandleWriter(*dup)->Write("two"), IsOk());
  CloseHandle(pipe->write);
  CloseHandle(*dup);
  EXPECT_EQ(readAll(pipe->read), "one two");
  CloseHandle(pipe->read);
}

TEST(PipeTest, DrainerKeepsWritersFromBlocking) {
  auto pipe = CreatePipe();
  ASSERT_THAT(pipe, IsOk());
  {
    PipeDrainer drainer(pipe->read);
    // Far more than a pipe holds: without the drainer this write would never return.
    const std::string big(4 << 20, 'x');
    EXPECT_THAT(HandleWriter(pipe->write)->Write(big), IsOk());
  }
  // The drainer owned and closed the read end; writing now fails instead of blocking.
  IgnoreBrokenPipes();
  EXPECT_FALSE(HandleWriter(pipe->write)->Write("late").has_value());
  CloseHandle(pipe->write);
}

TEST(StandardHandlesTest, ReplacedOutputGoesToThePipe) {
  auto out = CreatePipe();
  auto err = CreatePipe();
  ASSERT_THAT(out, IsOk());
  ASSERT_THAT(err, IsOk());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto saved = DuplicateHandle(StandardOutputHandle());
    if (!ReplaceStandardHandles(out->write, err->write)) _exit(3);
    (void)!::write(STDOUT_FILENO, "to out", 6);
    (void)!::write(STDERR_FILENO, "to err", 6);
    // The duplicate taken before still reaches the original output, not the pipe.
    _exit(saved && *saved != STDOUT_FILENO ? 0 : 4);
  }
  CloseHandle(out->write);
  CloseHandle(err->write);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readAll(out->read), "to out");
  EXPECT_EQ(readAll(err->read), "to err");
  CloseHandle(out->read);
  CloseHandle(err->read);
}

// After the swap, sanitizer reports still reach the original standard error, UndefinedBehavior-
// Sanitizer's too: gcc links it as a runtime of its own, with a report stream of its own.
TEST(StandardHandlesDeathTest, SanitizerReportsReachTheOriginalStandardError) {
  void* ubsan = ::dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (ubsan == nullptr) GTEST_SKIP() << "not a build with gcc's UndefinedBehaviorSanitizer";
  ::dlclose(ubsan);
  EXPECT_DEATH(
      {
        auto out = CreatePipe();
        auto err = CreatePipe();
        if (!out || !err || !ReplaceStandardHandles(out->write, err->write)) _exit(3);
        volatile int largest = std::numeric_limits<int>::max();
        largest = largest + 1;
      },
      "runtime error: signed integer overflow");
}

TEST(InterruptTest, CountedNotFatal) {
  std::mutex mu;
  std::condition_variable cv;
  int seen = 0;
  {
    auto sub = InterruptSubscription::Subscribe([&] {
      std::lock_guard lock(mu);
      ++seen;
      cv.notify_all();
    });
    ASSERT_THAT(sub, IsOk());
    for (int i = 1; i <= 3; ++i) {
      RaiseInterrupt();
      std::unique_lock lock(mu);
      // Standard signals do not queue: each one is awaited before the next is sent.
      cv.wait(lock, [&] { return seen == i; });
    }
  }
  EXPECT_EQ(seen, 3);
}

// At the descriptor limit the subscription fails as a value; it used to throw, and nothing
// caught it, so an environmental failure ended the plug-in.
TEST(InterruptTest, NoPipeAtTheDescriptorLimitIsAnError) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) fillers.push_back(fd);
  auto sub = InterruptSubscription::Subscribe([] {});
  for (int fd : fillers) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_THAT(sub, ErrorIs("interrupt pipe: Too many open files"));
}

TEST(TcpListenerTest, AcceptConnectAndClose) {
  auto listener = ListenTcp("127.0.0.1", 0);
  ASSERT_THAT(listener, IsOk());
  const int port = (*listener)->Port();
  EXPECT_GT(port, 0);
  EXPECT_EQ((*listener)->Address(), "127.0.0.1:" + std::to_string(port));

  EXPECT_THAT(ListenTcp("127.0.0.1", port),
              ErrorIs("listen tcp 127.0.0.1:" + std::to_string(port) + ": Address already in use"));
  EXPECT_THAT(ListenTcp("localhost", 0), ErrorIs("listen tcp localhost:0: invalid address"));

  auto client = ConnectTcp("127.0.0.1", port);
  ASSERT_THAT(client, IsOk());
  auto conn = (*listener)->Accept();
  ASSERT_THAT(conn, IsOk());
  // Accepted connections send at once: a TLS handshake must not wait for delayed acknowledgements.
  int nodelay = 0;
  socklen_t length = sizeof nodelay;
  ASSERT_EQ(::getsockopt(*conn, IPPROTO_TCP, TCP_NODELAY, &nodelay, &length), 0);
  EXPECT_NE(nodelay, 0);
  ASSERT_EQ(::write(*client, "hi", 2), 2);
  CloseHandle(*client);
  EXPECT_EQ(readAll(*conn), "hi");
  CloseHandle(*conn);

  // Close wakes an Accept that is waiting, and the port stops taking connections.
  std::thread closer([&] { (*listener)->Close(); });
  EXPECT_THAT((*listener)->Accept(), ErrorIs("listener closed"));
  closer.join();
  EXPECT_THAT(ConnectTcp("127.0.0.1", port), ErrorIs("Connection refused"));
}

}  // namespace
}  // namespace platform
