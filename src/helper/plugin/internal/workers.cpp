#include "helper/plugin/internal/workers.h"

#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace helper::plugin::internal {

Workers::~Workers() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    threads = std::move(threads_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads) thread.join();
}

bool Workers::Run(std::function<void()>& task) {
  std::unique_lock lock(mu_);
  // Each idle worker takes one task; the tasks already queued have theirs.
  if (idle_ > static_cast<int>(tasks_.size())) {
    tasks_.push_back(std::move(task));
    lock.unlock();
    wake_.notify_one();
    return true;
  }
  try {
    threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    return false;
  }
  tasks_.push_back(std::move(task));
  return true;
}

void Workers::work() {
  // Else a worker bears the name of the thread that started it, one of gRPC's own.
  platform::NameCurrentThread(kThreadName);
  std::unique_lock lock(mu_);
  for (;;) {
    if (tasks_.empty()) {
      if (closing_) return;
      ++idle_;
      wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
      --idle_;
      continue;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace helper::plugin::internal
