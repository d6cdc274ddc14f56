// Running a test body on a thread with a given stack size, to show that a recursion over
// outside input fits the stack of the threads that serve the host's calls.
//
// gRPC starts its worker threads with the process's default thread stack, which follows the
// stack limit (8 MiB under the usual `ulimit -s`, 1 MiB under `ulimit -s 1024`); tests use the
// small end, kWorkerStackBytes.
#pragma once

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>
#include <pthread.h>

namespace testing_vn {

inline constexpr size_t kWorkerStackBytes = 1 << 20;

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it. A stack overflow
// ends the test process (the sanitizers report it).
inline void RunWithStack(size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

}  // namespace testing_vn
