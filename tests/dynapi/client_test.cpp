/*
 * Drives the Dyn API client without a network: a test scripts answers on a fake transport, calls
 * the client, then compares the recorded requests, the recorded sleeps and the log lines with
 * exact expectations. The fixture hands one transport, one sleeper and one log to the clients it
 * makes, so answers have to be pushed before the call that uses them, and limits set before the
 * client is made. Many tests are tables of cases walked in a loop, where state left by one case is
 * cleared before the next if it is counted. The tests at the end need no client and cover the
 * settings read from environment variables and the checks that the curl transport makes before it
 * connects.
 */
#include "dynapi/client.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "dynapi/curl_transport.h"
#include "dynapi/internal/blocks.h"
#include "dynapi/internal/system_roots.h"
#include "fakes.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

using dynapi::internal::LoginResponse;
using dynapi::internal::MessageBlock;
using dynapi::internal::SystemRootsFile;

namespace dynapi {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using testing::FakeSleeper;
using testing::FakeTransport;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using testing_vn::IsOkAndHolds;

// Has no trailing slash: expectations add "/Session" or the like, and the 401 test cuts this
// length plus one slash off a URL to get the endpoint.
constexpr std::string_view kBase = "https://dyn.test/REST";

// Builds an answer whose declared length matches its body. The length has to be taken before the
// body is moved away, since the size of a moved-from string is unspecified. Tests that need a
// mismatch overwrite content_length or body_error afterwards.
HttpResponse answer(int code, std::string status, std::string body) {
  HttpResponse r;
  r.status_code = code;
  r.status = std::move(status);
  r.content_length = static_cast<int64_t>(body.size());
  r.body = std::move(body);
  return r;
}

// The answer that turns a request into a job: the client goes on by polling the Location instead
// of decoding this empty body.
HttpResponse jobRedirect(std::string location) {
  HttpResponse r = answer(307, "307 Temporary Redirect", "");
  r.headers = {{"Location", std::move(location)}};
  return r;
}

// Shares its fakes among the clients a test creates, so a second client in the same test records
// into the same transport and log. Clients keep a pointer to log_, and therefore have to be
// destroyed before the fixture; as locals of the test bodies they are.
class ClientTest : public ::testing::Test {
 protected:
  ClientTest() : log_(log_output_) {}

  // Copies the current limits into the options, so a change to rate_limit_wait_,
  // max_requests_per_minute_ or sleeper_ has no effect on clients that already exist. Without a
  // stop signal the client's waits go to the sleeper.
  Client NewClient(std::shared_ptr<const StopSignal> stop = nullptr) {
    ClientOptions options;
    options.base_url = std::string(kBase);
    options.transport = transport_;
    options.sleeper = sleeper_;
    options.stop = std::move(stop);
    // The same fake is both clock and sleeper, so the time that the pace is measured by and the
    // waits it asks for come from one object and no test waits in real time.
    options.clock = sleeper_;
    options.rate_limit_wait = rate_limit_wait_;
    options.max_requests_per_minute = max_requests_per_minute_;
    options.log = &log_;
    return Client("acme", std::move(options));
  }

  // A client holding the token "tok"; the login request is forgotten.
  Client LoggedInClient(std::shared_ptr<const StopSignal> stop = nullptr) {
    Client client = NewClient(std::move(stop));
    transport_->PushAnswer("200 OK", R"({"status":"success","data":{"token":"tok"}})");
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
    // only in a function returning void. The login still counts for the pace and makes the session
    // number 1, although its request is cleared from the record below.
    EXPECT_THAT(client.Login("user", "secret"), IsOk());
    transport_->ClearRequests();
    return client;
  }

  std::vector<std::string> LogLines() const {
    return testing_vn::PlainLogLines(log_output_->contents());
  }

  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  std::shared_ptr<FakeSleeper> sleeper_ = std::make_shared<FakeSleeper>();
  // The limits of the clients made after they are set.
  std::chrono::seconds rate_limit_wait_ = kDefaultRateLimitWait;
  // Zero means no pace, which is also the default read from the environment; the sleeps seen with
  // it come from job polls and 429 answers alone.
  int64_t max_requests_per_minute_ = 0;
  // Has to stay declared before log_: members are initialized in the order of their declaration,
  // and the constructor hands this writer to the logger.
  std::shared_ptr<testing_vn::StringWriter> log_output_ =
      std::make_shared<testing_vn::StringWriter>();
  helper::logging::PlainLogger log_;
};

TEST(PlainLogLinesTest, EveryLineLosesItsPrefixTheLastOneEvenWithoutANewline) {
  EXPECT_THAT(testing_vn::PlainLogLines(""), ElementsAre());
  EXPECT_THAT(testing_vn::PlainLogLines("2024/01/02 03:04:05 one\n2024/01/02 03:04:05 two"),
              ElementsAre("one", "two"));
  // A line shorter than the timestamp prefix becomes an empty line instead of disappearing, so the
  // number of lines is kept: "short" has 5 characters where date, time and the blank after them
  // take 20.
  EXPECT_THAT(testing_vn::PlainLogLines("2024/01/02 03:04:05 one\nshort\n"),
              ElementsAre("one", ""));
}

TEST_F(ClientTest, LoginPostsCredentialsInOrderAndKeepsTheToken) {
  Client client = NewClient();
  EXPECT_FALSE(client.LoggedIn());
  // The answer also holds a version, which the login has to pass over without an error.
  transport_->PushAnswer("200 OK", R"({"status":"success","data":{"token":"tok","version":"3"}})");
  ASSERT_THAT(client.Login("user", "secret"), IsOk());
  EXPECT_TRUE(client.LoggedIn());
  EXPECT_EQ(client.Token(), "tok");

  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "https://dyn.test/REST/Session");
  // Before the first login the token header is sent with an empty value rather than left out.
  // ElementsAre also fixes the order of the headers and rules out further ones.
  EXPECT_THAT(requests[0].headers,
              ElementsAre(Pair("Auth-Token", ""), Pair("Content-Type", "application/json")));
  // Compared as text, not as parsed JSON, so the order of the members is part of the expectation.
  // "acme" is the customer given to the constructor in NewClient.
  EXPECT_EQ(requests[0].body, R"({"user_name":"user","password":"secret","customer_name":"acme"})");
}

TEST_F(ClientTest, RejectedLoginLeavesTheClientLoggedOut) {
  Client client = NewClient();
  transport_->PushAnswer("401 Unauthorized", R"({"status":"failure"})");
  EXPECT_THAT(client.Login("user", "wrong"),
              ErrorIs(R"(server responded with 401 Unauthorized: {"status":"failure"})"));
  EXPECT_FALSE(client.LoggedIn());
  EXPECT_EQ(client.Token(), "");
}

TEST_F(ClientTest, WithoutTokenOnlyPostsAndSessionRequestsAreSent) {
  // Two independent exceptions let a request out without a token: the method POST, whatever the
  // endpoint, and the endpoint Session, whatever the method. The other three rows meet neither,
  // and have to fail before the transport is reached.
  const struct {
    std::string_view method;
    std::string_view endpoint;
    bool sent;
  } kCases[] = {
      {"GET", "ARecord/z/www.z/1", false},
      {"PUT", "Zone/z", false},
      {"DELETE", "ARecord/z/www.z/1", false},
      {"POST", "ARecord/z/www.z", true},
      {"GET", "Session", true},
      {"DELETE", "Session", true},
  };
  Client client = NewClient();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.endpoint));
    transport_->ClearRequests();
    // No answer is scripted here; the fake transport then supplies one that the client takes as
    // success, which several other tests rely on too.
    const base::Status status = client.Do(c.method, c.endpoint, nullptr, nullptr);
    if (c.sent) {
      EXPECT_THAT(status, IsOk());
      EXPECT_EQ(transport_->requests().size(), 1u);
    } else {
      EXPECT_THAT(status, ErrorIs("Will not perform request; client is closed"));
      EXPECT_TRUE(transport_->requests().empty());
    }
  }
}

TEST_F(ClientTest, RequestWithoutValueHasNoBodyButBothHeaders) {
  Client client = LoggedInClient();
  ASSERT_THAT(client.Logout(), IsOk());
  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].url, "https://dyn.test/REST/Session");
  // nullopt is a request with no body at all, which differs from one with an empty body. The
  // content type header is sent all the same.
  EXPECT_EQ(requests[0].body, std::nullopt);
  EXPECT_THAT(requests[0].headers,
              ElementsAre(Pair("Auth-Token", "tok"), Pair("Content-Type", "application/json")));
  EXPECT_EQ(client.Token(), "tok") << "logging out does not forget the token";
}

// A 401 to a request (not to the login) means that Dyn ended the session and did not carry the
// request out: one new login with the credentials of Login, then the same request once more.
TEST_F(ClientTest, ARequestAnswered401LogsInAgainOnceAndIsSentAgain) {
  constexpr std::string_view kEnded = R"({"status":"failure","msgs":[{"INFO":"login: expired"}]})";
  const std::string ended_error =
      base::Sprintf("server responded with 401 Unauthorized: %s", kEnded);
  const std::string kRecord = R"({"status":"success","data":{"record_id":9}})";
  // Each row gives the answers in the order they are used. In "renewed" the GET with "tok" gets
  // the 401, the login still carries "tok" in its header, and the repeated GET carries "tok2".
  // When the new login is refused or brings no token, the caller gets the error of the original
  // 401, not that of the login, and the session number stays 1 because it counts successful
  // logins.
  const struct {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> answers;  // status, body
    std::optional<std::string> error;                          // nullopt: success
    std::vector<std::string> sent;                             // method url token
    uint64_t session;
  } kCases[] = {
      {"renewed",
       {{"401 Unauthorized", std::string(kEnded)},
        {"200 OK", R"({"status":"success","data":{"token":"tok2"}})"},
        {"200 OK", kRecord}},
       std::nullopt,
       {"GET ARecord tok", "POST Session tok", "GET ARecord tok2"},
       2},
      {"401 again",
       {{"401 Unauthorized", std::string(kEnded)},
        {"200 OK", R"({"status":"success","data":{"token":"tok2"}})"},
        {"401 Unauthorized", std::string(kEnded)}},
       ended_error,
       {"GET ARecord tok", "POST Session tok", "GET ARecord tok2"},
       2},
      {"login refused",
       {{"401 Unauthorized", std::string(kEnded)}, {"401 Unauthorized", R"({"status":"failure"})"}},
       ended_error,
       {"GET ARecord tok", "POST Session tok"},
       1},
      {"login without token",
       {{"401 Unauthorized", std::string(kEnded)}, {"200 OK", R"({"status":"success"})"}},
       ended_error,
       {"GET ARecord tok", "POST Session tok"},
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Client client = LoggedInClient();
    for (const auto& [status, body] : c.answers) transport_->PushAnswer(status, body);
    const base::Status status = client.Do("GET", "ARecord/z/www.z/9", nullptr, nullptr);
    if (c.error) {
      EXPECT_THAT(status, ErrorIs(*c.error));
    } else {
      EXPECT_THAT(status, IsOk());
    }
    std::vector<std::string> sent;
    for (const HttpRequest& r : transport_->requests()) {
      const std::string path = r.url.substr(kBase.size() + 1);
      sent.push_back(base::Sprintf("%s %s %s", r.method, path.substr(0, path.find('/')),
                                   r.Header("Auth-Token").value_or("")));
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(client.SessionNumber(), c.session);
  }
  // The failed logins are logged, without the password.
  const auto lines = LogLines();
  // The log belongs to the fixture and so holds the lines of all the cases above. The line looked
  // for comes from "login refused"; the next check covers every line, for the password that
  // LoggedInClient logs in with.
  EXPECT_THAT(lines, Contains(StartsWith("[WARN] Dyn ended the session, and logging in again "
                                         "failed: server responded with 401 Unauthorized")));
  EXPECT_THAT(lines, Each(Not(HasSubstr("secret"))));
}

// The session's own requests never log in again: a login answered 401 has wrong credentials,
// and a logout answered 401 has no session left to end.
TEST_F(ClientTest, SessionRequestsAnswered401AreTheirOwnError) {
  Client client = LoggedInClient();
  transport_->PushAnswer("401 Unauthorized", "no session");
  EXPECT_THAT(client.Logout(), ErrorIs("server responded with 401 Unauthorized: no session"));
  transport_->PushAnswer("401 Unauthorized", "wrong");
  EXPECT_THAT(client.Login("user", "wrong"),
              ErrorIs("server responded with 401 Unauthorized: wrong"));
  // One logout and one login: neither 401 led to a further request. The refused login also leaves
  // the earlier token in place, unlike a first login that fails, where there was none to keep.
  EXPECT_EQ(transport_->requests().size(), 2u);
  EXPECT_EQ(client.Token(), "tok");
}

// Ending the session goes out even once the stop signal is raised, and from then on no request
// logs in again.
TEST_F(ClientTest, EndSessionLogsOutOnceAndNeverLogsInAgain) {
  auto cancellation = std::make_shared<base::Cancellation>();
  auto stop = std::make_shared<CancellationSignal>(cancellation);
  Client client = LoggedInClient(stop);
  cancellation->Cancel();
  ASSERT_THAT(client.EndSession(std::chrono::milliseconds(900)), IsOk());
  // The second call succeeds without sending anything, so callers may end the session more than
  // once; the single DELETE below covers both calls.
  ASSERT_THAT(client.EndSession(std::chrono::milliseconds(900)), IsOk());
  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].url, "https://dyn.test/REST/Session");
  EXPECT_EQ(requests[0].Header("Auth-Token"), "tok");
  // Bounded by a signal of its own, not the client's raised one.
  EXPECT_NE(requests[0].stop, nullptr);
  EXPECT_NE(requests[0].stop, stop.get());

  // A second client without a stop signal is needed here: the first one's signal is raised, so its
  // Do would be refused before sending and could not show how a 401 is handled after the session
  // has ended.
  Client unstopped = LoggedInClient();
  transport_->PushAnswer("200 OK", "{}");
  ASSERT_THAT(unstopped.EndSession(std::chrono::milliseconds(900)), IsOk());
  transport_->ClearRequests();
  transport_->PushAnswer("401 Unauthorized", "ended");
  EXPECT_THAT(unstopped.Do("GET", "Zone/z", nullptr, nullptr),
              ErrorIs("server responded with 401 Unauthorized: ended"));
  EXPECT_EQ(transport_->requests().size(), 1u) << "no new login";
}

// A 429: the account is over Dyn's rate limit, and the request was not carried out. It goes
// again after "Retry-After" seconds, or 1 s doubling up to 16 s, while the waits stay within
// the rate limit's wait; then the 429 is the error.
TEST_F(ClientTest, A429IsWaitedOutWithinTheRateLimitsWait) {
  using std::chrono::seconds;
  const std::string kTooMany = "429 Too Many Requests";
  // Waits add up against the budget. With 60 s, the waits 1+2+4+8+16+16 make 47, so the next 16 is
  // shortened to the 13 left, and the eighth 429 is the error. A Retry-After is not shortened:
  // after 3 of 10 s, being asked for 30 with 7 left fails without a wait. "0" waits 1 s and does
  // not advance the doubling, so the backoff after it starts at 1; a date or a negative number is
  // treated as no header, giving 1 and then 2.
  const struct {
    std::string_view name;
    seconds budget;
    std::vector<std::optional<std::string>> retry_after;  // one 429 each; nullopt: no header
    std::vector<seconds> waits;
    std::optional<std::string> error;  // nullopt: the request then succeeds
  } kCases[] = {
      {"backoff",
       seconds(120),
       {std::nullopt, std::nullopt, std::nullopt},
       {seconds(1), seconds(2), seconds(4)},
       std::nullopt},
      {"Retry-After",
       seconds(120),
       {"7", "0", std::nullopt},
       {seconds(7), seconds(1), seconds(1)},
       std::nullopt},
      {"not delta-seconds",
       seconds(120),
       {"Fri, 31 Dec 1999 23:59:59 GMT", "-3"},
       {seconds(1), seconds(2)},
       std::nullopt},
      {"backoff up to 16 s, within the budget",
       seconds(60),
       std::vector<std::optional<std::string>>(8),
       {seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(16), seconds(13)},
       "too many requests: Dyn still answered 429 after 60 s of waiting "
       "(DYN_API_RATE_LIMIT_WAIT)"},
      {"Retry-After beyond the budget",
       seconds(10),
       {"3", "30"},
       {seconds(3)},
       "too many requests: Dyn asks to wait 30 s, more than the 7 s left of "
       "DYN_API_RATE_LIMIT_WAIT"},
      {"no waiting", seconds(0), {"1"}, {}, "too many requests"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The budget and a fresh sleeper have to be in place before the client is made, since the
    // client takes both from its options. The new sleeper also starts with no recorded sleeps, so
    // the waits compared below are those of this case alone.
    rate_limit_wait_ = c.budget;
    sleeper_ = std::make_shared<FakeSleeper>();
    Client client = LoggedInClient();
    for (const auto& retry_after : c.retry_after) {
      HttpResponse limited = answer(429, kTooMany, R"({"status":"failure"})");
      if (retry_after) limited.headers.emplace_back("Retry-After", *retry_after);
      transport_->Push(limited);
    }
    const base::Status status = client.Do("PUT", "Zone/z", nullptr, nullptr);
    if (c.error) {
      EXPECT_THAT(status, ErrorIs(*c.error));
    } else {
      EXPECT_THAT(status, IsOk());
    }
    std::vector<seconds> waited;
    for (auto ms : sleeper_->sleeps()) waited.push_back(std::chrono::duration_cast<seconds>(ms));
    EXPECT_EQ(waited, c.waits);
    // Each wait is followed by exactly one more sending: three waits make four requests, and a
    // budget of 0 leaves just the first.
    EXPECT_EQ(transport_->requests().size(), c.waits.size() + 1);
  }
  // Each wait is one WARN line naming the request.
  EXPECT_THAT(LogLines(), Contains("[WARN] Dyn answered 429 Too Many Requests to PUT Zone/z: "
                                   "sending it again in 4 s"));
}

// A stop ends a wait for the rate limit at once; a job's poll waits it out as any request does.
TEST_F(ClientTest, AStopEndsTheRateLimitsWaitAndAPollWaitsItOut) {
  auto stop = std::make_shared<testing::FakeStopSignal>(/*waits_before_stop=*/1);
  // The wait goes to the stop signal instead of the sleeper. The signal stops during its first
  // wait, so the request is not sent a second time, and the error says why the waiting ended.
  Client stopping = LoggedInClient(stop);
  transport_->PushAnswer("429 Too Many Requests", "{}");
  EXPECT_THAT(stopping.Do("PUT", "Zone/z", nullptr, nullptr),
              ErrorIs("too many requests: the provider stopped while waiting to send it again"));
  EXPECT_EQ(transport_->requests().size(), 1u);
  EXPECT_EQ(stop->waits(), 1);

  // Without a stop signal the waits reach the sleeper again. The PUT is answered with a job, the
  // first poll gets the 429 and the second poll the success: three requests, of which the PUT is
  // sent once.
  Client client = LoggedInClient();
  transport_->Push(jobRedirect("/REST/Job/7"));
  transport_->PushAnswer("429 Too Many Requests", "{}");
  transport_->PushAnswer("200 OK", R"({"status":"success"})");
  ASSERT_THAT(client.Do("PUT", "Zone/z", nullptr, nullptr), IsOk());
  EXPECT_EQ(transport_->requests().size(), 3u);
  EXPECT_THAT(sleeper_->sleeps(), ElementsAre(std::chrono::seconds(1), std::chrono::seconds(1)))
      << "the poll interval, then the wait out of the 429";
}

// With a pace, no 60 seconds hold more of the client's requests than it allows: three a minute
// go at once, the fourth a minute after the first.
TEST_F(ClientTest, ThePaceHoldsBackWhatAMinuteCannotTake) {
  // Has to be set before the client is made. The login and the first two PUTs fill the first
  // minute, the next three PUTs go after 60 s and the last two after another 60 s: eight requests
  // in groups of 3, 3 and 2, hence two waits.
  max_requests_per_minute_ = 3;
  Client client = LoggedInClient();
  for (int i = 0; i < 7; ++i) ASSERT_THAT(client.Do("PUT", "Zone/z", nullptr, nullptr), IsOk());
  EXPECT_EQ(transport_->requests().size(), 7u);
  // The login was the first of the first minute's three.
  EXPECT_THAT(sleeper_->sleeps(), ElementsAre(std::chrono::seconds(60), std::chrono::seconds(60)));
}

// A poll that Dyn answers with a failure of its own failed, not the job: the job is polled
// again, and given up after five such polls in a row, as a failure on Dyn's side that may
// come after the work was done.
TEST_F(ClientTest, APollThatDynFailsIsPolledAgain) {
  Client client = LoggedInClient();
  transport_->Push(jobRedirect("/REST/Job/7"));
  transport_->PushAnswer("503 Service Unavailable", "busy");
  transport_->PushAnswer("500 Internal Server Error", "oops");
  transport_->PushAnswer("200 OK", R"({"status":"success"})");
  ASSERT_THAT(client.Do("PUT", "Zone/z", nullptr, nullptr), IsOk());
  // The PUT and three polls. The 503 and the 500 stay below the limit of five failures in a row,
  // so the success that follows is the result and the PUT itself is not repeated.
  EXPECT_EQ(transport_->requests().size(), 4u);

  transport_->ClearRequests();
  transport_->Push(jobRedirect("/REST/Job/8"));
  // Five failed polls use up the allowance, and the fifth one's answer becomes the error: one PUT
  // and five polls make the six requests below.
  for (int i = 0; i < 5; ++i) transport_->PushAnswer("502 Bad Gateway", "down");
  const base::Status failed = client.Do("PUT", "Zone/z", nullptr, nullptr);
  EXPECT_THAT(failed, ErrorIs("server responded with 502 Bad Gateway: down"));
  // Has to be fatal, because the next line reads the error, which a successful status does not
  // have.
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(IsServerFailure(failed.error()));
  EXPECT_EQ(transport_->requests().size(), 6u);
}

TEST_F(ClientTest, AnswersBecomeTheirFixedErrors) {
  // A declared length of 0 is a success without decoding, noted by a warning in the log. The next
  // answer has the length -1, so it does not count as declared empty, and its read error takes
  // precedence over the invalid JSON that did arrive.
  HttpResponse empty_declared = answer(200, "200 OK", "");
  HttpResponse broken_body = answer(200, "200 OK", R"({"status":)");
  broken_body.content_length = -1;
  broken_body.body_error = base::Error("connection reset");
  HttpResponse broken_error_body = answer(500, "500 Internal Server Error", "partial");
  // For a failure status with a body that broke off, the error mentions neither the status nor the
  // partial text.
  broken_error_body.body_error = base::Error("connection reset");

  const struct {
    std::string_view name;
    base::Result<HttpResponse> answer;
    std::optional<std::string> error;  // nullopt: success
  } kCases[] = {
      {"declared empty", empty_declared, std::nullopt},
      {"body broke off", broken_body, "Could not read response body"},
      {"not JSON", answer(200, "200 OK", "<html>"),
       "Error unmarshalling response: parse error at line 1, column 1: syntax error while "
       "parsing value - invalid literal; last read: '<'"},
      {"wrong kind", answer(200, "200 OK", R"({"data":{"token":5}})"),
       "Error unmarshalling response: cannot decode data.token: want a string, got number"},
      {"not an object", answer(200, "200 OK", "[1]"),
       "Error unmarshalling response: cannot decode the answer: want an object, got array"},
      // Nesting deep enough to end the process in any walk over it, a member following it.
      {"nested too deep",
       answer(200, "200 OK",
              R"({"x":)" + std::string(60000, '[') + std::string(60000, ']') +
                  R"(,"status":"success","data":{"token":"t"}})"),
       "Error unmarshalling response: JSON nesting exceeds the limit of 64 levels"},
      {"not found", answer(404, "404 Not Found", R"({"status":"failure","msgs":[]})"),
       R"(server responded with 404 Not Found: {"status":"failure","msgs":[]})"},
      {"error body broke off", broken_error_body, "failed to read in response body"},
      {"transport", base::Fail("Get \"https://dyn.test/REST/Zone/z\": refused"),
       "Get \"https://dyn.test/REST/Zone/z\": refused"},
  };
  Client client = LoggedInClient();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    transport_->ClearRequests();
    transport_->Push(c.answer);
    // A target is passed so that the bodies of the 200 answers are decoded; the rows on JSON
    // syntax, kinds and nesting depend on it.
    LoginResponse response;
    const base::Status status = client.Do("GET", "Zone/z", nullptr, &response);
    if (c.error) {
      EXPECT_THAT(status, ErrorIs(*c.error));
    } else {
      EXPECT_THAT(status, IsOk());
    }
    // Holds for the 500 and the transport error as well: the repeated tries after a 5xx belong to
    // job polls, not to plain requests.
    EXPECT_EQ(transport_->requests().size(), 1u) << "nothing is retried";
  }
  EXPECT_THAT(LogLines(),
              ElementsAre("dynect: warning: zero-length response body; skipping decoding of "
                          "response"));
}

// Null is accepted for the job id and for texts, and the unknown member "extra" is passed over
// whatever its kind. A number in place of a text is still an error, as the "wrong kind" case above
// shows.
TEST_F(ClientTest, NullWhereATextIsExpectedReadsAsEmpty) {
  Client client = LoggedInClient();
  transport_->PushAnswer("200 OK", R"({"status":"success","job_id":null,"data":{"token":null},
      "msgs":[{"INFO":"login: ok","SOURCE":"BLL","ERR_CD":null,"LVL":"INFO"}],"extra":[1]})");
  LoginResponse response;
  ASSERT_THAT(client.Do("GET", "Session", nullptr, &response), IsOk());
  EXPECT_EQ(response.Data.Token, "");
  ASSERT_EQ(response.Response.Messages.size(), 1u);
  EXPECT_EQ(response.Response.Messages[0], (MessageBlock{"login: ok", "BLL", "", "INFO"}));
}

TEST_F(ClientTest, RequestValueThatCannotBeEncodedIsNotSent) {
  Client client = LoggedInClient();
  // The byte 0xFF cannot occur anywhere in UTF-8, so turning the value into JSON fails. This has
  // to happen before the transport is called, which the empty list of requests confirms.
  const Json bad = {{"txtdata", "\xff"}};
  EXPECT_THAT(client.Do("PUT", "TXTRecord/z/z/1", &bad, nullptr),
              ErrorIs("invalid UTF-8 byte at index 0: 0xFF"));
  EXPECT_TRUE(transport_->requests().empty());
}

TEST_F(ClientTest, JobIsPolledOnceASecondUntilItSucceeds) {
  Client client = LoggedInClient();
  transport_->Push(jobRedirect("/REST/Job/42"));
  // Three incomplete answers and then the success make four polls. The client waits a second
  // before every poll, the first included, so there are four sleeps and 4 s in total. The caller's
  // value is filled from the last poll's answer.
  for (int i = 0; i < 3; ++i) {
    transport_->PushAnswer("200 OK", R"({"status":"incomplete","job_id":42})");
  }
  transport_->PushAnswer("200 OK", R"({"status":"success","job_id":42,"data":{"token":"t2"}})");

  LoginResponse response;
  ASSERT_THAT(client.Do("PUT", "Zone/z", nullptr, &response), IsOk());
  EXPECT_EQ(response.Data.Token, "t2");
  EXPECT_EQ(response.Response.JobId, 42);

  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 5u);
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].url, "https://dyn.test/REST/Job/42");
    // Polls are plain GETs with the session's token; they repeat neither the method nor the body
    // of the request that started the job.
    EXPECT_EQ(requests[i].body, std::nullopt);
    EXPECT_EQ(requests[i].Header("Auth-Token"), "tok");
  }
  EXPECT_EQ(sleeper_->calls(), 4);
  EXPECT_EQ(sleeper_->total(), std::chrono::seconds(4));
  // The redirect is logged once, not once per poll, and its empty body does not cause the warning
  // about a zero-length answer.
  EXPECT_THAT(LogLines(),
              ElementsAre("dynect: request is taking too long to complete: redirecting to "
                          "/REST/Job/42",
                          "Fetching location: https://dyn.test/REST/Job/42"));
}

TEST_F(ClientTest, JobLocationIsPolledBelowTheBaseURL) {
  const struct {
    std::string_view location;
    std::string_view polled;
  } kCases[] = {
      {"/REST/Job/7", "https://dyn.test/REST/Job/7"},
      {"https://dyn.test/REST/Job/7", "https://dyn.test/REST/Job/7"},
      {"Job/7", "https://dyn.test/REST/Job/7"},
      // Another host is never asked: the token stays with the API.
      {"https://other.test/REST/Job/7", "https://dyn.test/REST/https://other.test/REST/Job/7"},
      {"https://dyn.test/RESTORE/Job/7", "https://dyn.test/REST/https://dyn.test/RESTORE/Job/7"},
  };
  Client client = LoggedInClient();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.location);
    transport_->ClearRequests();
    transport_->Push(jobRedirect(std::string(c.location)));
    transport_->PushAnswer("200 OK", R"({"status":"success"})");
    ASSERT_THAT(client.Do("PUT", "Zone/z", nullptr, nullptr), IsOk());
    const auto requests = transport_->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].url, c.polled);
  }
}

TEST_F(ClientTest, JobFailuresBecomeTheirFixedErrors) {
  HttpResponse broken = answer(200, "200 OK", "{");
  broken.body_error = base::Error("connection reset");
  // A poll's answer is decoded twice: first for the job's status, then into the caller's value,
  // and the two steps have different error texts. A failed job lists its messages as INFO, SOURCE,
  // ERR_CD and LVL parted by blanks, so a null code leaves two blanks in a row, as in "API-B
  // INFO". Unlike a direct answer, a poll that broke off adds the cause to its error.
  const struct {
    std::string_view name;
    base::Result<HttpResponse> poll;
    std::string error;
  } kCases[] = {
      {"job failed", answer(200, "200 OK", R"({"status":"failure","msgs":[
          {"INFO":"zone: not found","SOURCE":"BLL","ERR_CD":"NOT_FOUND","LVL":"ERROR"},
          {"INFO":"detail","SOURCE":"API-B","ERR_CD":null,"LVL":"INFO"}]})"),
       "request failed: [{zone: not found BLL NOT_FOUND ERROR} {detail API-B  INFO}]"},
      {"body broke off", broken, "Could not read response body: connection reset"},
      {"not JSON", answer(200, "200 OK", "oops"),
       "failed to decode job response body: parse error at line 1, column 1: syntax error while "
       "parsing value - invalid literal; last read: 'o'"},
      {"status of the wrong kind", answer(200, "200 OK", R"({"status":1})"),
       "failed to decode job response body: cannot decode status: want a string, got number"},
      {"answer of the wrong shape", answer(200, "200 OK", R"({"status":"success","data":[]})"),
       "failed to decode response body: cannot decode data: want an object, got array"},
      {"transport", base::Fail("Get \"https://dyn.test/REST/Job/1\": reset"),
       "Get \"https://dyn.test/REST/Job/1\": reset"},
  };
  Client client = LoggedInClient();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    transport_->Push(jobRedirect("/REST/Job/1"));
    // One poll answer per case is enough: a transport error, a broken body or an undecodable
    // answer ends the call at once, while a 5xx would be polled again.
    transport_->Push(c.poll);
    LoginResponse response;
    EXPECT_THAT(client.Do("POST", "ARecord/z/z", nullptr, &response), ErrorIs(c.error));
  }
}

TEST_F(ClientTest, AnAnswerEntersAnErrorWithItsFirstKiBOnly) {
  const std::string cut_mark = "... [cut: the first 1024 of 10000 bytes]";
  const std::string two_byte = "\xC3\xA9";  // a UTF-8 sequence is never split
  // A text of exactly 1024 bytes passes whole and without a mark. With 1023 bytes of "x" before a
  // two-byte character, a cut at 1024 would fall inside the character, so it moves back to 1023
  // and the mark gives that number. In the decoder case the total of 10166 is the length of the
  // error text, which quotes the token, not of the 10000-byte body.
  const struct {
    std::string_view name;
    std::string status;
    std::string body;
    ::testing::Matcher<std::string> error;
  } kCases[] = {
      {"failure body of 1 KiB", "500 Internal Server Error", std::string(1024, 'x'),
       "server responded with 500 Internal Server Error: " + std::string(1024, 'x')},
      {"longer failure body", "500 Internal Server Error", std::string(10000, 'x'),
       "server responded with 500 Internal Server Error: " + std::string(1024, 'x') + cut_mark},
      {"cut before a UTF-8 sequence", "404 Not Found",
       std::string(1023, 'x') + two_byte + std::string(9998 - 1023, 'y'),
       "server responded with 404 Not Found: " + std::string(1023, 'x') +
           "... [cut: the first 1023 of 10000 bytes]"},
      {"decoder quoting a long token", "200 OK", "\"" + std::string(9998, 'x') + "\x01",
       ::testing::AllOf(
           ::testing::StartsWith("Error unmarshalling response: parse error at line 1, column "
                                 "10000: syntax error while parsing value - invalid string: "
                                 "control character U+0001 (SOH) must be escaped"),
           ::testing::EndsWith("xxx... [cut: the first 1024 of 10166 bytes]"))},
      {"a failed job's messages", "", "",
       ::testing::AllOf(::testing::StartsWith("request failed: [{m0 BLL E ERROR} {m1 BLL E"),
                        ::testing::EndsWith(" bytes]"), ::testing::SizeIs(::testing::Lt(1100)))},
  };
  std::string messages;
  // Builds 300 messages, the comma standing before all but the first. Printed as "{m0 BLL E
  // ERROR}" they take more than 5000 bytes, far over the limit; the bound of 1100 in the table
  // leaves room for the leading text and the cut mark around the 1024 bytes kept.
  for (int i = 0; i < 300; ++i) {
    messages += base::Sprintf(R"(%s{"INFO":"m%d","SOURCE":"BLL","ERR_CD":"E","LVL":"ERROR"})",
                              i == 0 ? "" : ",", i);
  }
  Client client = LoggedInClient();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // An empty status marks the row that goes through a job, because its messages enter the error
    // from a poll rather than from a direct answer.
    if (c.status.empty()) {
      transport_->Push(jobRedirect("/REST/Job/7"));
      transport_->PushAnswer("200 OK", R"({"status":"failure","msgs":[)" + messages + "]}");
    } else {
      transport_->PushAnswer(c.status, c.body);
    }
    Json response;
    EXPECT_THAT(client.Do("GET", "ARecord/z/www.z/1", nullptr, &response), ErrorIs(c.error));
  }
}

TEST_F(ClientTest, StopEndsTheJobPollAtOnce) {
  // The first wait runs its time and is followed by a poll that finds the job incomplete; the
  // second wait reports the stop. That makes two waits, and two requests counting the PUT.
  auto stop = std::make_shared<testing::FakeStopSignal>(/*waits_before_stop=*/2);
  Client client = LoggedInClient(stop);
  transport_->Push(jobRedirect("/REST/Job/7"));
  transport_->PushAnswer("200 OK", R"({"status":"incomplete"})");
  EXPECT_THAT(client.Do("PUT", "Zone/z", nullptr, nullptr),
              ErrorIs("stopped while waiting for Dyn job /REST/Job/7"));
  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 2u) << "the request and one poll";
  // The client's own signal travels with every request, so the transport can see it too. The
  // comparison is of addresses, because a request holds a plain pointer.
  for (const HttpRequest& request : requests) EXPECT_EQ(request.stop, stop.get());
  EXPECT_EQ(stop->waits(), 2);
  EXPECT_EQ(sleeper_->calls(), 0) << "the stop signal is waited on instead";

  // Once the stop is raised, a new request is refused before it reaches the transport, even though
  // the client still has its token.
  EXPECT_THAT(client.Do("GET", "ARecord/z/www.z/1", nullptr, nullptr),
              ErrorIs("Will not perform request; the provider is stopping"));
  EXPECT_EQ(transport_->requests().size(), 2u);
}

TEST_F(ClientTest, WithoutAStopSignalTheSleeperWaitsAndRequestsCarryNone) {
  Client client = LoggedInClient();
  transport_->Push(jobRedirect("/REST/Job/7"));
  transport_->PushAnswer("200 OK", R"({"status":"success"})");
  ASSERT_THAT(client.Do("PUT", "Zone/z", nullptr, nullptr), IsOk());
  for (const HttpRequest& request : transport_->requests()) EXPECT_EQ(request.stop, nullptr);
  EXPECT_EQ(sleeper_->calls(), 1);
}

TEST(CancellationSignalTest, IsStoppedOnceCancelled) {
  auto cancellation = std::make_shared<base::Cancellation>();
  const CancellationSignal signal(cancellation);
  EXPECT_FALSE(signal.Stopped());
  // WaitFor returns false when the time ran out and true when the signal was raised.
  EXPECT_FALSE(signal.WaitFor(std::chrono::milliseconds(1)));
  // Cancel may run before or after the wait begins, and the wait has to return true in both
  // orders. If a cancellation did not wake the waiter, the test would hang for the hour instead of
  // passing by chance.
  std::thread stopper([&] { cancellation->Cancel(); });
  EXPECT_TRUE(signal.WaitFor(std::chrono::hours(1)));
  stopper.join();
  EXPECT_TRUE(signal.Stopped());
}

TEST_F(ClientTest, VerboseTracesEveryRequestButNeverThePassword) {
  Client client = NewClient();
  client.Verbose(true);
  transport_->PushAnswer("200 OK", R"({"status":"success","data":{"token":"tok"}})");
  ASSERT_THAT(client.Login("user", "pa$$word"), IsOk());
  ASSERT_THAT(client.Do("GET", "ARecord/z/www.z/1", nullptr, nullptr), IsOk());
  // The line about marshaling appears for the GET as well, although it has no value to encode.
  // ElementsAre compares the whole log, so an additional trace line also fails the test.
  EXPECT_THAT(LogLines(),
              ElementsAre("dynect: marshaling request data",
                          R"(Making POST request to "https://dyn.test/REST/Session")",
                          "dynect: marshaling request data",
                          R"(Making GET request to "https://dyn.test/REST/ARecord/z/www.z/1")"));
  // Searches the raw output with its timestamps, not the stripped lines, so that nothing removed
  // by the stripping escapes the search. The login body did hold this password.
  EXPECT_THAT(log_output_->contents(), Not(HasSubstr("pa$$word")));
}

// Both checks happen while the request is built, with no transport involved. A blank in the method
// or a line break in the URL would alter the request line or add a header. The error shows the
// line break in escaped form, as the raw string literals below spell it out, so it stays on one
// line.
TEST_F(ClientTest, NewRequestRefusesWhatWouldChangeTheRequest) {
  Client client = NewClient();
  EXPECT_THAT(client.newRequest("GE T", "https://dyn.test/REST/Session", std::nullopt),
              ErrorIs(R"(invalid method "GE T")"));
  EXPECT_THAT(client.newRequest("GET", "https://dyn.test/REST/Job/1\r\nX: y", std::nullopt),
              ErrorIs(R"(parse "https://dyn.test/REST/Job/1\r\nX: y": invalid blank or control )"
                      "character in URL"));
}

TEST(BaseURLTest, OnlyHttpsURLsWithAHostAreAccepted) {
  // The scheme is compared without regard to case but kept as written, and a trailing slash is
  // dropped so that endpoints can be joined with a slash of their own. A URL without a scheme gets
  // the same refusal as one with http.
  const struct {
    std::string_view url;
    std::string_view result;  // the accepted URL or the error
    bool ok;
  } kCases[] = {
      {"https://127.0.0.1:8443/REST", "https://127.0.0.1:8443/REST", true},
      {"HTTPS://api.example.test/REST/", "HTTPS://api.example.test/REST", true},
      {"http://api.example.test/REST",
       "The Dyn API URL \"http://api.example.test/REST\" is not an https:// URL; the client "
       "refuses to send credentials in the clear",
       false},
      {"api.example.test",
       "The Dyn API URL \"api.example.test\" is not an https:// URL; the client refuses to send "
       "credentials in the clear",
       false},
      {"https:///REST", "The Dyn API URL \"https:///REST\" has no host", false},
      {"https://api.example.test/REST?x=1",
       "The Dyn API URL \"https://api.example.test/REST?x=1\" must not hold a query, a "
       "fragment, blanks or control characters",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    if (c.ok) {
      EXPECT_THAT(CheckBaseURL(c.url), IsOkAndHolds(std::string(c.result)));
    } else {
      EXPECT_THAT(CheckBaseURL(c.url), ErrorIs(std::string(c.result)));
    }
  }
}

TEST(BaseURLTest, EnvironmentChoosesTheBaseURL) {
  EXPECT_THAT(
      OptionsFromEnvironment(testing_vn::MapEnvironment{}),
      IsOkAndHolds(::testing::Field(&ClientOptions::base_url, "https://api.dynect.net/REST")));
  // A variable that is set but empty counts as unset and leaves the default, rather than being
  // rejected as a URL without a scheme.
  EXPECT_THAT(
      OptionsFromEnvironment(testing_vn::MapEnvironment{{"DYN_API_URL", ""}}),
      IsOkAndHolds(::testing::Field(&ClientOptions::base_url, "https://api.dynect.net/REST")));
  EXPECT_THAT(OptionsFromEnvironment(
                  testing_vn::MapEnvironment{{"DYN_API_URL", "https://127.0.0.1:9/REST/"}}),
              IsOkAndHolds(::testing::Field(&ClientOptions::base_url, "https://127.0.0.1:9/REST")));
  EXPECT_THAT(
      OptionsFromEnvironment(
          testing_vn::MapEnvironment{{"DYN_API_URL", "http://127.0.0.1:9/REST"}}),
      ErrorIs("The Dyn API URL \"http://127.0.0.1:9/REST\" is not an https:// URL; the client "
              "refuses to send credentials in the clear"));
}

TEST(TransportSettingsTest, ProxyAndBundleComeFromTheStandardVariables) {
  // The upper-case names take precedence when both spellings are set. The client's own bundle
  // variable takes precedence over SSL_CERT_FILE, which is among the environment passed to
  // SystemRootsFile below.
  const struct {
    std::string_view name;
    testing_vn::MapEnvironment env;
    std::string proxy, no_proxy, ca_file;
  } kCases[] = {
      {"none", {}, "", "", ""},
      {"lower case",
       {{"https_proxy", "http://p:3128"}, {"no_proxy", ".internal"}},
       "http://p:3128",
       ".internal",
       ""},
      {"upper case first",
       {{"HTTPS_PROXY", "http://upper:1"},
        {"https_proxy", "http://lower:2"},
        {"NO_PROXY", "a"},
        {"no_proxy", "b"}},
       "http://upper:1",
       "a",
       ""},
      {"plain http proxy variable is not for https", {{"http_proxy", "http://p:3128"}}, "", "", ""},
      {"bundle", {{"DYN_API_CA_FILE", "/etc/ca.pem"}}, "", "", "/etc/ca.pem"},
      {"bundle over SSL_CERT_FILE",
       {{"DYN_API_CA_FILE", "/etc/ca.pem"}, {"SSL_CERT_FILE", "/etc/other.pem"}},
       "",
       "",
       "/etc/ca.pem"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto s = TransportSettingsFromEnvironment(c.env);
    ASSERT_THAT(s, IsOk());
    EXPECT_EQ(s->proxy, c.proxy);
    EXPECT_EQ(s->no_proxy, c.no_proxy);
    // Without a bundle of its own the client trusts the system's.
    EXPECT_EQ(s->ca_file, c.ca_file.empty() ? SystemRootsFile(c.env) : c.ca_file);
  }
}

TEST(TransportSettingsTest, TimeLimitsComeInWholeSecondsFromTheEnvironment) {
  const auto defaults = TransportSettingsFromEnvironment(testing_vn::MapEnvironment{});
  ASSERT_THAT(defaults, IsOk());
  EXPECT_EQ(defaults->connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(defaults->stall_timeout, std::chrono::seconds(60));
  // 64 shifted left by 20 bits is 67108864 bytes, or 64 MiB; the 64-bit type of the literal
  // matches the setting.
  EXPECT_EQ(defaults->max_body_bytes, int64_t{64} << 20);

  // 86400 is the largest value accepted, a whole day, so this also tests the upper end of the
  // range.
  const auto given = TransportSettingsFromEnvironment(testing_vn::MapEnvironment{
      {"DYN_API_CONNECT_TIMEOUT", "3"}, {"DYN_API_STALL_TIMEOUT", "86400"}});
  ASSERT_THAT(given, IsOk());
  EXPECT_EQ(given->connect_timeout, std::chrono::seconds(3));
  EXPECT_EQ(given->stall_timeout, std::chrono::hours(24));

  // 0 and 86401 lie just outside the range, and the last value does not fit into 64 bits. It has
  // to be reported like the others, not wrapped round or clamped into the range. Blanks and units
  // are refused too, so the text has to be digits and nothing else.
  for (const std::string_view bad :
       {"0", "-1", "1.5", "5s", " 5", "86401", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    for (const std::string_view name : {"DYN_API_CONNECT_TIMEOUT", "DYN_API_STALL_TIMEOUT"}) {
      EXPECT_THAT(TransportSettingsFromEnvironment(
                      testing_vn::MapEnvironment{{std::string(name), std::string(bad)}}),
                  ErrorIs(base::Sprintf(
                      "%s must be a whole number of seconds from 1 to 86400, not %q", name, bad)));
    }
  }
  // Shows that OptionsFromEnvironment reads the transport's settings as well and passes their
  // error on unchanged.
  EXPECT_THAT(OptionsFromEnvironment(testing_vn::MapEnvironment{{"DYN_API_STALL_TIMEOUT", "x"}}),
              ErrorIs("DYN_API_STALL_TIMEOUT must be a whole number of seconds from 1 to 86400, "
                      "not \"x\""));
}

TEST(RateLimitSettingsTest, WaitAndPaceComeFromTheEnvironment) {
  const auto defaults = OptionsFromEnvironment(testing_vn::MapEnvironment{});
  ASSERT_THAT(defaults, IsOk());
  EXPECT_EQ(defaults->rate_limit_wait, std::chrono::seconds(120));
  EXPECT_EQ(defaults->max_requests_per_minute, 0);

  // Unlike the time limits above, both settings accept 0: no waiting for a 429, which is then the
  // error at once, and, for the pace, no limit. That is why 0 is missing from the rejected values
  // below.
  const auto given = OptionsFromEnvironment(testing_vn::MapEnvironment{
      {"DYN_API_RATE_LIMIT_WAIT", "0"}, {"DYN_API_MAX_REQUESTS_PER_MINUTE", "250"}});
  ASSERT_THAT(given, IsOk());
  EXPECT_EQ(given->rate_limit_wait, std::chrono::seconds(0));
  EXPECT_EQ(given->max_requests_per_minute, 250);

  for (const std::string_view bad : {"-1", "1.5", "5s", " 5", "x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(OptionsFromEnvironment(
                    testing_vn::MapEnvironment{{"DYN_API_RATE_LIMIT_WAIT", std::string(bad)}}),
                ErrorIs(base::Sprintf("DYN_API_RATE_LIMIT_WAIT must be a whole number of seconds "
                                      "from 0 to 86400, not %q",
                                      bad)));
    EXPECT_THAT(
        OptionsFromEnvironment(
            testing_vn::MapEnvironment{{"DYN_API_MAX_REQUESTS_PER_MINUTE", std::string(bad)}}),
        ErrorIs(base::Sprintf(
            "DYN_API_MAX_REQUESTS_PER_MINUTE must be a number from 0 to 100000, not %q", bad)));
  }
  // Just above the upper end of the wait. The full message was compared in the loop, so a part of
  // it is enough here.
  EXPECT_THAT(
      OptionsFromEnvironment(testing_vn::MapEnvironment{{"DYN_API_RATE_LIMIT_WAIT", "86401"}}),
      ErrorIs(HasSubstr("from 0 to 86400")));
}

TEST(CurlTransportTest, RefusesWhatWouldLeakOrSplitARequest) {
  // Created with default settings. The requests below name port 1 of the local host, but both have
  // to be refused before a connection is tried, which the count of opened connections at the end
  // shows.
  auto transport = CurlTransport::Create({});
  ASSERT_THAT(transport, IsOk());
  // A line break inside a header value would start a further header of its own. The error names
  // the header but does not repeat its value, which for Auth-Token is the session's token.
  HttpRequest split{"GET", "https://127.0.0.1:1/REST/Session", {{"Auth-Token", "t\r\nX: y"}}, {}};
  EXPECT_THAT((*transport)->RoundTrip(split),
              ErrorIs(R"(Get "https://127.0.0.1:1/REST/Session": invalid header )"
                      R"("Auth-Token")"));
  // The refusal of http comes from libcurl itself, so it holds for a URL that reaches the
  // transport without having passed CheckBaseURL.
  HttpRequest plain{"POST", "http://127.0.0.1:1/REST/Session", {}, "{}"};
  EXPECT_THAT((*transport)->RoundTrip(plain),
              ErrorIs(R"(Post "http://127.0.0.1:1/REST/Session": Protocol "http" not )"
                      "supported or disabled in libcurl"));
  EXPECT_EQ((*transport)->ConnectionsOpened(), 0);
}

}  // namespace
}  // namespace dynapi
