// Windows implementation of RunWithStack (small_stack.h). The system places a thread's stack
// itself; the thread is created with `stack_bytes` as the size it reserves, not the part first
// committed: a size given as commit leaves the reservation at the executable's default (2 MiB
// with MinGW-w64), which is the stack Wine then gives, twice what the tests mean to allow. The
// thread touches its stack page by page downwards (the guard page moves down on Windows) before
// it fills it with the pattern. The lowest 64 KiB stay unfilled: they hold the guard pages, and
// a body that reaches them has used far more than any test allows.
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
  EXPECT_EQ(high - low, run.stack_bytes) << "the thread's stack is not the size asked for";
  auto* const bottom = reinterpret_cast<unsigned char*>(high - run.stack_bytes + kUnfilled);
  unsigned char here = 0;
  auto* const top = reinterpret_cast<unsigned char*>(reinterpret_cast<ULONG_PTR>(&here) -
                                                     4096);  // room for the fill's own frame
  for (volatile unsigned char* page = top; page >= bottom; page -= 4096) *page = kUntouched;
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
  const HANDLE thread = ::CreateThread(nullptr, stack_bytes, threadMain, &run,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  EXPECT_NE(thread, nullptr);
  if (thread == nullptr) return 0;
  EXPECT_EQ(::WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  ::CloseHandle(thread);
  return run.touched;
}

}  // namespace testing_vn
