// What the server of the negotiated protocol offers the start-up, and the completion signal
// through which it says that serving has ended.
#pragma once

#include <string>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "platform/platform.h"

namespace hostbridge::internal {

// An event raised at most once; waiters wake when it is. Thread-safe.
class DoneSignal {
 public:
  void Raise() {
    {
      base::MutexLock lock(mu_);
      raised_ = true;
    }
    cv_.SignalAll();
  }
  void Wait() {
    base::MutexLock lock(mu_);
    while (!raised_) cv_.Wait(mu_);
  }
  bool raised() const {
    base::MutexLock lock(mu_);
    return raised_;
  }

 private:
  mutable base::Mutex mu_;
  base::CondVar cv_;
  bool raised_ GUARDED_BY(mu_) = false;
};

// One per process, driven by Serve from the main thread; Serve itself runs on a thread of its own.
class ServerProtocol {
 public:
  virtual ~ServerProtocol() = default;
  // Prepares serving; runs before the handshake line is written.
  virtual base::Status Init() = 0;
  // Starts answering on `listener` before the handshake line announces it, after Init. May
  // close the listener where the runtime binds its port itself (see RuntimeServer::Start).
  virtual base::Status Start(platform::TcpListener& /*listener*/) { return base::Ok(); }
  // Serves on `listener` until serving ends, then raises the completion signal.
  virtual void Serve(platform::TcpListener& listener) = 0;
};

}  // namespace hostbridge::internal
