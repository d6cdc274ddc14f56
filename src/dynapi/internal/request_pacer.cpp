/*
 * Hands out send times from a queue of recent reservations; Reserve returns at once and leaves the
 * waiting to its caller.
 */
#include "dynapi/internal/request_pacer.h"

#include <algorithm>

namespace dynapi::internal {

Clock::TimePoint RequestPacer::Reserve(Clock::TimePoint now) {
  if (per_minute_ <= 0) return now;
  base::MutexLock lock(mu_);
  Clock::TimePoint at = now;
  if (!reserved_.empty()) at = std::max(at, reserved_.back());
  if (static_cast<int64_t>(reserved_.size()) == per_minute_) {
    // With a pace of 2 and reservations at 0s and 1s, a request asking at 5s gets 60s.
    at = std::max(at, reserved_.front() + std::chrono::minutes(1));
    reserved_.pop_front();
  }
  reserved_.push_back(at);
  return at;
}

}  // namespace dynapi::internal
