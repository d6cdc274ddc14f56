// Cancellation: word that long work should be abandoned, raised once and never lowered. The
// provider's stop context is one: the host's Stop cancels it, and provider code checks it
// between steps (Cancelled) or waits on it with a time limit (WaitFor), so that a stop ends a
// wait at once rather than after it.
//
//   if (stop->WaitFor(std::chrono::seconds(1))) return base::Fail("stopped");
//
// Safe for concurrent use: any number of threads may wait while another cancels.
#pragma once

#include <chrono>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace base {

class Cancellation {
 public:
  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // Raises the signal and wakes every waiter. Cancelling twice is harmless.
  void Cancel() EXCLUDES(mu_);

  // Whether the signal is raised. Never blocks.
  bool Cancelled() const EXCLUDES(mu_);

  // Blocks until the signal is raised or `timeout` has passed, whichever comes first, and
  // returns Cancelled(). A timeout of zero or less only checks; one too long for the clock
  // waits without a limit.
  bool WaitFor(std::chrono::nanoseconds timeout) const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  mutable CondVar cancelled_cv_;
  bool cancelled_ GUARDED_BY(mu_) = false;
};

}  // namespace base
