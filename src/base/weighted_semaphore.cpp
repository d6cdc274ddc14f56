/*
 * Hands out units under one mutex and queues whoever cannot be served at once. A release returns
 * its units, then serves waiters from the front for as long as they fit. Blocked threads are woken
 * through the shared condition variable, while callbacks run after the lock is dropped.
 */
#include "base/weighted_semaphore.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace base {

WeightedSemaphore::Permit& WeightedSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // Gives back this permit's own units first; overwriting the fields would lose them to the
    // semaphore.
    Release();
    owner_ = std::exchange(other.owner_, nullptr);
    weight_ = std::exchange(other.weight_, 0);
  }
  return *this;
}

void WeightedSemaphore::Permit::Release() {
  if (owner_ == nullptr) return;
  // Both fields are cleared as they are read, so a later Release or the destructor returns nothing
  // twice.
  std::exchange(owner_, nullptr)->release(std::exchange(weight_, 0));
}

WeightedSemaphore::WeightedSemaphore(int64_t capacity)
    : capacity_(std::max<int64_t>(capacity, 1)), available_(capacity_) {}

int64_t WeightedSemaphore::available() const {
  MutexLock lock(mu_);
  return available_;
}

int64_t WeightedSemaphore::clamp(int64_t weight) const { return std::min(weight, capacity_); }

WeightedSemaphore::Permit WeightedSemaphore::Acquire(int64_t weight) {
  if (weight <= 0) return Permit();
  weight = clamp(weight);
  MutexLock lock(mu_);
  // Free units alone are not enough: with 4 free and a waiter for 8 in front, a request for 3
  // still queues.
  if (waiters_.empty() && available_ >= weight) {
    available_ -= weight;
    return Permit(this, weight);
  }
  Waiter waiter{.weight = weight, .granted = nullptr, .ready = false};
  waiters_.push_back(&waiter);
  // The thread that grants the weight takes it off the queue, so nothing refers to `waiter`
  // once it is ready.
  while (!waiter.ready) ready_.Wait(mu_);
  return Permit(this, weight);
}

std::optional<WeightedSemaphore::Permit> WeightedSemaphore::TryAcquire(int64_t weight) {
  if (weight <= 0) return Permit();
  weight = clamp(weight);
  MutexLock lock(mu_);
  if (!waiters_.empty() || available_ < weight) return std::nullopt;
  available_ -= weight;
  return Permit(this, weight);
}

void WeightedSemaphore::AcquireAsync(int64_t weight, std::function<void(Permit)> granted) {
  if (weight <= 0) {
    granted(Permit());
    return;
  }
  weight = clamp(weight);
  {
    MutexLock lock(mu_);
    if (!waiters_.empty() || available_ < weight) {
      // Lives on the heap because this call returns before the grant; release() deletes it after
      // its callback.
      waiters_.push_back(
          new Waiter{.weight = weight, .granted = std::move(granted), .ready = false});
      return;
    }
    available_ -= weight;
  }
  granted(Permit(this, weight));
}

std::deque<WeightedSemaphore::Waiter*> WeightedSemaphore::grantWaiters() {
  std::deque<Waiter*> async;
  bool woke = false;
  while (!waiters_.empty() && waiters_.front()->weight <= available_) {
    Waiter* waiter = waiters_.front();
    waiters_.pop_front();
    // Taken on the waiter's behalf under the lock, so no newcomer can claim the units before the
    // waiter runs.
    available_ -= waiter->weight;
    if (waiter->granted) {
      async.push_back(waiter);
    } else {
      waiter->ready = true;
      woke = true;
    }
  }
  // Blocked threads share one condition variable, so all wake and each rechecks its own `ready`.
  if (woke) ready_.SignalAll();
  return async;
}

void WeightedSemaphore::release(int64_t weight) {
  std::deque<Waiter*> async;
  {
    MutexLock lock(mu_);
    available_ += weight;
    async = grantWaiters();
  }
  for (Waiter* waiter : async) {
    std::unique_ptr<Waiter> owned(waiter);
    owned->granted(Permit(this, owned->weight));
  }
}

}  // namespace base
