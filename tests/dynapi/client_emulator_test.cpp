// The client against the local emulator of the API, over real HTTPS.
#include <barrier>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "dyn-emulator/emulator.h"
#include "dynapi/convenient_client.h"
#include "dynapi/curl_transport.h"
#include "fakes.h"
#include "testing/broken_pipes.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

namespace dynapi {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Optional;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

// Each test gets its own emulator with one user and one zone, and builds its clients from
// environment settings that point at it. The log and the output belong to the fixture and are
// handed over as plain pointers, so a client must not outlive the fixture. Requests, log lines and
// sleeps pile up over a test; tests that count them clear them first or take a difference.
class EmulatorClientTest : public ::testing::Test {
 protected:
  EmulatorClientTest() : log_(log_output_) {}

  void SetUp() override {
    auto started = dyn_emulator::Emulator::Start();
    ASSERT_TRUE(started.has_value()) << started.error().message();
    emulator_ = std::move(*started);
    emulator_->AddUser("acme", "alice", "s3cret");
    emulator_->AddZone("example.com");
  }

  testing_vn::MapEnvironment Environment() const {
    return {{"DYN_API_URL", emulator_->BaseURL()}, {"DYN_API_CA_FILE", emulator_->CAFile()}};
  }

  // A logged-out client for the emulator; its polls only pretend to wait. Throws (which ends the
  // test as failed) when the environment gives no options.
  ConvenientClient NewClient(const platform::Environment& env) {
    auto options = OptionsFromEnvironment(env);
    if (!options) throw std::runtime_error("no client options: " + options.error().message());
    // Taken before the options are moved away, so that tests can ask the transport how many
    // connections it opened. It belongs to the client made last.
    transport_ = std::dynamic_pointer_cast<CurlTransport>(options->transport);
    options->sleeper = sleeper_;
    options->log = &log_;
    options->output = &output_;
    return ConvenientClient("acme", std::move(*options));
  }
  ConvenientClient NewClient() { return NewClient(Environment()); }

  // Forgets the login request, so the requests a test sees start with its own first operation. The
  // login is checked with EXPECT because GoogleTest's ASSERT macros need a function that returns
  // void.
  ConvenientClient LoggedInClient() {
    ConvenientClient client = NewClient();
    EXPECT_THAT(client.Login("alice", "s3cret"), IsOk());
    emulator_->ClearRequests();
    return client;
  }

  // Reads whatever log_output_ points to now, so a test that swaps in a new writer sees only the
  // lines written since.
  std::vector<std::string> LogLines() const {
    return testing_vn::PlainLogLines(log_output_->contents());
  }

  // "METHOD target" of every request the emulator saw, in order.
  std::vector<std::string> Targets() const {
    std::vector<std::string> out;
    for (const auto& r : emulator_->Requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  std::unique_ptr<dyn_emulator::Emulator> emulator_;
  std::shared_ptr<CurlTransport> transport_;
  std::shared_ptr<testing::FakeSleeper> sleeper_ = std::make_shared<testing::FakeSleeper>();
  // Declared before log_, because members are initialised in this order and the constructor hands
  // this one to log_.
  std::shared_ptr<testing_vn::StringWriter> log_output_ =
      std::make_shared<testing_vn::StringWriter>();
  helper::logging::PlainLogger log_;
  std::ostringstream output_;
};

TEST_F(EmulatorClientTest, LoginSendsTheEmptyTokenHeaderAndTheCredentials) {
  ConvenientClient client = NewClient();
  ASSERT_THAT(client.Login("alice", "s3cret"), IsOk());
  EXPECT_TRUE(client.LoggedIn());
  const auto requests = emulator_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/REST/Session");
  // No session exists yet, so the header is present but empty; a request without the header would
  // fail here.
  EXPECT_THAT(requests[0].Header("Auth-Token"), Optional(std::string("")));
  EXPECT_THAT(requests[0].Header("Content-Type"), Optional(std::string("application/json")));
  EXPECT_EQ(requests[0].body,
            R"({"user_name":"alice","password":"s3cret","customer_name":"acme"})");

  ASSERT_THAT(client.PublishZone("example.com"), IsOk());
  EXPECT_THAT(emulator_->Requests().back().Header("Auth-Token"), Optional(client.Token()));
}

TEST_F(EmulatorClientTest, RejectedLoginCarriesTheAPIAnswer) {
  ConvenientClient client = NewClient();
  EXPECT_THAT(
      client.Login("alice", "wrong"),
      ErrorIs(MatchesRegex(
          R"(server responded with 401 Unauthorized: \{"data":\{\},"job_id":[0-9]+,"msgs":\[)"
          R"(\{"ERR_CD":"INVALID_DATA","INFO":"login: Credentials you entered did not match )"
          R"(those in our database. Please try again","LVL":"ERROR","SOURCE":"BLL"\},)"
          R"(\{"ERR_CD":null,"INFO":"login: There was a problem with your credentials",)"
          R"("LVL":"INFO","SOURCE":"BLL"\}\],"status":"failure"\})")));
  EXPECT_FALSE(client.LoggedIn());
}

TEST_F(EmulatorClientTest, RecordLifecycle) {
  ConvenientClient client = LoggedInClient();
  Record record{
      .Zone = "example.com", .Name = "www", .Value = "192.0.2.1", .Type = "A", .TTL = "3600"};
  ASSERT_THAT(client.CreateRecord(record), IsOk());
  ASSERT_THAT(client.PublishZone("example.com"), IsOk());
  // The lookup fills in the record's ID, which the read, the update and the deletion below put at
  // the end of their paths.
  ASSERT_THAT(client.GetRecordID(record), IsOk());
  EXPECT_EQ(emulator_->Zone("example.com")->publish_count, 1);

  Record read{.ID = record.ID, .Zone = "example.com", .Type = "A"};  // no fqdn yet
  // Without an FQDN the name segment of the path is empty, hence the double slash in the expected
  // GET below. The answer fills in the name, the FQDN, the value and the TTL, so the second read
  // through the same object uses the full path.
  ASSERT_THAT(client.GetRecord(read), IsOk());
  EXPECT_EQ(read, (Record{.ID = record.ID,
                          .Zone = "example.com",
                          .Name = "www",
                          .Value = "192.0.2.1",
                          .Type = "A",
                          .FQDN = "www.example.com",
                          .TTL = "3600"}));

  Record update{.ID = record.ID,
                .Zone = "example.com",
                .Name = "www",
                .Value = "192.0.2.2",
                .Type = "A",
                .TTL = "60"};
  ASSERT_THAT(client.UpdateRecord(update), IsOk());
  ASSERT_THAT(client.GetRecord(read), IsOk());
  EXPECT_EQ(read.Value, "192.0.2.2");
  EXPECT_EQ(read.TTL, "60");

  ASSERT_THAT(client.DeleteRecord(update), IsOk());
  EXPECT_TRUE(emulator_->Records("example.com").empty());
  ASSERT_THAT(client.Logout(), IsOk());

  const std::string id = record.ID;
  // The login is missing here because LoggedInClient cleared it. Eight calls give eight requests,
  // so no operation sends an extra one of its own.
  EXPECT_THAT(Targets(), ElementsAre("POST /REST/ARecord/example.com/www.example.com",
                                     "PUT /REST/Zone/example.com",
                                     "GET /REST/AllRecord/example.com/www.example.com",
                                     "GET /REST/ARecord/example.com//" + id,
                                     "PUT /REST/ARecord/example.com/www.example.com/" + id,
                                     "GET /REST/ARecord/example.com/www.example.com/" + id,
                                     "DELETE /REST/ARecord/example.com/www.example.com/" + id,
                                     "DELETE /REST/Session"));
  EXPECT_EQ(emulator_->Requests()[0].body, R"({"rdata":{"address":"192.0.2.1"},"ttl":"3600"})");
}

TEST_F(EmulatorClientTest, EverySupportedTypeReadsBackAsWritten) {
  // The cases run one after another in the same zone, so records build up. The A and AAAA cases
  // share the name a, and ALIAS, MX and SPF share the zone's own name, so the lookup has to pick
  // by type among records of one name.
  const struct {
    std::string_view type;
    std::string_view name;
    std::string_view value;
    std::string_view read;
  } kCases[] = {
      {"A", "a", "192.0.2.1", "192.0.2.1"},
      {"AAAA", "a", "2001:db8::1", "2001:db8::1"},
      {"ALIAS", "", "lb.example.net", "lb.example.net"},
      {"CNAME", "c", "target.example.net.", "target.example.net."},
      {"MX", "", "10 mx.example.com", "10 mx.example.com"},
      {"MX", "m0", "0 mx0.example.com", "0 mx0.example.com"},
      {"NS", "sub", "ns1.example.net.", "ns1.example.net."},
      {"SPF", "", "v=spf1 -all", "v=spf1 -all"},
      {"TXT", "*", "hello world", "hello world"},
  };
  ConvenientClient client = LoggedInClient();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.value));
    Record record{.Zone = "example.com",
                  .Name = std::string(c.name),
                  .Value = std::string(c.value),
                  .Type = std::string(c.type)};
    ASSERT_THAT(client.CreateRecord(record), IsOk());
    ASSERT_THAT(client.GetRecordID(record), IsOk());
    Record read{.ID = record.ID, .Zone = "example.com", .Type = record.Type, .FQDN = record.FQDN};
    ASSERT_THAT(client.GetRecord(read), IsOk());
    // An MX value joins preference and exchange, so "0 mx0.example.com" comes back whole only if a
    // preference of 0 is kept as a value and not dropped as unset.
    EXPECT_EQ(read.Value, c.read);
    // A record without a name belongs to the zone itself and reads back under the zone's name, not
    // as an empty text.
    EXPECT_EQ(read.Name, c.name.empty() ? "example.com" : c.name);
  }

  // The zone's own SOA record is updated, never made.
  Record soa{.Zone = "example.com", .Value = "admin.example.com.", .Type = "SOA"};
  EXPECT_THAT(client.CreateRecord(soa), ErrorIs(HasSubstr("server responded with 400")));
  ASSERT_THAT(client.GetRecordID(soa), IsOk());
  ASSERT_THAT(client.UpdateRecord(soa), IsOk());
  Record read{.ID = soa.ID, .Zone = "example.com", .Type = "SOA", .FQDN = "example.com"};
  ASSERT_THAT(client.GetRecord(read), IsOk());
  EXPECT_EQ(read.Value, "admin.example.com.");
}

TEST_F(EmulatorClientTest, NamesWithPathCharactersStayInTheirSegment) {
  ConvenientClient client = LoggedInClient();
  // Characters that would end or split a path segment must be percent-encoded: / becomes %2F, ?
  // becomes %3F, # becomes %23, % becomes %25 and the space %20. The d%e in the name therefore
  // shows as d%25e in the target, and the emulator stores the name decoded again.
  Record record{.Zone = "example.com", .Name = "a/b?c#d%e f", .Value = "x", .Type = "TXT"};
  ASSERT_THAT(client.CreateRecord(record), IsOk());
  ASSERT_THAT(client.GetRecordID(record), IsOk());
  const auto records = emulator_->Records("example.com");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].fqdn, "a/b?c#d%e f.example.com");
  EXPECT_THAT(Targets(),
              ElementsAre("POST /REST/TXTRecord/example.com/a%2Fb%3Fc%23d%25e%20f.example.com",
                          "GET /REST/AllRecord/example.com/a%2Fb%3Fc%23d%25e%20f.example.com"));
  Record dots{.ID = record.ID, .Zone = "example.com", .Type = "TXT", .FQDN = ".."};
  EXPECT_THAT(client.GetRecord(dots),
              ErrorIs(R"(Cannot use ".." as a path segment of a Dyn API request)"));
  // Still the two requests from above: the .. segment, which URLs read as a step to the parent
  // path, is refused before anything is sent.
  EXPECT_EQ(emulator_->Requests().size(), 2u);
}

TEST_F(EmulatorClientTest, JobIsPolledUntilItSucceeds) {
  ConvenientClient client = LoggedInClient();
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute location" : "location below /REST/");
    emulator_->ClearRequests();
    // A new writer for each round keeps the first round's log lines out of the second round's
    // comparison.
    log_output_ = std::make_shared<testing_vn::StringWriter>();
    log_.SetOutput(log_output_);
    const int sleeps_before = sleeper_->calls();
    dyn_emulator::JobBehaviour job;
    job.match = {"PUT", "/REST/Zone/.*"};
    job.incomplete_polls = 3;
    job.absolute_location = absolute;
    job.times = 1;
    ASSERT_THAT(emulator_->AddJob(job), IsOk());

    ASSERT_THAT(client.PublishZone("example.com"), IsOk());
    const auto targets = Targets();
    // One PUT, three polls that find the job incomplete and one that finds it done: 1 + 3 + 1 = 5.
    ASSERT_EQ(targets.size(), 5u);
    EXPECT_EQ(targets[0], "PUT /REST/Zone/example.com");
    for (size_t i = 1; i < targets.size(); ++i) EXPECT_EQ(targets[i], targets[1]);
    EXPECT_THAT(targets[1], MatchesRegex("GET /REST/Job/[0-9]+"));
    // Five requests have four gaps, each with one sleep, so the client waits ahead of the first
    // poll too.
    EXPECT_EQ(sleeper_->calls() - sleeps_before, 4);
    // Dropping the four characters of "GET " leaves the path, such as /REST/Job/7. The base URL
    // already ends in /REST, so five more are dropped before the two are joined. The redirect line
    // repeats the location in the form it was sent, while the fetch line shows the full URL in
    // both rounds.
    const std::string job_path = targets[1].substr(4);
    EXPECT_THAT(LogLines(),
                ElementsAre("dynect: request is taking too long to complete: redirecting to " +
                                (absolute ? emulator_->BaseURL() + job_path.substr(5) : job_path),
                            "Fetching location: " + emulator_->BaseURL() + job_path.substr(5)));
  }
  EXPECT_EQ(sleeper_->total(), std::chrono::seconds(8));
  EXPECT_EQ(emulator_->Zone("example.com")->publish_count, 2);
}

TEST_F(EmulatorClientTest, FailuresBecomeTheirFixedErrors) {
  // One incomplete poll gives three requests for the failed job: the PUT, a poll that finds it
  // unfinished and the poll that brings the failure. The garbled job leaves incomplete_polls at
  // its default and needs only two.
  dyn_emulator::JobBehaviour failing;
  failing.match = {"PUT", "/REST/Zone/.*"};
  failing.incomplete_polls = 1;
  failing.fail = true;
  failing.messages = {{"zone: publish failed", "BLL", "PUBLISH", "ERROR"},
                      {"zone: try again later", "BLL", "", "INFO"}};
  dyn_emulator::JobBehaviour garbled;
  garbled.match = {"PUT", "/REST/Zone/.*"};
  garbled.final_body = "not json";
  // No limit on times is set, so a fault stays in place for its whole case: the 429 is met again
  // at every retry until the client's 120 s of waiting are used up. Those waits go to the fake
  // sleeper, so the test itself does not take that long.
  dyn_emulator::FaultBehaviour fault_429{{"GET", ""}, 429, "slow down"};
  dyn_emulator::FaultBehaviour fault_404{{"GET", ""}, 404, "no such record"};
  dyn_emulator::FaultBehaviour fault_500{{"GET", ""}, 503, "", false};
  dyn_emulator::FaultBehaviour garbage_200{{"GET", ""}, 200, "<html>"};
  // The last argument tells a body that is really empty from one the emulator fills in: an empty
  // text with false brings its failure envelope, with true an answer of zero length.
  dyn_emulator::FaultBehaviour empty_200{{"PUT", ""}, 200, "", true};

  const struct {
    std::string_view name;
    std::optional<dyn_emulator::JobBehaviour> job;
    std::optional<dyn_emulator::FaultBehaviour> fault;
    std::string_view method;
    std::string error;  // a regular expression; empty: success
    size_t requests;
  } kCases[] = {
      {"job failed", failing, std::nullopt, "PUT",
       R"(request failed: \[\{zone: publish failed BLL PUBLISH ERROR\} )"
       R"(\{zone: try again later BLL  INFO\}\])",
       3},
      {"job answer undecodable", garbled, std::nullopt, "PUT",
       "failed to decode job response body: parse error at line 1, column 2: syntax error while "
       "parsing value - invalid literal; last read: 'no'",
       2},
      {"429 throughout", std::nullopt, fault_429, "GET",
       R"(too many requests: Dyn still answered 429 after 120 s of waiting \(DYN_API_RATE_LIMIT_WAIT\))",
       12},
      {"404", std::nullopt, fault_404, "GET", "server responded with 404 Not Found: no such record",
       1},
      {"503 with the failure envelope", std::nullopt, fault_500, "GET",
       R"(server responded with 503 Service Unavailable: \{"data":\{\},"job_id":[0-9]+,"msgs":\[)"
       R"(\{"ERR_CD":"SERVICE_UNAVAILABLE","INFO":"emulator: answering 503 as asked",)"
       R"("LVL":"ERROR","SOURCE":"BLL"\}\],"status":"failure"\})",
       1},
      {"200 undecodable", std::nullopt, garbage_200, "GET",
       "Error unmarshalling response: parse error at line 1, column 1: syntax error while "
       "parsing value - invalid literal; last read: '<'",
       1},
      {"200 empty", std::nullopt, empty_200, "PUT", "", 1},
  };
  ConvenientClient client = LoggedInClient();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Behaviours outlive the case that added them, so they are cleared before the next ones go in.
    // The requests are cleared as well, so that the count at the end covers this case alone.
    emulator_->ClearBehaviours();
    emulator_->ClearRequests();
    if (c.job) {
      ASSERT_THAT(emulator_->AddJob(*c.job), IsOk());
    }
    if (c.fault) {
      ASSERT_THAT(emulator_->AddFault(*c.fault), IsOk());
    }
    Record record{.ID = "1", .Zone = "example.com", .Type = "A", .FQDN = "example.com"};
    const base::Status status =
        c.method == "PUT" ? client.PublishZone("example.com") : client.GetRecord(record);
    if (c.error.empty()) {
      EXPECT_THAT(status, IsOk());
    } else {
      EXPECT_THAT(status, ErrorIs(MatchesRegex(c.error)));
    }
    EXPECT_EQ(emulator_->Requests().size(), c.requests) << "nothing but a 429 is retried";
  }
  EXPECT_THAT(LogLines(), ::testing::Contains("dynect: warning: zero-length response body; "
                                              "skipping decoding of response"));
}

// Every endpoint the provider calls, spoilt once by every kind of fault, through the operation
// that uses it. A fault spoils one request only (the retry of an idempotent request that
// libcurl makes on its own when a connection closes without an answer then succeeds, and so
// does a request sent again once a 429 is waited out).
TEST_F(EmulatorClientTest, EveryFaultOfEveryEndpointEndsInItsError) {
  using dyn_emulator::Endpoint;
  using dyn_emulator::FaultKind;
  // The order is relied on below: the values index kFaultNames and plain, the loop runs up to
  // kJobFails, and f <= k503 picks the two plain server errors. A new value has to go into both
  // lists at the same place.
  enum class Fault { k500, k503, k429, kCut, kReset, kStall, kJobFails };
  const std::string url = R"("https://127\.0\.0\.1:[0-9]+/REST/[^"]*")";
  auto failedWith = [](int code, std::string_view reason) {
    return base::Sprintf(
        R"(server responded with %d %s: \{"data":\{\},"job_id":[0-9]+,"msgs":\[\{"ERR_CD":)"
        R"("SERVICE_UNAVAILABLE","INFO":"emulator: answering %d as asked","LVL":"ERROR",)"
        R"("SOURCE":"BLL"\}\],"status":"failure"\})",
        code, reason, code);
  };
  // The 300 ms are the stall_timeout given to the transport below, so the two must change
  // together. The leading pattern stands for the method, written in the style of Post.
  const std::string stalled =
      "[A-Z][a-z]+ " + url +
      ": timed out: no byte received for 300 ms \\(the stall timeout, DYN_API_STALL_TIMEOUT\\)";
  const std::string job_failed = R"(request failed: \[\{job: failed as asked BLL FAILED ERROR\}\])";
  // Expected of the creation alone: it is a POST on a connection the login has already used, and
  // sending it twice could create the record twice.
  const std::string not_resent = "Post " + url +
                                 ": the connection closed before an answer arrived; the request, "
                                 "which is not idempotent, was not sent again";
  // The error of each fault, in the order of Fault, for an operation with no further wording.
  const std::vector<std::string> plain = {failedWith(500, "Internal Server Error"),
                                          failedWith(503, "Service Unavailable"),
                                          "",
                                          "Could not read response body",
                                          "",
                                          stalled,
                                          job_failed};
  const struct {
    std::string_view name;
    Endpoint endpoint;
    std::string prefix;  // what the operation puts before the error
    std::string reset;   // the outcome of a reset: an error, or empty for success
  } kOperations[] = {
      // A login opens its connection, so nothing is sent again there.
      {"login", Endpoint::kSession, "",
       "Post " + url +
           ": (Recv failure: Connection reset by peer|Failure when receiving data from the peer)"},
      {"create", Endpoint::kRecordCreate, "", not_resent},
      {"read", Endpoint::kRecordRead, "", ""},
      {"update", Endpoint::kRecordUpdate, "", ""},
      {"delete", Endpoint::kRecordDelete, "", ""},
      {"publish", Endpoint::kPublish, "", ""},
      {"identifier lookup", Endpoint::kListing, "Failed to find Dyn record id: ", ""},
      {"job poll", Endpoint::kJob, "", ""},
  };
  const char* kFaultNames[] = {"500", "503", "429", "cut", "reset", "stall", "job fails"};

  // Eight operations by seven faults, less the login that cannot become a job, make 55 cases.
  for (const auto& op : kOperations) {
    for (int f = 0; f <= static_cast<int>(Fault::kJobFails); ++f) {
      const auto fault = static_cast<Fault>(f);
      SCOPED_TRACE(std::string(op.name) + " x " + kFaultNames[f]);
      // The API never turns a login into a job.
      if (op.endpoint == Endpoint::kSession && fault == Fault::kJobFails) continue;
      emulator_->ClearBehaviours();
      auto seeded =
          emulator_->AddRecord("example.com", "www.example.com", "A", {{"address", "192.0.2.1"}});
      ASSERT_TRUE(seeded.has_value());
      // A transport of its own gives each case a fresh connection, so one that an earlier fault
      // broke is not used again.
      auto transport = CurlTransport::Create(
          {.ca_file = emulator_->CAFile(), .stall_timeout = std::chrono::milliseconds(300)});
      ASSERT_THAT(transport, IsOk());
      ClientOptions options;
      options.base_url = emulator_->BaseURL();
      options.transport = std::move(*transport);
      options.sleeper = sleeper_;
      options.log = &log_;
      ConvenientClient client("acme", std::move(options));
      // Besides the token, this login leaves an open connection behind for the operation to use.
      // The reset cases depend on that, as libcurl repeats a request by itself when a reused
      // connection breaks before any answer.
      if (op.endpoint != Endpoint::kSession) {
        ASSERT_THAT(client.Login("alice", "s3cret"), IsOk());
      }
      // There is a poll to spoil only if the publish turns into a job, so the job is set up first
      // and the fault then hits its poll. When the fault is the failing job itself, fail is set
      // here and neither branch below adds anything.
      if (op.endpoint == Endpoint::kJob) {
        dyn_emulator::JobBehaviour job;
        job.match.endpoint = Endpoint::kPublish;
        job.fail = fault == Fault::kJobFails;
        job.messages = {{"job: failed as asked", "BLL", "FAILED", "ERROR"}};
        ASSERT_THAT(emulator_->AddJob(job), IsOk());
      }
      if (fault == Fault::kJobFails && op.endpoint != Endpoint::kJob) {
        dyn_emulator::JobBehaviour job;
        job.match.endpoint = op.endpoint;
        job.fail = true;
        job.messages = {{"job: failed as asked", "BLL", "FAILED", "ERROR"}};
        job.times = 1;
        ASSERT_THAT(emulator_->AddJob(job), IsOk());
      } else if (fault != Fault::kJobFails) {
        dyn_emulator::FaultBehaviour spoil;
        spoil.match.endpoint = op.endpoint;
        spoil.times = 1;
        spoil.status = fault == Fault::k503 ? 503 : fault == Fault::k429 ? 429 : 500;
        spoil.kind = fault == Fault::kCut     ? FaultKind::kCutShort
                     : fault == Fault::kReset ? FaultKind::kReset
                     : fault == Fault::kStall ? FaultKind::kStall
                                              : FaultKind::kStatus;
        spoil.carry_out = fault == Fault::kCut;
        // Ten times the client's stall timeout of 300 ms, so the client gives up well before the
        // emulator goes on.
        spoil.stall = std::chrono::seconds(3);
        ASSERT_THAT(emulator_->AddFault(spoil), IsOk());
      }

      Record record{.ID = *seeded,
                    .Zone = "example.com",
                    .Name = "www",
                    .Value = "192.0.2.2",
                    .Type = "A",
                    .FQDN = "www.example.com"};
      base::Status status = base::Ok();
      switch (op.endpoint) {
        case Endpoint::kSession:
          status = client.Login("alice", "s3cret");
          break;
        case Endpoint::kRecordCreate:
          status = client.CreateRecord(record);
          break;
        case Endpoint::kRecordRead:
          status = client.GetRecord(record);
          break;
        case Endpoint::kRecordUpdate:
          status = client.UpdateRecord(record);
          break;
        case Endpoint::kRecordDelete:
          status = client.DeleteRecord(record);
          break;
        case Endpoint::kListing:
          status = client.GetRecordID(record);
          break;
        default:
          status = client.PublishZone("example.com");
          break;
      }
      // An empty text means success. For a 429 that is the expectation itself, but the empty reset
      // entry in plain is a mere placeholder: the outcome of a reset depends on the operation, so
      // it comes from there.
      std::string error = fault == Fault::kReset ? op.reset : plain[f];
      // A poll that Dyn fails is polled again; one whose body broke off lost its answer.
      if (op.endpoint == Endpoint::kJob && f <= static_cast<int>(Fault::k503)) error = "";
      // The pattern must match the whole message, and a poll's broken body is reported with
      // libcurl's detail added, which the entry in plain does not have.
      if (op.endpoint == Endpoint::kJob && fault == Fault::kCut) {
        error = "Could not read response body: transfer closed with [0-9]+ bytes remaining to read";
      }
      if (error.empty()) {
        EXPECT_THAT(status, IsOk());
      } else {
        EXPECT_THAT(status, ErrorIs(MatchesRegex(op.prefix + error)));
        // Whether the API may have done the work: the request went out and its answer did not
        // come back whole (a poll whose body broke off may have been the one that ended the job).
        const bool lost = op.prefix.empty() && (fault == Fault::kReset || fault == Fault::kStall ||
                                                fault == Fault::kCut);
        // The expectation above does not stop the test, so a call that wrongly succeeded arrives
        // here with no error to look at. The identifier lookup, the one operation with a prefix,
        // is never expected to count as a lost answer.
        if (!status) {
          EXPECT_EQ(IsAnswerLost(status.error()), lost);
        }
      }
    }
  }
}

TEST_F(EmulatorClientTest, ARequestThatNeverWentOutLostNoAnswer) {
  testing_vn::MapEnvironment env = Environment();
  env.Set("DYN_API_URL", "https://127.0.0.1:1/REST");
  ConvenientClient client = NewClient(env);
  const base::Status refused = client.Login("alice", "s3cret");
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(IsAnswerLost(refused.error()));
}

// Dyn ended the session: the request is answered 401 and not carried out; the client logs in
// again and sends it once more.
TEST_F(EmulatorClientTest, ARequestOfAnEndedSessionGoesAgainInANewOne) {
  ConvenientClient client = LoggedInClient();
  // Only the emulator ends the session here; the client still sends its old token and learns of
  // the end from the 401.
  emulator_->ExpireSessions();
  ASSERT_THAT(client.PublishZone("example.com"), IsOk());
  std::vector<std::string> seen;
  for (const auto& r : emulator_->Requests()) {
    seen.push_back(base::Sprintf("%s %s %d", r.method, r.target, r.status));
  }
  EXPECT_THAT(seen, ElementsAre("PUT /REST/Zone/example.com 401", "POST /REST/Session 200",
                                "PUT /REST/Zone/example.com 200"));
  EXPECT_EQ(client.SessionNumber(), 2u);
  EXPECT_EQ(emulator_->Zone("example.com")->publish_count, 1);
}

// Eight threads reading at once, their session ended before each round: the reads of a round
// that meet the ended session (most of them, those sent before the new login) all go again after
// one new login.
TEST_F(EmulatorClientTest, EightThreadsShareEveryNewLogin) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 4;
  auto id = emulator_->AddRecord("example.com", "www.example.com", "A", {{"address", "192.0.2.1"}});
  ASSERT_TRUE(id.has_value());
  const ConvenientClient client = LoggedInClient();
  // The rounds' sessions are ended between the two waits of every round.
  std::barrier round(kThreads + 1);
  // Each thread appends only to its own list, so no lock is needed, and the lists are read after
  // the joins.
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // The first wait is passed once every thread has finished its previous read, so no read is
        // under way while the main thread, the barrier's ninth party, ends the sessions. The
        // second wait then lets all eight reads start.
        round.arrive_and_wait();
        round.arrive_and_wait();
        Record read{.ID = *id, .Zone = "example.com", .Type = "A", .FQDN = "www.example.com"};
        if (base::Status s = client.GetRecord(read); !s) failures[t].push_back(s.error().message());
      }
    });
  }
  for (int i = 0; i < kRounds; ++i) {
    round.arrive_and_wait();
    emulator_->ExpireSessions();
    round.arrive_and_wait();
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_THAT(failures[t], ::testing::IsEmpty()) << t;

  int logins = 0;
  int ended = 0;
  for (const auto& r : emulator_->Requests()) {
    logins += r.method == "POST" ? 1 : 0;
    ended += r.status == 401 ? 1 : 0;
  }
  // In each round at least one read goes out with the dead token. How many more do so before the
  // new login is done depends on timing, so only the lower bound is fixed.
  EXPECT_GE(ended, kRounds);
  // The initial login was cleared from the list, so these are the new ones: one for each round,
  // not one for each thread that met a 401.
  EXPECT_EQ(logins, kRounds) << ended << " reads met an ended session";
  EXPECT_EQ(client.SessionNumber(), static_cast<uint64_t>(kRounds) + 1);
}

TEST_F(EmulatorClientTest, CertificatesAreVerified) {
  // Leaves out the CA file, so the emulator's certificate is checked without its own authority and
  // has to be refused.
  testing_vn::MapEnvironment system_roots{{"DYN_API_URL", emulator_->BaseURL()}};
  ConvenientClient client = NewClient(system_roots);
  EXPECT_THAT(client.Login("alice", "s3cret"),
              ErrorIs(MatchesRegex("Post \"" + emulator_->BaseURL() +
                                   "/Session\": SSL certificate problem: .*")));
  EXPECT_TRUE(emulator_->Requests().empty()) << "the password never left the client";
}

TEST_F(EmulatorClientTest, ProxyComesFromTheEnvironmentWithItsExclusions) {
  // Port 1 on loopback refuses connections, so a request sent through this proxy fails.
  testing_vn::MapEnvironment env = Environment();
  env.Set("HTTPS_PROXY", "http://127.0.0.1:1");
  ConvenientClient proxied = NewClient(env);
  EXPECT_THAT(proxied.Login("alice", "s3cret"),
              ErrorIs(MatchesRegex("Post \"" + emulator_->BaseURL() +
                                   "/Session\": Failed to connect to 127.0.0.1 port 1 .*")));
  // HTTPS_PROXY stays set, so the login can succeed only if the exclusion is honoured. A new
  // client is needed because the options are read from the environment when it is made.
  env.Set("NO_PROXY", "127.0.0.1");
  ConvenientClient excluded = NewClient(env);
  EXPECT_THAT(excluded.Login("alice", "s3cret"), IsOk());
}

TEST_F(EmulatorClientTest, SequentialRequestsShareOneConnection) {
  ConvenientClient client = LoggedInClient();
  Record record{.Zone = "example.com", .Name = "www", .Value = "192.0.2.1", .Type = "A"};
  ASSERT_THAT(client.CreateRecord(record), IsOk());
  ASSERT_THAT(client.GetRecordID(record), IsOk());
  // With the login, the creation and the lookup this makes 53 requests, for which both ends must
  // count a single connection.
  for (int i = 0; i < 50; ++i) {
    Record read{.ID = record.ID, .Zone = "example.com", .Type = "A", .FQDN = record.FQDN};
    ASSERT_THAT(client.GetRecord(read), IsOk());
  }
  EXPECT_EQ(transport_->ConnectionsOpened(), 1);
  EXPECT_EQ(emulator_->AcceptedConnections(), 1);
}

TEST_F(EmulatorClientTest, EightThreadsShareOneClient) {
  const ConvenientClient client = LoggedInClient();
  constexpr int kThreads = 8;
  constexpr int kRecordsEach = 10;
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Notes a failure for this thread and tells the caller whether to go on. The expectations
      // themselves are left to the main thread, after the joins.
      auto check = [&](const base::Status& s) {
        if (!s) failures[t].push_back(s.error().message());
        return s.has_value();
      };
      for (int i = 0; i < kRecordsEach; ++i) {
        const std::string name = base::Sprintf("t%d-r%d", t, i);
        // The last number is unique over all threads, from 0 to 7 * 10 + 9 = 79, so an answer
        // handed to the wrong thread would show. It also stays within one byte of an address.
        const std::string value = base::Sprintf("192.0.2.%d", t * kRecordsEach + i);
        Record record{.Zone = "example.com", .Name = name, .Value = value, .Type = "A"};
        if (!check(client.CreateRecord(record)) || !check(client.GetRecordID(record))) continue;
        Record read{.ID = record.ID, .Zone = "example.com", .Type = "A", .FQDN = record.FQDN};
        if (check(client.GetRecord(read)) && (read.Name != name || read.Value != value)) {
          failures[t].push_back("read back " + read.Name + " " + read.Value);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_THAT(failures[t], ::testing::IsEmpty()) << t;
  EXPECT_EQ(emulator_->Records("example.com").size(), size_t{kThreads * kRecordsEach});
  // The connection of the login counts as well: were it not used again, eight busy threads could
  // bring the total to nine.
  EXPECT_LE(transport_->ConnectionsOpened(), kThreads);
  EXPECT_LE(emulator_->AcceptedConnections(), kThreads);
}

}  // namespace
}  // namespace dynapi
