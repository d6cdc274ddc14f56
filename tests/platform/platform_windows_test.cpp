// The Windows implementation of the operating-system layer, run under Wine by the Windows build.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include "platform/platform.h"
#include "testing/matchers.h"

namespace platform {
namespace {

using testing_vn::IsOk;

// Handles travel through this layer as int. Going by way of intptr_t widens the number to pointer
// size, keeping its sign, before it becomes a HANDLE.
HANDLE asHandle(int handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }

// Reads what is in the pipe now, after its writers are gone.
std::string readAll(int handle) {
  // Reads until ReadFile fails or returns no bytes, which on a pipe happens once the last write
  // end is closed. With a write end still open this blocks, so callers close each one first.
  std::string out;
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(asHandle(handle), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

TEST(EnvironmentTest, ReadsValuesInUtf8AndTellsEmptyFromUnset) {
  const struct {
    std::string_view name;
    std::optional<std::string_view> value;
  } kCases[] = {
      {"plain", "VN_PLATFORM_TEST=value"},
      {"non-ASCII", "Grüße, 世界"},
      {"empty", ""},
      {"unset", std::nullopt},
  };
  // The cases run in order on one variable, so each value replaces the one before it. An empty
  // value has to come back as a present empty string, an unset one as nullopt.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_THAT(SetEnvironmentValue("VN_PLATFORM_TEST", c.value), IsOk());
    const auto got = ProcessEnvironment().Lookup("VN_PLATFORM_TEST");
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(*got, *c.value);
    }
  }
  // A value of 5000 characters has to come back whole, which a short fixed buffer in the lookup
  // would not allow.
  const std::string long_value(5000, 'x');
  ASSERT_THAT(SetEnvironmentValue("VN_PLATFORM_TEST", long_value), IsOk());
  EXPECT_EQ(ProcessEnvironment().Get("VN_PLATFORM_TEST"), long_value);
  // Leaves the variable unset for tests that run later in the same process.
  ASSERT_THAT(SetEnvironmentValue("VN_PLATFORM_TEST", std::nullopt), IsOk());
}

TEST(PipeTest, DuplicateWritesToTheSamePipe) {
  auto pipe = CreatePipe();
  ASSERT_TRUE(pipe.has_value());
  auto copy = DuplicateHandle(pipe->write);
  ASSERT_TRUE(copy.has_value());
  // Nothing reads yet, so both writes have to fit in the pipe's buffer. They come to eight bytes.
  ASSERT_THAT(HandleWriter(pipe->write)->Write("one\n"), IsOk());
  ASSERT_THAT(HandleWriter(*copy)->Write("two\n"), IsOk());
  // The copy keeps the pipe open by itself, so both write ends have to go before readAll can see
  // the end.
  CloseHandle(pipe->write);
  CloseHandle(*copy);
  EXPECT_EQ(readAll(pipe->read), "one\ntwo\n");
  CloseHandle(pipe->read);
}

TEST(PipeTest, DrainerKeepsWritersFromBlockingAndStopsWhileTheWriterLives) {
  auto pipe = CreatePipe();
  ASSERT_TRUE(pipe.has_value());
  {
    PipeDrainer drainer(pipe->read);
    // 4 << 20 is 4,194,304 bytes, written on this thread with no other reader. Without the drainer
    // the write would block once the pipe filled up.
    const std::string big(4 << 20, 'x');
    ASSERT_THAT(HandleWriter(pipe->write)->Write(big), IsOk());
    // The write can return before the drainer has counted the last bytes, so the test polls the
    // counter.
    while (drainer.drained() < big.size())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(drainer.drained(), big.size());
  }  // the write end is still open: the drainer's read is cancelled
  CloseHandle(pipe->write);
}

// Standard output and error replaced by pipes and put back: both the system's handles and the C
// runtime's streams follow, and newlines stay single bytes.
TEST(StandardHandlesTest, ReplacedStreamsGoToThePipesInBinaryMode) {
  auto out = CreatePipe();
  auto err = CreatePipe();
  ASSERT_TRUE(out.has_value() && err.has_value());
  // Copies of the present handles, taken before the replacement, are what the streams are put back
  // to below.
  auto saved_out = DuplicateHandle(StandardOutputHandle());
  auto saved_err = DuplicateHandle(StandardErrorHandle());
  ASSERT_TRUE(saved_out.has_value() && saved_err.has_value());
  ASSERT_THAT(ReplaceStandardHandles(out->write, err->write), IsOk());
  std::fputs("c runtime\n", stdout);
  // Flushing pushes the C runtime's text into the pipe before the direct write below. Left in the
  // buffer, it would arrive after "handle".
  std::fflush(stdout);
  (void)HandleWriter(StandardOutputHandle())->Write("handle\n");
  std::fputs("to err\n", stderr);
  std::fflush(stderr);
  // The streams go back before the pipes are read: a standard handle still on a write end would
  // keep readAll waiting.
  ASSERT_THAT(ReplaceStandardHandles(*saved_out, *saved_err), IsOk());
  CloseHandle(out->write);
  CloseHandle(err->write);
  // In text mode the C runtime would have turned each "\n" into "\r\n", and these comparisons
  // would fail.
  EXPECT_EQ(readAll(out->read), "c runtime\nhandle\n");
  EXPECT_EQ(readAll(err->read), "to err\n");
  CloseHandle(out->read);
  CloseHandle(err->read);
}

TEST(InterruptTest, CountedNotFatal) {
  // Declared before the subscription and so destroyed after it, because the callback uses all
  // three by reference and may run on another thread.
  std::mutex mu;
  std::condition_variable cv;
  int seen = 0;
  auto sub = InterruptSubscription::Subscribe([&] {
    std::lock_guard lock(mu);
    ++seen;
    cv.notify_all();
  });
  ASSERT_TRUE(sub.has_value());
  for (int i = 1; i <= 2; ++i) {
    // Raised without holding mu, since the callback locks it. The predicate below also covers a
    // callback that ran before the wait began.
    RaiseInterrupt();
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen == i; }));
  }
}

TEST(TcpListenerTest, PortIsExclusiveAcceptsAndIsFreedOnClose) {
  // Port 0 lets the system pick a free port, and Port() then tells which one it was.
  auto listener = ListenTcp("127.0.0.1", 0);
  ASSERT_TRUE(listener.has_value()) << listener.error().message();
  const int port = (*listener)->Port();
  EXPECT_EQ((*listener)->Address(), "127.0.0.1:" + std::to_string(port));
  auto second = ListenTcp("127.0.0.1", port);
  ASSERT_FALSE(second.has_value());
  EXPECT_THAT(second.error().message(),
              ::testing::StartsWith("listen tcp 127.0.0.1:" + std::to_string(port) + ": "));

  // One thread can connect and then accept, because the system completes the connection while it
  // waits in the listener's queue.
  auto client = ConnectTcp("127.0.0.1", port);
  ASSERT_TRUE(client.has_value()) << client.error().message();
  auto conn = (*listener)->Accept();
  ASSERT_TRUE(conn.has_value()) << conn.error().message();
  ASSERT_THAT(HandleWriter(*client)->Write("hi"), IsOk());
  char buf[2] = {};
  // MSG_WAITALL waits for both bytes, so it does not matter if they arrive separately.
  ASSERT_EQ(::recv(static_cast<SOCKET>(*conn), buf, 2, MSG_WAITALL), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
  CloseHandle(*client);
  CloseHandle(*conn);

  // The pause gives Accept time to block first, so that Close has to wake a waiting call.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (*listener)->Close();
  });
  EXPECT_THAT((*listener)->Accept(), testing_vn::ErrorIs("listener closed"));
  // Joining makes sure that Close has returned before the port is bound again.
  closer.join();
  // Closed means released: the port can be bound again at once (gRPC does so on Windows).
  auto again = ListenTcp("127.0.0.1", port);
  EXPECT_TRUE(again.has_value()) << again.error().message();
}

TEST(WaitForHandlesTest, WakeSignalEndsAWait) {
  auto wake = WakeSignal::Create();
  ASSERT_TRUE(wake.has_value()) << wake.error().message();
  HandleWait wait{(*wake)->handle(), false, false};
  // A timeout of zero only polls, so an unraised signal leaves ready false at once.
  WaitForHandles({&wait, 1}, std::chrono::milliseconds(0));
  EXPECT_FALSE(wait.ready);
  (*wake)->Raise();
  WaitForHandles({&wait, 1}, std::chrono::seconds(10));
  EXPECT_TRUE(wait.ready);
  (*wake)->Clear();
  // Reset by hand, so that the last check shows the result of the new wait and not the earlier
  // true.
  wait.ready = false;
  WaitForHandles({&wait, 1}, std::chrono::milliseconds(0));
  EXPECT_FALSE(wait.ready);
}

// The local time's fields are the UTC time moved by its offset, which is whole minutes.
TEST(LocalTimeTest, FieldsAreTheUtcTimeMovedByTheOffset) {
  const auto now = std::chrono::system_clock::now();
  const LocalTime local = ToLocalTime(now);
  EXPECT_EQ(local.utc_offset_seconds % 60, 0);
  // The offset is added before the split into day and time, so the date can move too: 23:30 UTC
  // with an offset of 3600 is 00:30 on the next day.
  const auto shifted = std::chrono::floor<std::chrono::seconds>(now) +
                       std::chrono::seconds(local.utc_offset_seconds);
  const auto day = std::chrono::floor<std::chrono::days>(shifted);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(shifted - day);
  EXPECT_EQ(local.year, static_cast<int>(date.year()));
  EXPECT_EQ(local.month, static_cast<int>(static_cast<unsigned>(date.month())));
  EXPECT_EQ(local.day, static_cast<int>(static_cast<unsigned>(date.day())));
  EXPECT_EQ(local.hour, time.hours().count());
  EXPECT_EQ(local.minute, time.minutes().count());
  EXPECT_EQ(local.second, time.seconds().count());
}

}  // namespace
}  // namespace platform
