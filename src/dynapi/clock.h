// The time the client paces its requests by, behind an interface so that tests set it.
#pragma once

#include <chrono>
#include <memory>

namespace dynapi {

// Implementations are safe for concurrent use.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  // A monotonic time: only differences between readings mean anything.
  virtual TimePoint Now() const = 0;
};

// The steady clock; one shared instance.
std::shared_ptr<const Clock> RealClock();

}  // namespace dynapi
