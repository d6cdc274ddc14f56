// Workers: threads for the provider calls that may wait a long time (on the remote API, on the
// provider's resource lock), so that they never hold one of gRPC's own threads, which serve
// every connection's events.
//
// A task goes to a worker that waits idle, or to a new one when none does: tasks never queue
// behind one another, so a call stuck in a slow request holds up no other call. Workers stay
// for later tasks once done.
//
// Thread-safe. The destructor waits for every running task and ends the workers.
#pragma once

#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace helper::plugin::internal {

class Workers {
 public:
  // The name of every worker thread, as debuggers, profilers and thread listings show it.
  static constexpr const char* kThreadName = "vn-call-worker";

  Workers() = default;
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `task` on a worker. False when no worker was idle and no thread could be started (the
  // system is out of threads): the task has not run, and the caller runs it itself.
  bool Run(std::function<void()>& task);

 private:
  void work();

  base::Mutex mu_;
  base::CondVar wake_;
  std::deque<std::function<void()>> tasks_ GUARDED_BY(mu_);
  int idle_ GUARDED_BY(mu_) = 0;  // workers waiting for a task
  bool closing_ GUARDED_BY(mu_) = false;
  std::vector<std::thread> threads_ GUARDED_BY(mu_);
};

}  // namespace helper::plugin::internal
