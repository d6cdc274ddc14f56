#include "base/cancellation.h"

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(Cancellation, WaitsEndWhenItIsCancelled) {
  Cancellation ctx;
  EXPECT_FALSE(ctx.Cancelled());
  // A zero or negative limit only checks.
  EXPECT_FALSE(ctx.WaitFor(0ns));
  EXPECT_FALSE(ctx.WaitFor(-1s));

  // Waiters with limits far beyond the test's life, one too long for the clock: the test ends
  // only if Cancel wakes them.
  std::vector<std::future<bool>> waiters;
  for (std::chrono::nanoseconds limit :
       {std::chrono::nanoseconds(24h), std::chrono::nanoseconds::max()}) {
    waiters.push_back(std::async(std::launch::async, [&ctx, limit] { return ctx.WaitFor(limit); }));
  }
  ctx.Cancel();
  for (auto& w : waiters) EXPECT_TRUE(w.get());

  EXPECT_TRUE(ctx.Cancelled());
  EXPECT_TRUE(ctx.WaitFor(24h));
  ctx.Cancel();
  EXPECT_TRUE(ctx.Cancelled());
}

}  // namespace
}  // namespace base
