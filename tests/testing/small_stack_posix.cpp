// POSIX implementation of RunWithStack (small_stack.h): the thread runs on a mapping of our own,
// with a guard page below it.
#include <cstring>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "testing/small_stack.h"

// ThreadSanitizer builds: gcc says so with __SANITIZE_THREAD__, clang through __has_feature.
#if defined(__SANITIZE_THREAD__)
#define VN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VN_TSAN 1
#endif
#endif

namespace testing_vn {
namespace {

// How many bytes of a fresh stack of `stack_bytes` a thread running `body` touched.
size_t touchedBy(size_t stack_bytes, const std::function<void()>& body) {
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

}  // namespace

size_t RunWithStack(size_t stack_bytes, const std::function<void()>& body) {
  const size_t used = touchedBy(stack_bytes, body);
#ifdef VN_TSAN
  // ThreadSanitizer's runtime keeps its state of each thread in thread-local storage, at the top
  // of the thread's stack: about 0.8 MB, more than the walks under test take. What a thread
  // that runs nothing touches is the runtime's, not the body's.
  const size_t runtime = touchedBy(stack_bytes, [] {});
  return used > runtime ? used - runtime : 0;
#else
  return used;
#endif
}

}  // namespace testing_vn
