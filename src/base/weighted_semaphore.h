// A semaphore whose units are weights: each holder takes as many units as it weighs, and the
// holders together never take more than the capacity. The protocol adapter bounds with it the
// bytes of requests whose decoded values are alive at one time, so that large requests arriving
// together wait for each other instead of multiplying their memory.
//
// Waiters are served first come, first served: a heavy waiter at the front holds back lighter
// ones behind it, so that a stream of light requests never starves a heavy one. A weight above
// the capacity is taken as the whole capacity: such a holder runs alone, but it runs.
//
// What it expects of its callers:
//  - Acquire blocks the calling thread until the weight is free. Call it only on a thread that
//    may wait for as long as the holders ahead take (a worker of gRPC's synchronous server);
//    never on a thread that others depend on, such as an event thread of gRPC's callback API.
//  - TryAcquire and AcquireAsync never block. TryAcquire takes the weight only when it is free
//    and nobody waits ahead. AcquireAsync calls `granted` with the permit at once, on the calling
//    thread, when it is; otherwise later, on the thread whose release frees enough, after that
//    release. `granted` should hand its work on (to an executor) rather than do it, since it runs
//    on whatever thread released, inside that release: work done there would hold up that
//    thread and, released in turn, start the next waiter's work deeper on the same stack.
//  - A Permit gives its weight back when it is destroyed (or Released); it must not outlive the
//    semaphore. A semaphore must not be destroyed while anybody waits on it.
//
// Thread-safe: every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace base {

class WeightedSemaphore {
 public:
  // A weight taken from the semaphore; move-only.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept { *this = std::move(other); }
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { Release(); }

    // The units held: the weight asked for, or the capacity when it asked for more.
    int64_t weight() const { return weight_; }
    // Gives the weight back now; the permit then holds nothing.
    void Release();

   private:
    friend class WeightedSemaphore;
    Permit(WeightedSemaphore* owner, int64_t weight) : owner_(owner), weight_(weight) {}

    WeightedSemaphore* owner_ = nullptr;
    int64_t weight_ = 0;
  };

  // `capacity` must be positive.
  explicit WeightedSemaphore(int64_t capacity);
  WeightedSemaphore(const WeightedSemaphore&) = delete;
  WeightedSemaphore& operator=(const WeightedSemaphore&) = delete;

  int64_t capacity() const { return capacity_; }
  // The units no holder takes at this moment.
  int64_t available() const;

  // Waits until `weight` units are free and nobody waits ahead, and takes them. A weight of 0 or
  // less takes nothing and never waits.
  Permit Acquire(int64_t weight);
  // Takes `weight` units if Acquire would not wait for them; nullopt otherwise.
  std::optional<Permit> TryAcquire(int64_t weight);
  // Takes `weight` units as Acquire does, without waiting for them: see above.
  void AcquireAsync(int64_t weight, std::function<void(Permit)> granted);

 private:
  struct Waiter {
    int64_t weight = 0;
    // Null for a thread blocked in Acquire, which `ready` wakes.
    std::function<void(Permit)> granted;
    bool ready = false;
  };

  int64_t clamp(int64_t weight) const;
  // Takes the weight of every waiter at the front that now fits; returns the asynchronous ones,
  // whose callbacks the caller runs once the lock is let go.
  std::deque<Waiter*> grantWaiters() REQUIRES(mu_);
  void release(int64_t weight);

  const int64_t capacity_;
  mutable Mutex mu_;
  CondVar ready_;
  int64_t available_ GUARDED_BY(mu_);
  std::deque<Waiter*> waiters_ GUARDED_BY(mu_);  // in arrival order
};

}  // namespace base
