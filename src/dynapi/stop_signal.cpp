/*
 * Keeps the stop as a flag under a mutex, with a condition variable to wake waiters early.
 */
#include "dynapi/stop_signal.h"

namespace dynapi {

void StopSource::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  stopped_cv_.notify_all();
}

bool StopSource::Stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

bool StopSource::WaitFor(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mu_);
  // The predicate catches a stop raised before the wait began and ignores spurious wake-ups; after
  // a time-out its value is the result.
  return stopped_cv_.wait_for(lock, duration, [this] { return stopped_; });
}

}  // namespace dynapi
