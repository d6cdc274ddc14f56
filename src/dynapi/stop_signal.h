// StopSignal: word that the client's caller wants long work abandoned, as when a host asks the
// provider to stop. The client waits on it between job polls and the transport checks it while
// a request is in flight. It is the client's own interface, so the client needs nothing of the
// resource framework; CancellationSignal raises it with a base::Cancellation, such as the
// provider's stop context.
#pragma once

#include <chrono>
#include <memory>

#include "base/cancellation.h"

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

// Raised exactly when `cancellation` is cancelled. Safe for concurrent use, as the
// cancellation is.
class CancellationSignal final : public StopSignal {
 public:
  explicit CancellationSignal(std::shared_ptr<const base::Cancellation> cancellation)
      : cancellation_(std::move(cancellation)) {}

  bool Stopped() const override { return cancellation_->Cancelled(); }
  bool WaitFor(std::chrono::milliseconds duration) const override {
    return cancellation_->WaitFor(duration);
  }

 private:
  std::shared_ptr<const base::Cancellation> cancellation_;
};

}  // namespace dynapi
