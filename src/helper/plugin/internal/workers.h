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

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;  // guarded by mu_
  int idle_ = 0;                             // guarded by mu_; workers waiting for a task
  bool closing_ = false;                     // guarded by mu_
  std::vector<std::thread> threads_;         // guarded by mu_
};

}  // namespace helper::plugin::internal
