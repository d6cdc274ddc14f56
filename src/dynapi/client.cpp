/*
 * Turns one API operation into an HTTPS exchange and its answer into a status. Do builds the
 * request and passes it to send, which waits for its turn and resends after a 429; a 401 leads
 * through renewSession to one more send. decodeAnswer then judges the answer and hands a 307 to
 * followJob, which polls through send again. The token lives in the shared session_ and is copied
 * into a request when that is built, so Login comes before ordinary operations. EndSession goes
 * straight to the transport, past the stop check, the pace and the resends.
 */
#include "dynapi/client.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <thread>

#include "base/format.h"
#include "base/outside_text.h"
#include "base/parse_int.h"
#include "dynapi/curl_transport.h"
#include "dynapi/internal/blocks.h"
#include "dynapi/internal/rate_limit_wait.h"

using dynapi::internal::JobData;
using dynapi::internal::LoginBlock;
using dynapi::internal::LoginResponse;

namespace dynapi {
namespace {

// Waited before each poll of a job, the first one included.
constexpr std::chrono::milliseconds kJobPollInterval{1000};
// Do compares endpoints with this exact text to exempt logins and logouts from the renewal after a
// 401, so both have to use this constant.
constexpr std::string_view kSessionEndpoint = "Session";
// Polls of one job that Dyn may answer with a failure of its own, one after the other, before the
// job is given up.
constexpr int kMostFailedPolls = 5;
// Cut from a job's location because the default base URL already ends in "/REST"; joined as it
// stands, the path would hold "/REST/REST/".
constexpr std::string_view kLocationPrefix = "/REST/";
// The most of an answer's body, or of a decoder's message quoting it, that enters an error is
// base::kMaxQuotedBytes: an error becomes a diagnostic in the host's answer.
using base::Excerpt;

// Spelled out in ASCII ranges so that the process's locale cannot widen the set, as it could with
// std::isalnum.
bool isTokenChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The cast to unsigned char matters: where char is signed, a UTF-8 byte such as 0xC3 would be
// negative and count as a control character.
bool hasBlankOrControl(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c == 0x7F) return true;
  }
  return false;
}

// Whether `status` is a failure on Dyn's side (500, 502, 503, 504), which may come after Dyn
// carried the request out.
bool isServerFailure(int status) { return status == 500 || (status >= 502 && status <= 504); }

// Raised once `limit` has passed since it was made: a bound on one exchange.
class Deadline final : public StopSignal {
 public:
  // The end is fixed here, so the time the owner spends before its exchange counts against the
  // limit too. The steady clock keeps changes of the wall clock out of it.
  explicit Deadline(std::chrono::milliseconds limit)
      : end_(std::chrono::steady_clock::now() + limit) {}
  bool Stopped() const override { return std::chrono::steady_clock::now() >= end_; }
  // Sleeps to the earlier of the two ends: with 300 ms left, a wait of 1000 ms returns true after
  // 300 ms. Nothing but the passing of time raises this signal, so one uninterrupted sleep is
  // enough.
  bool WaitFor(std::chrono::milliseconds duration) const override {
    std::this_thread::sleep_until(std::min(end_, std::chrono::steady_clock::now() + duration));
    return Stopped();
  }

 private:
  const std::chrono::steady_clock::time_point end_;
};

// A count from 0 to `most` from the environment; `fallback` when unset or empty.
base::Result<int64_t> countFromEnvironment(const platform::Environment& env, std::string_view name,
                                           int64_t most, int64_t fallback, std::string_view kind) {
  const std::string text = env.Get(name);
  if (text.empty()) return fallback;
  const base::Result<int64_t> count = base::ParseInteger(text);
  // The order matters: *count may be read only once parsing succeeded. Both bounds are inclusive,
  // so with `most` 86400 the text "86400" passes and "86401" or "-1" is an error rather than being
  // clamped.
  if (!count || *count < 0 || *count > most) {
    return base::Failf("%s must be %s from 0 to %d, not %q", name, kind, most, text);
  }
  return *count;
}

// Whether `url` is the base URL or lies below it.
bool isUnder(std::string_view url, std::string_view base) {
  if (!url.starts_with(base)) return false;
  const std::string_view rest = url.substr(base.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?';
}

}  // namespace

base::Result<std::string> CheckBaseURL(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  const bool https = url.size() >= kScheme.size() &&
                     std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
                       return a == std::tolower(static_cast<unsigned char>(b));
                     });
  if (!https) {
    return base::Failf(
        "The Dyn API URL %q is not an https:// URL; the client refuses to send credentials "
        "in the clear",
        url);
  }
  std::string_view trimmed = url;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const std::string_view rest = trimmed.substr(kScheme.size());
  if (rest.empty() || rest.front() == '/')
    return base::Failf("The Dyn API URL %q has no host", url);
  if (hasBlankOrControl(rest) || rest.find_first_of("?#") != std::string_view::npos) {
    return base::Failf(
        "The Dyn API URL %q must not hold a query, a fragment, blanks or control characters", url);
  }
  // Without a trailing slash, joining with "%s/%s" puts exactly one slash before the endpoint.
  return std::string(trimmed);
}

// Stops at the first setting that fails, so one bad value is reported at a time. The sleeper,
// clock, log and output keep the defaults of ClientOptions, and `stop` stays null for the caller
// to set.
base::Result<ClientOptions> OptionsFromEnvironment(const platform::Environment& env) {
  ClientOptions options;
  if (const std::string url = env.Get(kEnvAPIURL); !url.empty()) {
    ASSIGN_OR_RETURN(options.base_url, CheckBaseURL(url));
  }
  ASSIGN_OR_RETURN(const int64_t wait, countFromEnvironment(env, kEnvRateLimitWait, 86400,
                                                            kDefaultRateLimitWait.count(),
                                                            "a whole number of seconds"));
  options.rate_limit_wait = std::chrono::seconds(wait);
  ASSIGN_OR_RETURN(options.max_requests_per_minute,
                   countFromEnvironment(env, kEnvMaxRequestsPerMinute, 100000, 0, "a number"));
  ASSIGN_OR_RETURN(CurlTransportSettings settings, TransportSettingsFromEnvironment(env));
  ASSIGN_OR_RETURN(options.transport, CurlTransport::Create(std::move(settings)));
  return options;
}

// The session and the pacer sit behind shared pointers, so copies of a client share one login and
// one request pace. The verbose flag is a plain member and belongs to each copy.
Client::Client(std::string customer_name, ClientOptions options)
    : session_(std::make_shared<internal::Session>()),
      customer_name_(std::move(customer_name)),
      transport_(std::move(options.transport)),
      base_url_(std::move(options.base_url)),
      sleeper_(std::move(options.sleeper)),
      stop_(std::move(options.stop)),
      clock_(std::move(options.clock)),
      rate_limit_wait_(options.rate_limit_wait),
      pacer_(std::make_shared<internal::RequestPacer>(options.max_requests_per_minute)),
      log_(options.log),
      output_(options.output) {
  // A missing transport is the caller's mistake, since nothing can stand in for it. The sleeper,
  // clock and log fall back to the real ones even when null was passed explicitly; stop_ is left
  // null, which waitFor and Do read as never stopped.
  if (transport_ == nullptr) base::ThrowProgrammingError("dynapi::Client needs a transport");
  if (sleeper_ == nullptr) sleeper_ = RealSleeper();
  if (clock_ == nullptr) clock_ = RealClock();
  if (log_ == nullptr) log_ = &helper::logging::PlainLog();
}

std::ostream& Client::output() const { return output_ != nullptr ? *output_ : std::cout; }

// Goes through Do, so a login also waits for its turn and waits out a 429. A 401 to it comes back
// as an error instead of starting another login, which keeps renewSession from calling itself.
base::Result<std::string> Client::logIn(const internal::Login& who) const {
  const LoginBlock login{who.username, who.password, customer_name_};
  LoginResponse response;
  RETURN_IF_ERROR(Do("POST", kSessionEndpoint, &login, &response));
  return std::move(response.Data.Token);
}

// The credentials are copied into owned strings because the session keeps them for later logins.
// Begin runs only after logIn succeeded, so a failed attempt leaves an existing session untouched.
base::Status Client::Login(std::string_view username, std::string_view password) {
  internal::Login who{std::string(username), std::string(password)};
  ASSIGN_OR_RETURN(std::string token, logIn(who));
  session_->Begin(std::move(token), std::move(who));
  return base::Ok();
}

base::Status Client::Logout() const { return Do("DELETE", kSessionEndpoint, nullptr, nullptr); }

// Bypasses Do because Do refuses to send once stop_ is raised, which is just when this is called.
// Without send there is no wait for the pace and no resend after a 429, so the time is bounded by
// `limit`.
base::Status Client::EndSession(std::chrono::milliseconds limit) const {
  const Deadline deadline(limit);
  const std::string token = session_->Close();
  if (token.empty()) return base::Ok();
  ASSIGN_OR_RETURN(
      HttpRequest request,
      newRequest("DELETE", base::Sprintf("%s/%s", base_url_, kSessionEndpoint), std::nullopt));
  // Replaces the client's own stop signal, which may be raised already and would end the exchange
  // at once. The request holds a plain pointer, so `deadline` has to live until RoundTrip returns.
  request.stop = &deadline;
  if (verbose_) log_->Printf("Making %s request to %q", request.method, request.url);
  ASSIGN_OR_RETURN(const HttpResponse answer, transport_->RoundTrip(request));
  if (answer.status_code == 200) return base::Ok();
  return base::Failf("server responded with %v: %v", answer.status, Excerpt(answer.body));
}

std::string Client::Token() const { return session_->Token(); }

uint64_t Client::SessionNumber() const { return session_->Number(); }

// Failure to log in again is logged, not returned: the caller gets false and goes on with the 401
// it already has, so the operation reports Dyn's first refusal.
bool Client::renewSession(std::string_view ended) const {
  std::optional<base::Error> why;
  const auto login = [this](const internal::Login& who) -> base::Result<std::string> {
    ASSIGN_OR_RETURN(std::string token, logIn(who));
    // Do succeeds on an empty 200 answer without touching the response, so a login can succeed and
    // yield no token. That counts as a failure here, or the request would be resent with an empty
    // token.
    if (token.empty()) return base::Fail("Dyn's answer to the login held no token");
    return token;
  };
  const bool renewed = session_->Renew(ended, login, &why);
  if (why) log_->Printf("[WARN] Dyn ended the session, and logging in again failed: %s", *why);
  return renewed;
}

base::Result<HttpRequest> Client::newRequest(std::string_view method, std::string url,
                                             std::optional<std::string> body) const {
  // The test for an empty method is needed because std::all_of is true for an empty range.
  if (method.empty() || !std::all_of(method.begin(), method.end(), [](char c) {
        return isTokenChar(static_cast<unsigned char>(c));
      })) {
    return base::Failf("invalid method %q", method);
  }
  if (hasBlankOrControl(url)) {
    return base::Failf("parse %q: invalid blank or control character in URL", Excerpt(url));
  }
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  request.body = std::move(body);
  // Auth-Token has to stay the first header, since Do overwrites the front one when it resends in
  // a new session. The token is a copy taken now; a later renewal does not reach a request already
  // built.
  request.headers = {{"Auth-Token", session_->Token()}, {"Content-Type", "application/json"}};
  return request;
}

// Fails before anything is sent when the client is stopping or the request cannot be encoded or
// built. After that, the result is that of the last exchange, as decodeAnswer reads it.
base::Status Client::Do(std::string_view method, std::string_view endpoint, RequestValue request,
                        ResponseValue response) const {
  if (session_->Token().empty() && method != "POST" && endpoint != kSessionEndpoint) {
    return base::Fail("Will not perform request; client is closed");
  }
  if (stop_ != nullptr && stop_->Stopped()) {
    return base::Fail("Will not perform request; the provider is stopping");
  }
  if (verbose_) log_->Print("dynect: marshaling request data");
  std::optional<std::string> body;
  // A null request value leaves `body` unset, so the request has no body at all rather than a JSON
  // null.
  if (request) {
    ASSIGN_OR_RETURN(body, EncodeJSON(request.Encode()));
  }
  std::string url = base::Sprintf("%s/%s", base_url_, endpoint);
  ASSIGN_OR_RETURN(HttpRequest http_request, newRequest(method, url, std::move(body)));
  // A borrowed pointer, null when there is no stop signal; stop_ keeps the signal alive for the
  // whole call.
  http_request.stop = stop_.get();
  const std::string what = base::Sprintf("%s %s", method, endpoint);
  if (verbose_) log_->Printf("Making %s request to %q", method, url);
  ASSIGN_OR_RETURN(HttpResponse answer, send(http_request, what));

  // Dyn ended the session (a login's or a logout's 401 is their own answer). The request was
  // not carried out; it goes once more in a new session.
  if (answer.status_code == 401 && endpoint != kSessionEndpoint) {
    std::string& token = http_request.headers.front().second;  // newRequest puts it first
    // Passes the token this request was sent with, so the session can tell whether another thread
    // has already replaced it. `token` refers to the header itself and must not change until the
    // renewal has returned.
    if (renewSession(token)) {
      token = session_->Token();
      if (verbose_) log_->Printf("Making %s request to %q", method, url);
      // The second answer is not checked for 401 again, which limits an operation to one renewal
      // and rules out a login loop.
      ASSIGN_OR_RETURN(answer, send(http_request, what));
    }
  }
  return decodeAnswer(answer, response);
}

// The signal's WaitFor returns true when it was raised, hence the negation. A plain sleeper cannot
// be interrupted, so that branch reports a full wait.
bool Client::waitFor(std::chrono::milliseconds duration) const {
  if (stop_ == nullptr) {
    sleeper_->Sleep(duration);
    return true;
  }
  return !stop_->WaitFor(duration);
}

// The budget for 429 waits lasts for one call: the resend after a 401 and each poll of a job start
// with a full one. A transport error is returned at once and not retried.
base::Result<HttpResponse> Client::send(const HttpRequest& request, std::string_view what) const {
  internal::RateLimitWait waits(rate_limit_wait_);
  for (;;) {
    // Reserved anew in each round, so a resend after a 429 counts against the pace like a first
    // request.
    const Clock::TimePoint turn = pacer_->Reserve(clock_->Now());
    // Rounded up so that the request never leaves before its turn: 0.2 ms becomes a wait of 1 ms.
    // A turn that is due or past gives zero or less and skips the wait.
    if (const auto early = std::chrono::ceil<std::chrono::milliseconds>(turn - clock_->Now());
        early.count() > 0 && !waitFor(early)) {
      return base::Fail("Will not perform request; the provider is stopping");
    }
    ASSIGN_OR_RETURN(HttpResponse answer, transport_->RoundTrip(request));
    if (answer.status_code != 429) return answer;
    // The account is over Dyn's rate limit; the request was not carried out.
    const std::optional<std::chrono::seconds> wait = waits.Next(answer.Header("Retry-After"));
    if (!wait) return base::Fail(waits.Exhausted());
    log_->Printf("[WARN] Dyn answered 429 Too Many Requests to %s: sending it again in %d s", what,
                 wait->count());
    if (!waitFor(*wait)) {
      return base::Fail("too many requests: the provider stopped while waiting to send it again");
    }
  }
}

// Only 200 counts as success; other 2xx codes land in the default branch as refusals.
base::Status Client::decodeAnswer(const HttpResponse& answer, ResponseValue response) const {
  switch (answer.status_code) {
    case 200: {
      // An empty answer is a success with `response` left as the caller made it, so callers must
      // cope with untouched defaults.
      if (answer.content_length == 0) {
        log_->Print("dynect: warning: zero-length response body; skipping decoding of response");
        return base::Ok();
      }
      // The API did what was asked; only its answer is lost.
      if (answer.body_error) return base::Fail(AnswerLostError("Could not read response body"));
      if (!response) return base::Ok();
      // The lambda catches the early returns of ASSIGN_OR_RETURN, so that a parse error and a
      // decoding error both get the same prefix below.
      base::Status decoded = [&]() -> base::Status {
        ASSIGN_OR_RETURN(const Json json, ParseJSON(answer.body));
        return response.Decode(json);
      }();
      if (!decoded) {
        return base::Failf("Error unmarshalling response: %s", Excerpt(decoded.error().message()));
      }
      return base::Ok();
    }
    case 307:
      return followJob(answer, response);
    default:
      if (answer.body_error) return base::Fail("failed to read in response body");
      std::string refusal =
          base::Sprintf("server responded with %v: %v", answer.status, Excerpt(answer.body));
      // A missing record and a failure on Dyn's side get error types of their own, so callers can
      // tell them from other refusals without reading the text.
      if (answer.status_code == 404) return base::Fail(NotFoundError(std::move(refusal)));
      if (isServerFailure(answer.status_code)) {
        return base::Fail(ServerFailureError(std::move(refusal)));
      }
      return base::Fail(std::move(refusal));
  }
}

std::string Client::jobURL(std::string_view location) const {
  std::string_view path = location;
  if (path.starts_with(kLocationPrefix)) path.remove_prefix(kLocationPrefix.size());
  // A location outside the base URL is still fetched from the API's own host, so the session
  // token never goes anywhere else.
  if (isUnder(path, base_url_)) return std::string(path);
  return base::Sprintf("%s/%s", base_url_, path);
}

base::Status Client::followJob(const HttpResponse& redirect, ResponseValue response) const {
  const std::string location = redirect.Header("Location").value_or("");
  log_->Printf("dynect: request is taking too long to complete: redirecting to %s", location);
  std::string url = jobURL(location);
  log_->Printf("Fetching location: %s", url);
  // Built once and reused, so all polls of a job carry the same URL and token.
  ASSIGN_OR_RETURN(HttpRequest poll, newRequest("GET", std::move(url), std::nullopt));
  poll.stop = stop_.get();

  // A job is polled for as long as it stays incomplete, unless the stop signal ends the wait.
  for (int failed_polls = 0;;) {
    if (!waitFor(kJobPollInterval)) {
      return base::Failf("stopped while waiting for Dyn job %s", Excerpt(location));
    }
    ASSIGN_OR_RETURN(const HttpResponse answer, send(poll, "GET " + location));
    // A failure on Dyn's side answered the poll, not the job, which may still run or have
    // finished: it is polled again, until Dyn fails too many polls in a row.
    if (isServerFailure(answer.status_code) && !answer.body_error) {
      // With a limit of 5, four failures in a row are polled past and the fifth is returned. Any
      // other answer that arrives sets the count back to 0.
      if (++failed_polls < kMostFailedPolls) continue;
      return base::Fail(ServerFailureError(
          base::Sprintf("server responded with %v: %v", answer.status, Excerpt(answer.body))));
    }
    failed_polls = 0;
    // The job may have finished with this poll; only its answer is lost.
    if (answer.body_error) {
      return base::Fail(AnswerLostError(
          base::Sprintf("Could not read response body: %s", answer.body_error->message())));
    }
    // From here the job's own status in the body decides, not the HTTP status code. A status other
    // than "failure" or "success" falls through to the next wait and poll.
    auto json = ParseJSON(answer.body);
    JobData job;
    base::Status decoded = json ? FromJSON(*json, job) : base::Fail(json.error());
    if (!decoded) {
      return base::Failf("failed to decode job response body: %s",
                         Excerpt(decoded.error().message()));
    }
    if (job.Status == "failure") {
      return base::Failf("request failed: %s", Excerpt(base::Sprintf("%v", job.Messages)));
    }
    if (job.Status == "success") {
      if (!response) return base::Ok();
      // The poll that reports success also carries the operation's result, so the same JSON is
      // decoded a second time, now into the caller's type.
      decoded = response.Decode(*json);
      if (!decoded) {
        return base::Failf("failed to decode response body: %s",
                           Excerpt(decoded.error().message()));
      }
      return base::Ok();
    }
  }
}

}  // namespace dynapi
