// POSIX implementation of RunWithStack (small_stack.h): the thread runs on a mapping of our own,
// with a guard page below it.
#include <cstring>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "testing/small_stack.h"

namespace testing_vn {

size_t RunWithStack(size_t stack_bytes, const std::function<void()>& body) {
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
