#include "helper/plugin/internal/decode_budget.h"

#include <utility>

#include "platform/platform.h"

namespace helper::plugin::internal {

DecodeBudget::Hold::~Hold() {
  const bool large = permit_.weight() >= kLargeRequestBytes;
  permit_.Release();
  if (large && budget_ != nullptr) budget_->scheduleRelease();
}

DecodeBudget::~DecodeBudget() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  wake_.notify_all();
  if (releaser_.joinable()) releaser_.join();
}

std::optional<DecodeBudget::Hold> DecodeBudget::TryTake(int64_t request_bytes) {
  std::optional<base::WeightedSemaphore::Permit> permit = semaphore_.TryAcquire(request_bytes);
  if (!permit) return std::nullopt;
  return Hold(this, std::move(*permit));
}

void DecodeBudget::TakeLater(int64_t request_bytes, std::function<void(Hold)> granted) {
  semaphore_.AcquireAsync(
      request_bytes, [this, granted = std::move(granted)](base::WeightedSemaphore::Permit permit) {
        granted(Hold(this, std::move(permit)));
      });
}

void DecodeBudget::scheduleRelease() {
  std::lock_guard lock(mu_);
  release_at_ = std::chrono::steady_clock::now() + kQuiet;
  if (!releaser_.joinable()) releaser_ = std::thread([this] { releaseWhenQuiet(); });
  wake_.notify_all();
}

void DecodeBudget::releaseWhenQuiet() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return closing_ || release_at_.has_value(); });
    if (closing_) return;
    // A later large call moves the time on.
    while (!closing_ && release_at_ && std::chrono::steady_clock::now() < *release_at_) {
      wake_.wait_until(lock, *release_at_);
    }
    if (closing_) return;
    release_at_.reset();
    lock.unlock();
    platform::ReleaseFreeMemory();
    lock.lock();
  }
}

}  // namespace helper::plugin::internal
