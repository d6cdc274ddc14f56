#include "helper/plugin/internal/workers.h"

#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace helper::plugin::internal {

Workers::~Workers() {
  std::vector<std::thread> threads;
  {
    base::MutexLock lock(mu_);
    closing_ = true;
    threads = std::move(threads_);
  }
  wake_.SignalAll();
  for (std::thread& thread : threads) thread.join();
}

bool Workers::Run(std::function<void()>& task) {
  bool handed = false;
  {
    base::MutexLock lock(mu_);
    // Each idle worker takes one task; the tasks already queued have theirs.
    handed = idle_ > static_cast<int>(tasks_.size());
    if (!handed) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    tasks_.push_back(std::move(task));
  }
  if (handed) wake_.Signal();
  return true;
}

void Workers::work() {
  // Else a worker bears the name of the thread that started it, one of gRPC's own.
  platform::NameCurrentThread(kThreadName);
  for (;;) {
    std::function<void()> task;
    {
      base::MutexLock lock(mu_);
      while (tasks_.empty()) {
        if (closing_) return;
        ++idle_;
        wake_.Wait(mu_);
        --idle_;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace helper::plugin::internal
