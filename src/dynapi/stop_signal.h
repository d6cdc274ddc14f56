// StopSignal: word that the client's caller wants long work abandoned, as when a host asks the
// provider to stop. The client waits on it between job polls and the transport checks it while
// a request is in flight. It is the client's own interface, so the client needs nothing of the
// resource framework: the provider adapts the framework's stop context to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dynapi {

// Implementations are safe for concurrent use; once stopped, a signal stays stopped.
class StopSignal {
 public:
  virtual ~StopSignal() = default;
  // Whether the stop was asked for. Never blocks.
  virtual bool Stopped() const = 0;
  // Blocks for up to `duration`, returning as soon as the stop is asked for; returns Stopped().
  virtual bool WaitFor(std::chrono::milliseconds duration) const = 0;
};

// A StopSignal raised by Stop(), for callers that hold the stop themselves.
class StopSource final : public StopSignal {
 public:
  // Raises the signal and wakes every waiter. Stopping twice is harmless.
  void Stop();
  bool Stopped() const override;
  bool WaitFor(std::chrono::milliseconds duration) const override;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable stopped_cv_;
  bool stopped_ = false;  // guarded by mu_
};

}  // namespace dynapi
