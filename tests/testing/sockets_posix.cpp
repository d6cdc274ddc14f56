// POSIX implementation of sockets.h.
#include <sys/socket.h>
#include <sys/time.h>

#include "testing/sockets.h"

namespace testing_vn {

void SetSocketTimeouts(int handle, std::chrono::milliseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  // Whole seconds and the remainder go into separate fields because the microseconds must stay
  // below one million: 1500 ms becomes 1 s and 500000 microseconds.
  const timeval limit{
      seconds.count(),
      std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds).count()};
  ::setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int ReceiveByte(int handle) {
  char byte = 0;
  const ssize_t n = ::recv(handle, &byte, 1, 0);
  // An ended stream's 0 passes through as it is.
  return n < 0 ? -1 : static_cast<int>(n);
}

}  // namespace testing_vn
