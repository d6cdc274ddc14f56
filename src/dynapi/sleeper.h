// The wait between job polls, behind an interface so that tests never sleep.
#pragma once

#include <chrono>
#include <memory>

namespace dynapi {

// Blocks the calling thread. Implementations are safe for concurrent use.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// Sleeps for real; one shared instance.
std::shared_ptr<Sleeper> RealSleeper();

}  // namespace dynapi
