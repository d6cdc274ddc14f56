// The HTTP/1.1 messages the emulator's server reads and writes: a request exactly as received
// (target still percent-encoded, headers in arrival order, empty header values kept) and the
// answer a handler gives, with the way it is to leave the server.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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
  // Called once the answer has been written to the connection whole; never for an answer that
  // is not sent or not sent whole.
  std::function<void()> written;
};

// Header names compare without regard to case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
// The value of the first header named `name`, or null.
const std::string* FindHeader(const HeaderList& headers, std::string_view name);
// A response with `body` serialised as its JSON content; bytes of its strings that are not UTF-8
// are written as U+FFFD.
HttpResponse JsonResponse(int status, const nlohmann::json& body);
// A request's `body` read as JSON, or a discarded value when it is none. Nesting deeper than
// base::kMaxJSONTreeDepth is none either, so that the trees the emulator keeps and prints back
// stay shallow enough to walk.
nlohmann::json ParseJsonBody(std::string_view body);

// The reason phrase of a status code ("Not Found"), or "Status" for one it does not know.
std::string_view ReasonPhrase(int status);

}  // namespace dyn_emulator
