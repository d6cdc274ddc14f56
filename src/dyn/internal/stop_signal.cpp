/*
 * Forwards both stop queries to one shared cancel context and keeps no stop state of its own.
 */
#include "dyn/internal/stop_signal.h"

#include <utility>

namespace dyn::internal {

// `context` must not be null, since both methods dereference it; shared ownership keeps it alive
// as long as the signal.
StopContextSignal::StopContextSignal(std::shared_ptr<const helper::schema::CancelContext> context)
    : context_(std::move(context)) {}

bool StopContextSignal::Stopped() const { return context_->Cancelled(); }

bool StopContextSignal::WaitFor(std::chrono::milliseconds duration) const {
  return context_->WaitFor(duration);
}

}  // namespace dyn::internal
