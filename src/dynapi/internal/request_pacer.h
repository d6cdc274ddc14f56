// RequestPacer: keeps one client's requests at or below a number per minute
// (DYN_API_MAX_REQUESTS_PER_MINUTE), so that it stays below Dyn's account-wide rate limit
// rather than running into its minute of 429s. No 60 seconds hold more requests than the pace:
// each request may go no sooner than a minute after the one that many requests before it.
// Requests up to the pace go at once, the rest wait their turn in the order they asked.
//
// Thread-safe: each Reserve takes its turn under a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

#include "base/mutex.h"
#include "dynapi/clock.h"

namespace dynapi::internal {

class RequestPacer {
 public:
  // At most `per_minute` requests in any 60 seconds; 0: no pace.
  explicit RequestPacer(int64_t per_minute) : per_minute_(per_minute) {}

  // The time at which the request asking at `now` may go, reserved for it.
  Clock::TimePoint Reserve(Clock::TimePoint now);

 private:
  const int64_t per_minute_;
  base::Mutex mu_;
  // The reserved times of the last per_minute_ requests, oldest first.
  std::deque<Clock::TimePoint> reserved_ GUARDED_BY(mu_);
};

}  // namespace dynapi::internal
