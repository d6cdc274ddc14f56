// Running a test body on a thread with a given stack size, to show that a recursion over
// outside input fits the stack of the threads that serve the host's calls.
//
// gRPC starts its worker threads with the process's default thread stack, which follows the
// stack limit (8 MiB under the usual `ulimit -s`, 1 MiB under `ulimit -s 1024`); tests use the
// small end, kWorkerStackBytes. A walk should take at most half of it: the frames of the call
// that reaches the walk (gRPC's, the protocol adapter's, the framework's) need the rest.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace testing_vn {

inline constexpr size_t kWorkerStackBytes = 1 << 20;

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it; returns how much
// of the stack the thread touched (its thread-local storage, at the top, included). The stack
// is filled with a pattern first, and the bytes below the deepest one that changed count as
// untouched. A stack overflow hits a guard page and ends the test process (the sanitizers
// report it).
inline size_t RunWithStack(size_t stack_bytes, const std::function<void()>& body) {
  constexpr unsigned char kUntouched = 0xa5;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  void* mapped = ::mmap(nullptr, page + stack_bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  EXPECT_NE(mapped, MAP_FAILED);
  if (mapped == MAP_FAILED) return 0;
  auto* const guard = static_cast<unsigned char*>(mapped);
  EXPECT_EQ(::mprotect(guard, page, PROT_NONE), 0);
  unsigned char* const stack = guard + page;
  std::memset(stack, kUntouched, stack_bytes);

  pthread_attr_t attr;
  EXPECT_EQ(pthread_attr_init(&attr), 0);
  EXPECT_EQ(pthread_attr_setstack(&attr, stack, stack_bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const int created =
      pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body));
  EXPECT_EQ(created, 0);
  pthread_attr_destroy(&attr);
  if (created == 0) {
    EXPECT_EQ(pthread_join(thread, nullptr), 0);
  }

  size_t untouched = 0;
  while (untouched < stack_bytes && stack[untouched] == kUntouched) ++untouched;
  ::munmap(mapped, page + stack_bytes);
  return stack_bytes - untouched;
}

}  // namespace testing_vn
