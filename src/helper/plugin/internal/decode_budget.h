// The memory budget of the provider service's calls. What a call decodes from its request (stored
// JSON, private data, flat maps, typed values) takes tens of times the request's bytes while the
// call runs: sixteen upgrades of a stored state just under the 4 MiB a request may carry peaked
// at 3.2 GB together. The budget bounds the bytes of requests whose calls run at one time, so that
// large requests arriving together run a few at a time and the rest wait their turn; small calls
// weigh next to nothing and pass, and calls without a request payload (GetSchema, Stop) never
// wait. A call holds its weight from before it decodes until its answer is made.
//
// Memory freed by a large call stays with the allocator, in the arena of the thread that used
// it, unless it is handed back: after a large call, once calls have been quiet for a moment (gRPC
// frees a call's request and answer only after the call has ended), a thread of the budget's own
// hands the heap's free pages back to the system.
//
// Waiting never holds a thread: TryTake answers at once, and TakeLater hands the hold over when
// it is granted (base::WeightedSemaphore, first come, first served).
//
// Thread-safe. The destructor waits for a pending hand-back; holds must not outlive the budget.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "base/weighted_semaphore.h"

namespace helper::plugin::internal {

class DecodeBudget {
 public:
  // The bytes of requests whose calls may run at one time: two calls of the largest request, or
  // thousands of a resource's usual few kilobytes (bench/e2e/memory_run: sixteen calls of the
  // costliest 4 MiB request then peak at 700 to 800 MB).
  static constexpr int64_t kBytes = int64_t{8} << 20;
  // A call of at least this many request bytes has its freed memory handed back.
  static constexpr int64_t kLargeRequestBytes = int64_t{1} << 20;
  // How long calls must have been quiet after a large one before the hand-back.
  static constexpr std::chrono::milliseconds kQuiet{100};

  // A call's share of the budget, given back when destroyed.
  class Hold {
   public:
    Hold() = default;
    Hold(DecodeBudget* budget, base::WeightedSemaphore::Permit permit)
        : budget_(budget), permit_(std::move(permit)) {}
    Hold(Hold&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), permit_(std::move(other.permit_)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold();

   private:
    DecodeBudget* budget_ = nullptr;
    base::WeightedSemaphore::Permit permit_;
  };

  explicit DecodeBudget(int64_t bytes = kBytes) : semaphore_(bytes) {}
  ~DecodeBudget();
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // The hold for a request of `request_bytes`, when it is free now and nobody waits ahead.
  std::optional<Hold> TryTake(int64_t request_bytes);
  // The hold for a request of `request_bytes`, handed to `granted` when it is free: at once, on
  // this thread, or later, on the thread whose release freed it (see base::WeightedSemaphore:
  // `granted` should only hand the call on to a thread of its own).
  void TakeLater(int64_t request_bytes, std::function<void(Hold)> granted);

 private:
  // Asks for a hand-back once calls have been quiet for kQuiet.
  void scheduleRelease();
  void releaseWhenQuiet();
  // Waits until calls have been quiet for kQuiet since the last large one; false once the
  // budget closes.
  bool quietPeriodEnded();

  base::WeightedSemaphore semaphore_;

  base::Mutex mu_;
  base::CondVar wake_;
  std::optional<std::chrono::steady_clock::time_point> release_at_ GUARDED_BY(mu_);
  bool closing_ GUARDED_BY(mu_) = false;
  std::thread releaser_ GUARDED_BY(mu_);  // started by the first large call
};

}  // namespace helper::plugin::internal
