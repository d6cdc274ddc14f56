// A small HTTP/1.1 server over TLS on 127.0.0.1, made for the emulator: it hands each request to
// one handler exactly as received (target still percent-encoded, headers in arrival order, empty
// header values kept) and counts the TLS connections it accepts.
//
// Each connection is served on a thread of its own with keep-alive; bodies come with
// Content-Length or chunked encoding. A malformed request is answered with 400 and the
// connection closed. The handler runs concurrently on several threads.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include "base/error.h"
#include "dyn-emulator/certificates.h"

namespace dyn_emulator {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;
  HeaderList headers;
  std::string body;
};

// How a response leaves the server.
enum class Ending {
  kComplete,
  // Declare the whole body's length but send only its first half, then close the connection:
  // an answer the client cannot read to its end.
  kCutShort,
  // Send nothing and close the connection with a TCP reset.
  kReset,
  // Send nothing and close the connection.
  kNoAnswer,
};

struct HttpResponse {
  int status = 200;
  HeaderList headers;
  std::string body;
  Ending ending = Ending::kComplete;
};

// Header names compare without regard to case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// The value of the first header named `name`, or null.
const std::string* FindHeader(const HeaderList& headers, std::string_view name);
// A response with `body` serialised as its JSON content.
HttpResponse JsonResponse(int status, const nlohmann::json& body);
// A request's `body` read as JSON, or a discarded value when it is none. Nesting deeper than
// base::kMaxJSONTreeDepth is none either, so that the trees the emulator keeps and prints back
// stay shallow enough to walk.
nlohmann::json ParseJsonBody(std::string_view body);

// The reason phrase of a status code ("Not Found"), or "Status" for one it does not know.
std::string_view ReasonPhrase(int status);

class HttpsServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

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
