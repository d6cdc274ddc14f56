// A plain TCP connection, for talking to a plug-in below any RPC protocol (for example to check
// that it accepts a connection at all). Move-only; closes its socket when destroyed.
#pragma once

#include <string_view>

#include "base/error.h"

namespace devhost {

class TcpConnection {
 public:
  // Connects to "host:port" (an IPv4 address). Fails with "connecting to %q: %s".
  static base::Result<TcpConnection> Connect(std::string_view address);

  TcpConnection(TcpConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  ~TcpConnection() { Close(); }

  bool is_open() const { return fd_ >= 0; }
  void Close();

 private:
  explicit TcpConnection(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace devhost
