// Socket calls that tests make on connections of their own, where the platform layer has no
// call for them. Implemented per system (sockets_posix.cpp, sockets_windows.cpp).
#pragma once

#include <chrono>

namespace testing_vn {

// Makes blocking reads and writes on socket `handle` give up after `timeout`, so that a server
// that never answers fails a test instead of hanging it.
void SetSocketTimeouts(int handle, std::chrono::milliseconds timeout);

// Receives one byte from socket `handle`: 1 when one came, 0 at the end of the stream, -1 on a
// failure (the timeout of SetSocketTimeouts included).
int ReceiveByte(int handle);

}  // namespace testing_vn
