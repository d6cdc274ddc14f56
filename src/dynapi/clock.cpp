/*
 * Supplies the process's monotonic time through the Clock interface, as one stateless instance
 * shared by its users.
 */
#include "dynapi/clock.h"

namespace dynapi {
namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::shared_ptr<const Clock> RealClock() {
  // Created on first use; C++ makes this initialization safe when several threads arrive together.
  static const std::shared_ptr<const Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace dynapi
