// CancelContext: a signal that long work should be abandoned, raised once and never lowered. The
// provider's stop context is one: the host's Stop cancels it, and provider code checks it
// between steps (Cancelled) or waits on it with a time limit (WaitFor), so that a stop ends a
// wait at once rather than after it.
//
//   if (ctx->WaitFor(std::chrono::seconds(1))) return base::Fail("stopped");
//
// Safe for concurrent use: any number of threads may wait while another cancels.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace helper::schema {

class CancelContext {
 public:
  CancelContext() = default;
  CancelContext(const CancelContext&) = delete;
  CancelContext& operator=(const CancelContext&) = delete;

  // Raises the signal and wakes every waiter. Cancelling twice is harmless.
  void Cancel();

  // Whether the signal is raised. Never blocks.
  bool Cancelled() const;

  // Blocks until the signal is raised or `timeout` has passed, whichever comes first, and
  // returns Cancelled(). A timeout of zero or less only checks; one too long for the clock
  // waits without a limit.
  bool WaitFor(std::chrono::nanoseconds timeout) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cancelled_cv_;
  bool cancelled_ = false;  // guarded by mu_
};

}  // namespace helper::schema
