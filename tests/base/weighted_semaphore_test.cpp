/*
 * Checks a semaphore whose permits carry a weight and give it back when released, destroyed or
 * overwritten. One test races eight threads to look for overcommitment; the others step through
 * grants in a fixed order, reading `available()` between steps. Callbacks passed to `AcquireAsync`
 * must store the permit they receive, since dropping it would return the units at once.
 */
#include "base/weighted_semaphore.h"

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace base {
namespace {

using ::testing::ElementsAre;
using Permit = WeightedSemaphore::Permit;

TEST(WeightedSemaphore, HoldersTogetherNeverTakeMoreThanTheCapacity) {
  constexpr int64_t kCapacity = 64;
  WeightedSemaphore semaphore(kCapacity);
  std::atomic<int64_t> held{0};
  std::atomic<int64_t> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Weights run from 1 to 40, so two holders may or may not fit into 64 together and threads
        // have to wait at times.
        const int64_t weight = 1 + (t * 7 + i * 13) % 40;
        const Permit permit = semaphore.Acquire(weight);
        const int64_t now = held.fetch_add(permit.weight()) + permit.weight();
        int64_t seen = most.load();
        // Raises `most` to `now` unless another thread has already recorded more. A failed
        // exchange reloads `seen`, so the loop ends once the maximum is at least `now`.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Subtracted while the permit is still held. Done after its release, another thread could
        // add its weight first and `held` would exceed the capacity without any fault in the
        // semaphore.
        held.fetch_sub(permit.weight());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(most.load(), kCapacity);
  EXPECT_EQ(semaphore.available(), kCapacity);
}

TEST(WeightedSemaphore, WaitersAreServedInTheirOrderOfArrival) {
  WeightedSemaphore semaphore(10);
  Permit first = semaphore.Acquire(6);
  std::vector<std::string> granted;
  std::vector<Permit> permits;
  // The returned callback copies `name`, which is gone once `note` returns, but refers to the two
  // vectors, which outlive it.
  const auto note = [&](std::string name) {
    return [&, name](Permit permit) {
      granted.push_back(name + "=" + std::to_string(permit.weight()));
      permits.push_back(std::move(permit));
    };
  };
  semaphore.AcquireAsync(8, note("heavy"));
  // Four units are free, but the heavy waiter came first.
  semaphore.AcquireAsync(2, note("light"));
  EXPECT_THAT(granted, ElementsAre());
  EXPECT_EQ(semaphore.available(), 4);
  // One unit would fit into the four free ones, yet trying must not overtake the queued waiters.
  EXPECT_FALSE(semaphore.TryAcquire(1).has_value());

  // Returns 6 to the 4 free units: the 10 cover heavy's 8, then light's 2, leaving 0.
  first.Release();
  EXPECT_THAT(granted, ElementsAre("heavy=8", "light=2"));
  EXPECT_EQ(semaphore.available(), 0);
  permits.clear();
  EXPECT_EQ(semaphore.available(), 10);
  std::optional<Permit> tried = semaphore.TryAcquire(7);
  ASSERT_TRUE(tried.has_value());
  EXPECT_EQ(tried->weight(), 7);
  // 10 - 7 leaves 3, one too few.
  EXPECT_FALSE(semaphore.TryAcquire(4).has_value());
}

TEST(WeightedSemaphore, AnAsynchronousGrantRunsAtOnceWhenFreeAndOtherwiseOnTheReleasingThread) {
  WeightedSemaphore semaphore(4);
  std::thread::id ran_on;
  Permit held;
  semaphore.AcquireAsync(4, [&](Permit permit) {
    ran_on = std::this_thread::get_id();
    held = std::move(permit);
  });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(semaphore.available(), 0);

  Permit later;
  semaphore.AcquireAsync(1, [&](Permit permit) {
    ran_on = std::this_thread::get_id();
    later = std::move(permit);
  });
  EXPECT_EQ(later.weight(), 0) << "not granted while the capacity is taken";
  std::thread releaser([&] { held.Release(); });
  // Read before `join`, after which the thread object no longer has an id.
  const std::thread::id releaser_id = releaser.get_id();
  releaser.join();
  EXPECT_EQ(ran_on, releaser_id);
  EXPECT_EQ(later.weight(), 1);
}

TEST(WeightedSemaphore, ABlockedAcquireTakesItsWeightOnceReleased) {
  WeightedSemaphore semaphore(10);
  Permit all = semaphore.Acquire(10);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    const Permit permit = semaphore.Acquire(5);
    got = true;
  });
  // The waiter may not have reached `Acquire` yet; the outcome is the same whether it blocks first
  // or finds the units free.
  all.Release();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(semaphore.available(), 10);
}

TEST(WeightedSemaphore, AnOversizedWeightTakesTheWholeCapacityAndANullOneNothing) {
  WeightedSemaphore semaphore(10);
  Permit oversized = semaphore.Acquire(1000);
  // The weight is cut to the capacity; waiting for 1000 units out of 10 could never end.
  EXPECT_EQ(oversized.weight(), 10);
  EXPECT_EQ(semaphore.available(), 0);
  // Weightless holders never wait, even with nothing left.
  const Permit none = semaphore.Acquire(0);
  EXPECT_EQ(none.weight(), 0);

  Permit moved = std::move(oversized);
  EXPECT_EQ(oversized.weight(), 0);  // NOLINT(bugprone-use-after-move): a moved-from permit
  EXPECT_EQ(semaphore.available(), 0);
  // Overwriting a permit releases what it held, so all 10 units return here.
  moved = Permit();
  EXPECT_EQ(semaphore.available(), 10);
}

}  // namespace
}  // namespace base
