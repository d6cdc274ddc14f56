// Mutex, MutexLock and CondVar: std::mutex, std::lock_guard and std::condition_variable with
// clang's thread-safety annotations (base/thread_annotations.h), so that the lint build checks
// that every member marked GUARDED_BY(mu_) is used with mu_ held.
//
//   base::MutexLock lock(mu_);
//   while (!ready_) ready_cv_.Wait(mu_);
//
// Mutex has lock(), unlock() and try_lock(), so the standard library's lock types work with it
// too, but the analysis sees only MutexLock and the annotated methods.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace base {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }
  // Tells the analysis that the calling thread holds the mutex; checks nothing at run time.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mu_;
};

// Holds `mu` from construction to destruction.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

// A condition variable waited on with a Mutex held. Every wait releases the mutex while it
// waits and holds it again when it returns. Without a predicate a wake-up may be spurious, so
// wait in a loop; with one, the wait returns once the predicate holds, and the predicate runs
// with the mutex held: annotate a lambda that reads guarded members so,
//
//   ready_cv_.Wait(mu_, [&]() REQUIRES(mu_) { return ready_; });
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex& mu) REQUIRES(mu) {
    std::unique_lock lock(mu.mu_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  // (The predicate forms are not analysed inside: the analysis cannot tell that `mu` is the
  // mutex that `done` requires. Their callers are.)
  template <class Predicate>
  void Wait(Mutex& mu, Predicate done) REQUIRES(mu) NO_THREAD_SAFETY_ANALYSIS {
    while (!done()) Wait(mu);
  }

  // Waits until notified or `deadline`; false when the deadline passed.
  template <class Clock, class Duration>
  bool WaitUntil(Mutex& mu, const std::chrono::time_point<Clock, Duration>& deadline) REQUIRES(mu) {
    std::unique_lock lock(mu.mu_, std::adopt_lock);
    const bool notified = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return notified;
  }
  // Waits until `done()` holds or `deadline`; returns done().
  template <class Clock, class Duration, class Predicate>
  bool WaitUntil(Mutex& mu, const std::chrono::time_point<Clock, Duration>& deadline,
                 Predicate done) REQUIRES(mu) NO_THREAD_SAFETY_ANALYSIS {
    while (!done()) {
      if (!WaitUntil(mu, deadline)) return done();
    }
    return true;
  }

  // Waits until `done()` holds or `timeout` has passed; returns done(). A timeout too long for
  // the clock waits without a limit.
  template <class Predicate>
  bool WaitFor(Mutex& mu, std::chrono::nanoseconds timeout, Predicate done)
      REQUIRES(mu) NO_THREAD_SAFETY_ANALYSIS {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (timeout >= Clock::time_point::max() - now) {
      Wait(mu, done);
      return true;
    }
    return WaitUntil(mu, now + timeout, done);
  }
  // Waits until notified or `timeout` has passed; false when it passed.
  bool WaitFor(Mutex& mu, std::chrono::nanoseconds timeout) REQUIRES(mu) {
    return WaitUntil(mu, std::chrono::steady_clock::now() + timeout);
  }

  void Signal() { cv_.notify_one(); }
  void SignalAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace base
