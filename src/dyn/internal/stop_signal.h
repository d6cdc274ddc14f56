// StopContextSignal: the provider's stop context as the Dyn client's stop signal, so that a
// host's Stop ends a job poll or a request in flight at once and keeps further requests from
// being sent.
#pragma once

#include <chrono>
#include <memory>

#include "dynapi/stop_signal.h"
#include "helper/schema/cancel_context.h"

namespace dyn::internal {

// Raised exactly when `context` is cancelled. Safe for concurrent use, as the context is.
class StopContextSignal final : public dynapi::StopSignal {
 public:
  explicit StopContextSignal(std::shared_ptr<const helper::schema::CancelContext> context);

  bool Stopped() const override;
  bool WaitFor(std::chrono::milliseconds duration) const override;

 private:
  std::shared_ptr<const helper::schema::CancelContext> context_;
};

}  // namespace dyn::internal
