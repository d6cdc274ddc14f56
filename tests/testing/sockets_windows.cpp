// Windows implementation of sockets.h. Handles are the platform layer's: a SOCKET passed as int.
#include <cstdint>

#include <winsock2.h>

#include "testing/sockets.h"

namespace testing_vn {
namespace {

SOCKET asSocket(int handle) { return static_cast<SOCKET>(static_cast<intptr_t>(handle)); }

}  // namespace

void SetSocketTimeouts(int handle, std::chrono::milliseconds timeout) {
  // Winsock takes the time as a DWORD of milliseconds.
  const DWORD limit = static_cast<DWORD>(timeout.count());
  ::setsockopt(asSocket(handle), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
               sizeof limit);
  ::setsockopt(asSocket(handle), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
               sizeof limit);
}

int ReceiveByte(int handle) {
  char byte = 0;
  const int n = ::recv(asSocket(handle), &byte, 1, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

}  // namespace testing_vn
