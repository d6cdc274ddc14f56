// A small HTTP/1.1 server over TLS on 127.0.0.1, made for the emulator: it serves each TLS
// connection on a thread of its own with the connection loop of http_connection.h, which hands
// each request to one handler exactly as received, and counts the connections it accepts. The
// handler runs concurrently on several threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include "base/error.h"
#include "dyn-emulator/certificates.h"
#include "dyn-emulator/http_connection.h"
#include "dyn-emulator/http_message.h"

namespace dyn_emulator {

class HttpsServer {
 public:
  using Handler = HttpHandler;

  // Listens on 127.0.0.1:`port` (0: a port the system chooses) with `identity` and serves
  // requests with `handler` until Stop. Fails when the port cannot be bound or the TLS
  // context cannot be set up.
  static base::Result<std::unique_ptr<HttpsServer>> Start(int port, const ServerIdentity& identity,
                                                          Handler handler);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  // Closes the listener and every open connection, and waits for their threads. Idempotent;
  // must not be called from the handler.
  void Stop();

  int Port() const { return port_; }
  int64_t AcceptedConnections() const { return accepted_.load(); }

 private:
  class Connections;
  HttpsServer(int listen_fd, int port, SSL_CTX* ctx, Handler handler);
  void acceptLoop();
  void serveConnection(int fd);

  int listen_fd_;
  int wake_fd_[2] = {-1, -1};
  int port_;
  SSL_CTX* ctx_;
  Handler handler_;
  std::atomic<int64_t> accepted_{0};
  std::unique_ptr<Connections> connections_;
};

}  // namespace dyn_emulator
