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
    base::MutexLock lock(mu_);
    closing_ = true;
  }
  wake_.SignalAll();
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
  base::MutexLock lock(mu_);
  release_at_ = std::chrono::steady_clock::now() + kQuiet;
  if (!releaser_.joinable()) releaser_ = std::thread([this] { releaseWhenQuiet(); });
  wake_.SignalAll();
}

void DecodeBudget::releaseWhenQuiet() {
  while (quietPeriodEnded()) platform::ReleaseFreeMemory();
}

bool DecodeBudget::quietPeriodEnded() {
  base::MutexLock lock(mu_);
  wake_.Wait(mu_, [this]() REQUIRES(mu_) { return closing_ || release_at_.has_value(); });
  // A later large call moves the time on.
  while (!closing_ && release_at_ && std::chrono::steady_clock::now() < *release_at_) {
    (void)wake_.WaitUntil(mu_, *release_at_);
  }
  if (closing_) return false;
  release_at_.reset();
  return true;
}

}  // namespace helper::plugin::internal
