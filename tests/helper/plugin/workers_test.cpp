/*
 * Checks that Workers runs tasks side by side, on threads carrying its name, and that destroying
 * it waits for a task still running. Promises and futures pass results between the tasks and the
 * test thread.
 */
#include "helper/plugin/internal/workers.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace helper::plugin::internal {
namespace {

// A bound on the waits that use it, so a task that does not get to run makes a check fail instead
// of blocking that wait for good.
constexpr auto kPatience = std::chrono::seconds(20);

// The first task finishes only when the second has run or its wait runs out, so a single shared
// thread would make it report false.
TEST(WorkersTest, ATaskNeverWaitsBehindARunningOne) {
  Workers workers;
  std::promise<void> second_ran;
  std::shared_future<void> second = second_ran.get_future().share();
  std::promise<bool> first_saw_second;
  std::function<void()> first = [&] {
    first_saw_second.set_value(second.wait_for(kPatience) == std::future_status::ready);
  };
  std::function<void()> then = [&] { second_ran.set_value(); };
  ASSERT_TRUE(workers.Run(first));
  ASSERT_TRUE(workers.Run(then));
  EXPECT_TRUE(first_saw_second.get_future().get());
}

TEST(WorkersTest, ATaskRunsOnAThreadOfTheWorkersName) {
  Workers workers;
  std::promise<std::string> name;
  std::function<void()> task = [&] { name.set_value(platform::CurrentThreadName()); };
  ASSERT_TRUE(workers.Run(task));
  EXPECT_EQ(name.get_future().get(), Workers::kThreadName);
}

TEST(WorkersTest, RunsEveryTaskAndTheDestructorWaitsForARunningOne) {
  std::atomic<int> done{0};
  {
    Workers workers;
    for (int round = 0; round < 3; ++round) {
      std::promise<void> finished;
      std::function<void()> task = [&] {
        ++done;
        finished.set_value();
      };
      ASSERT_TRUE(workers.Run(task));
      ASSERT_EQ(finished.get_future().wait_for(kPatience), std::future_status::ready);
    }
    std::function<void()> slow = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++done;
    };
    ASSERT_TRUE(workers.Run(slow));
  }
  // Three rounds and the slow task make 4; reading 3 would mean that the destructor returned
  // during the 50 ms sleep.
  EXPECT_EQ(done, 4);
}

}  // namespace
}  // namespace helper::plugin::internal
