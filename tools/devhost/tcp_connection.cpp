/*
 * Turns an "a.b.c.d:port" string into a connected socket and keeps its descriptor under a single
 * owner. The address is parsed in full before a socket is created, so malformed input costs no
 * descriptor. An fd_ of -1 means nothing is owned, the state that both closing and being moved
 * from leave behind.
 */
#include "devhost/tcp_connection.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/format.h"

namespace devhost {

base::Result<TcpConnection> TcpConnection::Connect(std::string_view address) {
  const size_t colon = address.rfind(':');
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  unsigned port = 0;
  const std::string host(address.substr(0, colon == std::string_view::npos ? 0 : colon));
  const std::string_view port_text =
      colon == std::string_view::npos ? std::string_view() : address.substr(colon + 1);
  const auto [end, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The port must be used up to its last character, so "80x" and an empty port fail. "70000"
  // parses but is refused here, before the cast to uint16_t could wrap it to 4464. inet_pton does
  // no name lookup, so "localhost" fails too.
  if (colon == std::string_view::npos || ec != std::errc() ||
      end != port_text.data() + port_text.size() || port > 65535 ||
      ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    return base::Failf("connecting to %q: not an IPv4 address and port", address);
  }
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Failf("connecting to %q: %s", address, std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // close() may overwrite errno, so the reason is saved first.
    const int err = errno;
    ::close(fd);
    return base::Failf("connecting to %q: %s", address, std::strerror(err));
  }
  return TcpConnection(fd);
}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  // Without this test, self-assignment would close the very descriptor it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void TcpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace devhost
