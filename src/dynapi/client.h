// Client: the authenticated session with the Dyn Managed DNS REST API. It turns one operation
// (method, endpoint, request value, response value) into one HTTPS exchange with JSON bodies,
// follows the API's job redirects by polling until the job is done, and turns every non-success
// into an error with a fixed message.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "dynapi/clock.h"
#include "dynapi/internal/request_pacer.h"
#include "dynapi/internal/session.h"
#include "dynapi/json_fields.h"
#include "dynapi/sleeper.h"
#include "dynapi/stop_signal.h"
#include "dynapi/transport.h"
#include "helper/logging/plain_logger.h"
#include "platform/platform.h"

namespace dynapi {

inline constexpr std::string_view kDefaultBaseURL = "https://api.dynect.net/REST";
// Another base URL (https:// only), for a stand-in of the API.
inline constexpr std::string_view kEnvAPIURL = "DYN_API_URL";

// `url` without trailing "/", when it is an https:// URL with a host and nothing that would
// change how an appended endpoint is read (a query, a fragment, blanks or control characters).
// Anything else is refused, so that the password never travels in the clear.
base::Result<std::string> CheckBaseURL(std::string_view url);

// How long one request waits out Dyn's rate limit (429 answers) in all; 0: not at all.
inline constexpr std::string_view kEnvRateLimitWait = "DYN_API_RATE_LIMIT_WAIT";
inline constexpr std::chrono::seconds kDefaultRateLimitWait{120};
// At most this many requests a minute from one client; 0: no pace.
inline constexpr std::string_view kEnvMaxRequestsPerMinute = "DYN_API_MAX_REQUESTS_PER_MINUTE";

// The outside effects a client works through, and its limits. Tests replace them.
struct ClientOptions {
  std::string base_url = std::string(kDefaultBaseURL);
  std::shared_ptr<Transport> transport;  // required
  // The waits (between job polls, out of a 429, for the pace) when there is no stop signal.
  std::shared_ptr<Sleeper> sleeper = RealSleeper();
  // When set, the waits are on it instead of the sleeper, and once it is raised the client
  // gives up: a wait or a request in flight ends within about a tenth of a second and no further
  // one is sent. Null: never stopped.
  std::shared_ptr<const StopSignal> stop;
  // The time the pace is kept by.
  std::shared_ptr<const Clock> clock = RealClock();
  // The most that one request waits out 429 answers, all its waits together.
  std::chrono::seconds rate_limit_wait = kDefaultRateLimitWait;
  // At most this many requests in any minute; 0: as many as are asked for.
  int64_t max_requests_per_minute = 0;
  helper::logging::PlainLogger* log = &helper::logging::PlainLog();  // not owned
  std::ostream* output = nullptr;  // the process's standard output when null; not owned
};

// Options for the API the environment names: the base URL from DYN_API_URL (checked by
// CheckBaseURL; the default when unset or empty), a libcurl transport set up from the
// environment (certificate bundle, proxy, time limits), and the rate limit's wait and pace from
// DYN_API_RATE_LIMIT_WAIT (whole seconds from 0 to 86400; default 120) and
// DYN_API_MAX_REQUESTS_PER_MINUTE (0 to 100000; default 0). Fails with the reason, before any
// request is made.
base::Result<ClientOptions> OptionsFromEnvironment(const platform::Environment& env);

// A request value for Do: nothing, or a pointer to a body with a ToJSON overload. Refers to the
// caller's value, so it lives only for the duration of the call.
class RequestValue {
 public:
  RequestValue(std::nullptr_t) {}  // NOLINT: implicit by design
  template <class T>
  RequestValue(const T* value)  // NOLINT: implicit by design
      : value_(value), encode_(value == nullptr ? nullptr : &encodeAs<T>) {}

  explicit operator bool() const { return encode_ != nullptr; }
  Json Encode() const { return encode_(value_); }

 private:
  template <class T>
  static Json encodeAs(const void* value) {
    return ToJSON(*static_cast<const T*>(value));
  }

  const void* value_ = nullptr;
  Json (*encode_)(const void*) = nullptr;
};

// A response value for Do: nothing, or a pointer to a body with a FromJSON overload.
class ResponseValue {
 public:
  ResponseValue(std::nullptr_t) {}  // NOLINT: implicit by design
  template <class T>
  ResponseValue(T* value)  // NOLINT: implicit by design
      : value_(value), decode_(value == nullptr ? nullptr : &decodeAs<T>) {}

  explicit operator bool() const { return decode_ != nullptr; }
  base::Status Decode(const Json& json) const { return decode_(json, value_); }

 private:
  template <class T>
  static base::Status decodeAs(const Json& json, void* value) {
    return FromJSON(json, *static_cast<T*>(value));
  }

  void* value_ = nullptr;
  base::Status (*decode_)(const Json&, void*) = nullptr;
};

// The session. Created logged out (empty token) with tracing off; Login stores the token.
//
// Thread-safety: after Login and Verbose, one client serves concurrent callers without a lock of
// theirs: the transport serves several threads at once, and the session (its token, and a new one
// when Dyn ends it) is guarded inside. Login and Verbose write the client's settings and must not
// run concurrently with anything else on the client.
// Failures are returned as errors with the API's fixed messages. An answer's body enters an error
// message with at most its first 4 KiB. Nothing is retried except the polling of a job, and
// requests that Dyn refused without carrying them out:
//  - answered 401, the session ended (its token expired or was refused): the client logs in
//    again with the credentials of Login and sends the request once more with the new token.
//    Requests that meet the same ended session at once share one new login. A second 401 is the
//    request's error.
//  - answered 429, the account is over Dyn's rate limit: the request is sent again after a wait
//    (internal/rate_limit_wait.h), each wait logged as a WARN line, until the waits reach
//    `rate_limit_wait`; then it fails with "too many requests" and why. A stop ends the wait.
// With `max_requests_per_minute`, every request (a job poll and a login too) first waits for its
// turn, so that no minute holds more. A job's poll that Dyn answers 500, 502, 503 or 504 is a
// failed poll, not a failed job: the job is polled again, and given up after five such polls in
// a row with the last one's "server responded with" error.
class Client {
 public:
  Client(std::string customer_name, ClientOptions options);

  // POST "Session" with the credentials; on success keeps the answer's token, and the credentials
  // for logging in again when Dyn ends the session. On failure the error is returned as Do made
  // it and the token stays as it was.
  base::Status Login(std::string_view username, std::string_view password);
  // DELETE "Session". The token is kept.
  base::Status Logout() const;
  // Ends the session for good, as the provider does when the host stops it: DELETE "Session",
  // sent also once the stop signal is raised and given up after `limit`; the client logs in
  // again never after. Succeeds at once when there is no session.
  base::Status EndSession(std::chrono::milliseconds limit) const;
  bool LoggedIn() const { return !Token().empty(); }
  // Switches the tracing lines of Do on or off.
  void Verbose(bool on) { verbose_ = on; }

  // One operation: `endpoint` is the path below the base URL without a leading "/" (already
  // encoded: see endpoint.h). The JSON answer is decoded into `response` when one is given.
  // Once the stop signal is raised, fails with "Will not perform request; the provider is
  // stopping" before sending, and a job poll ends with "stopped while waiting for Dyn job
  // <location>".
  base::Status Do(std::string_view method, std::string_view endpoint, RequestValue request,
                  ResponseValue response) const;

  // The request for `url` with the session's headers: "Auth-Token" (sent also when the token is
  // empty) and "Content-Type: application/json". Fails for a method that is not an HTTP token or a
  // URL holding blanks or control characters.
  base::Result<HttpRequest> newRequest(std::string_view method, std::string url,
                                       std::optional<std::string> body) const;

  std::string Token() const;
  // The number of the current session: 0 before the first login, then one more for every login,
  // the client's own logins again after Dyn ended a session included. Dyn drops a session's
  // unpublished changes with it, so a caller that sees the number change between a change and
  // its publish learns that the change may be gone.
  uint64_t SessionNumber() const;
  const std::string& CustomerName() const { return customer_name_; }
  const std::string& BaseURL() const { return base_url_; }

 protected:
  helper::logging::PlainLogger& log() const { return *log_; }
  std::ostream& output() const;

 private:
  // One exchange of `request`, in its turn of the pace, sent again while Dyn answers 429 and
  // the rate limit's wait allows. `what` names it in the log.
  base::Result<HttpResponse> send(const HttpRequest& request, std::string_view what) const;
  // Waits for `duration`; false when the stop signal ended the wait.
  bool waitFor(std::chrono::milliseconds duration) const;
  // The answer of one exchange turned into the operation's result (a 429 never comes here: send
  // waits it out or fails).
  base::Status decodeAnswer(const HttpResponse& answer, ResponseValue response) const;
  // Steps of a 307 answer: polls the job's location until it succeeds or fails.
  base::Status followJob(const HttpResponse& redirect, ResponseValue response) const;
  // Logs in as `who`; the new session's token.
  base::Result<std::string> logIn(const internal::Login& who) const;
  // Opens a new session in place of the one of `ended`, or finds one opened since; false when
  // there is none to be had.
  bool renewSession(std::string_view ended) const;
  // The URL the job at `location` is polled at.
  std::string jobURL(std::string_view location) const;

  std::shared_ptr<internal::Session> session_;
  std::string customer_name_;
  std::shared_ptr<Transport> transport_;
  bool verbose_ = false;
  std::string base_url_;
  std::shared_ptr<Sleeper> sleeper_;
  std::shared_ptr<const StopSignal> stop_;
  std::shared_ptr<const Clock> clock_;
  std::chrono::seconds rate_limit_wait_;
  std::shared_ptr<internal::RequestPacer> pacer_;
  helper::logging::PlainLogger* log_;
  std::ostream* output_;
};

}  // namespace dynapi
