// Windows implementation of RunWithStack (small_stack.h). The system places a thread's stack
// itself; the thread is created with all of `stack_bytes` committed, so that the thread can
// fill it with the pattern before the body runs. The lowest 64 KiB stay unfilled: they hold the
// guard pages, and a body that reaches them has used far more than any test allows.
#include <cstring>

#include <gtest/gtest.h>
#include <windows.h>

#include "testing/small_stack.h"

namespace testing_vn {
namespace {

constexpr unsigned char kUntouched = 0xa5;
constexpr size_t kUnfilled = 64 << 10;

struct StackRun {
  const std::function<void()>* body;
  size_t stack_bytes;
  size_t touched;
};

// Fills the stack below this frame, runs the body and measures. Kept out of line so that its own
// frame, and the fill's, lie above what it fills.
__attribute__((noinline)) void fillRunMeasure(StackRun& run) {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  auto* const bottom = reinterpret_cast<unsigned char*>(high - run.stack_bytes + kUnfilled);
  unsigned char here = 0;
  auto* const top = reinterpret_cast<unsigned char*>(reinterpret_cast<ULONG_PTR>(&here) -
                                                     4096);  // room for the fill's own frame
  std::memset(bottom, kUntouched, static_cast<size_t>(top - bottom));
  (*run.body)();
  const unsigned char* deepest = bottom;
  while (deepest < top && *deepest == kUntouched) ++deepest;
  run.touched = static_cast<size_t>(reinterpret_cast<const unsigned char*>(high) - deepest);
}

DWORD WINAPI threadMain(void* arg) {
  fillRunMeasure(*static_cast<StackRun*>(arg));
  return 0;
}

}  // namespace

size_t RunWithStack(size_t stack_bytes, const std::function<void()>& body) {
  StackRun run{&body, stack_bytes, 0};
  const HANDLE thread = ::CreateThread(nullptr, stack_bytes, threadMain, &run, 0, nullptr);
  EXPECT_NE(thread, nullptr);
  if (thread == nullptr) return 0;
  EXPECT_EQ(::WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  ::CloseHandle(thread);
  return run.touched;
}

}  // namespace testing_vn
