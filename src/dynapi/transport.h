// One HTTP exchange as the Dyn client sees it, and the interface of the transport that performs
// it. The real transport speaks HTTPS through libcurl (curl_transport.h); tests script answers
// with a fake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dynapi/stop_signal.h"

namespace dynapi {

struct HttpRequest {
  std::string method;
  std::string url;
  // In the order they are sent. A header with an empty value is still sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // Absent means the request has no body at all.
  std::optional<std::string> body;
  // When set, the transport gives the exchange up soon after this signal is raised. Not owned;
  // must outlive the exchange.
  const StopSignal* stop = nullptr;

  // The value of the first header named `name` (compared without regard to case), or nullopt.
  std::optional<std::string> Header(std::string_view name) const;
};

struct HttpResponse {
  int status_code = 0;
  // The status line's text after the protocol: the code and the reason phrase ("404 Not Found").
  std::string status;
  std::vector<std::pair<std::string, std::string>> headers;
  // The length the answer declared, or -1 when it declared none.
  int64_t content_length = -1;
  // Everything of the body that arrived.
  std::string body;
  // Set when the exchange broke off while the body was being read: the status and headers are
  // valid, the body is not complete.
  std::optional<base::Error> body_error;

  std::optional<std::string> Header(std::string_view name) const;
};

// The detail of a failed exchange whose request was sent but whose answer did not arrive whole:
// the API may have carried the request out. A caller that must not repeat a request blindly (a
// create) can look for its outcome instead.
class AnswerLost final : public base::ErrorDetail {};

// An error with `message` and the AnswerLost detail.
base::Error AnswerLostError(std::string message);
// Whether `error` carries the AnswerLost detail.
bool IsAnswerLost(const base::Error& error);

// The detail of a request that the API answered with 404 Not Found.
class NotFound final : public base::ErrorDetail {};

// An error with `message` and the NotFound detail.
base::Error NotFoundError(std::string message);
// Whether `error` carries the NotFound detail.
bool IsNotFound(const base::Error& error);

// The detail of a request that the API answered with 500, 502, 503 or 504: a failure on the
// API's side, which may come after the API carried the request out.
class ServerFailure final : public base::ErrorDetail {};

// An error with `message` and the ServerFailure detail.
base::Error ServerFailureError(std::string message);
// Whether `error` carries the ServerFailure detail.
bool IsServerFailure(const base::Error& error);

// Performs single request/response exchanges; never follows redirects by itself.
//
// Implementations are safe for concurrent use by several threads. RoundTrip fails when no
// complete status line and headers arrived (connection, TLS or protocol failures), and when the
// exchange was given up: an answer over the size limit, a stall, a time-out or the request's stop
// signal. An answer whose body merely broke off is returned with `body_error` set. A failure
// after the request was sent carries the AnswerLost detail.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual base::Result<HttpResponse> RoundTrip(const HttpRequest& request) = 0;
};

}  // namespace dynapi
