// Running a test body on a thread with a given stack size, to show that a recursion over
// outside input fits the stack of the threads that serve the host's calls.
//
// gRPC starts its worker threads with the process's default thread stack, which follows the
// stack limit (8 MiB under the usual `ulimit -s`, 1 MiB under `ulimit -s 1024`); tests use the
// small end, kWorkerStackBytes. A walk should take at most half of it: the frames of the call
// that reaches the walk (gRPC's, the protocol adapter's, the framework's) need the rest.
#pragma once

#include <cstddef>
#include <functional>

namespace testing_vn {

inline constexpr size_t kWorkerStackBytes = 1 << 20;

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it; returns how much
// of the stack the thread touched (its thread-local storage, at the top, included; under
// ThreadSanitizer, less what the sanitizer's own thread state takes there). The stack
// is filled with a pattern first, and the bytes below the deepest one that changed count as
// untouched. A stack overflow hits a guard page and ends the test process (the sanitizers
// report it). Implemented per system (small_stack_posix.cpp, small_stack_windows.cpp).
size_t RunWithStack(size_t stack_bytes, const std::function<void()>& body);

}  // namespace testing_vn
