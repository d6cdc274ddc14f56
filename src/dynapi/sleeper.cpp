/*
 * Supplies the real wait, built on the standard library's thread sleep.
 */
#include "dynapi/sleeper.h"

#include <thread>

namespace dynapi {
namespace {

class ThreadSleeper final : public Sleeper {
 public:
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::shared_ptr<Sleeper> RealSleeper() {
  // Initialized once, even when several threads make the first call together.
  static const std::shared_ptr<Sleeper> sleeper = std::make_shared<ThreadSleeper>();
  return sleeper;
}

}  // namespace dynapi
