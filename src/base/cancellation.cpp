/*
 * A mutex-guarded flag that only ever goes up, with a condition variable for its waiters.
 */
#include "base/cancellation.h"

namespace base {

void Cancellation::Cancel() {
  {
    // Setting the flag under the lock keeps a waiter from missing it between its check and its
    // sleep.
    MutexLock lock(mu_);
    cancelled_ = true;
  }
  cancelled_cv_.SignalAll();
}

bool Cancellation::Cancelled() const {
  MutexLock lock(mu_);
  return cancelled_;
}

bool Cancellation::WaitFor(std::chrono::nanoseconds timeout) const {
  MutexLock lock(mu_);
  if (timeout <= std::chrono::nanoseconds::zero()) return cancelled_;
  return cancelled_cv_.WaitFor(mu_, timeout, [this]() REQUIRES(mu_) { return cancelled_; });
}

}  // namespace base
