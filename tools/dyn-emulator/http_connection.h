// One HTTP/1.1 connection of the emulator's server, over any stream of bytes: requests are read
// one after another (keep-alive; bodies with Content-Length or chunked encoding; an "Expect:
// 100-continue" answered first) and each is handed to the handler exactly as received, its answer
// written back. A malformed request is answered with 400 (431 for a head, 413 for a body too
// large) and ends the connection. The server runs it on each TLS connection; a fuzz target runs
// it on bytes in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "dyn-emulator/http_message.h"

namespace dyn_emulator {

// The bytes of one connection.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads up to `size` bytes into `buffer`; 0 at the end of the stream or on an error.
  virtual size_t Read(char* buffer, size_t size) = 0;
  // Writes all of `data`; false when the stream broke.
  virtual bool Write(std::string_view data) = 0;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// How a connection is to end once served: closed in order, or with a reset (an answer that
// asked for one).
enum class ConnectionEnd { kClose, kReset };

// Serves `stream` until the peer ends it, an answer or a malformed request ends it, or an answer
// is given while `stopping()` holds. An exception from `handler` is answered with 500.
ConnectionEnd ServeHttpConnection(ByteStream& stream, const HttpHandler& handler,
                                  const std::function<bool()>& stopping);

}  // namespace dyn_emulator
