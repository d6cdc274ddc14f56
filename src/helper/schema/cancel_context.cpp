/*
 * Pairs a mutex-guarded flag with a condition variable; waiters test the flag itself, so a signal
 * raised before the wait began is not missed.
 */
#include "helper/schema/cancel_context.h"

namespace helper::schema {

void CancelContext::Cancel() {
  {
    std::lock_guard lock(mu_);
    cancelled_ = true;
  }
  cancelled_cv_.notify_all();
}

bool CancelContext::Cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

bool CancelContext::WaitFor(std::chrono::nanoseconds timeout) const {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mu_);
  const auto cancelled = [this] { return cancelled_; };
  if (timeout <= std::chrono::nanoseconds::zero()) return cancelled_;
  const Clock::time_point now = Clock::now();
  // The deadline must not overflow the clock's range.
  if (timeout >= Clock::time_point::max() - now) {
    cancelled_cv_.wait(lock, cancelled);
    return true;
  }
  // Returns the flag as it stands at the end, so a cancellation right at the deadline still
  // counts.
  return cancelled_cv_.wait_until(lock, now + timeout, cancelled);
}

}  // namespace helper::schema
