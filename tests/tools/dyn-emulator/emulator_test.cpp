/*
 * Exercises the emulator as an API client meets it and compares the answers with the emulator's
 * own view of its zones, records and log. A typical test logs in, sets up behaviours on emulator_,
 * sends requests with Api() and the session token, then looks at both sides. The fixture starts a
 * new emulator for each of its tests, so record ids begin at 1 and the log is empty. Raw exchanges
 * are used where a client library could hide or repeat what goes over the wire, and in-process
 * emulators where no connection is needed.
 */
#include "dyn-emulator/emulator.h"

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "base/json_tree.h"
#include "testing/matchers.h"
#include "tools/dyn-emulator/emulator_fixture.h"

namespace dyn_emulator_test {
namespace {

using ::nlohmann::json;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing_vn::ErrorIs;
using ::testing_vn::IsOk;

// The code is JSON rather than a string so that callers can pass nullptr, which the API answers as
// null when a message has no error code.
json msg(const std::string& info, const json& code, const std::string& level) {
  return {{"INFO", info}, {"SOURCE", "BLL"}, {"ERR_CD", code}, {"LVL", level}};
}

// The path is a regular expression, and an empty method matches every method. The match by
// endpoint stays at its default, as do the other settings, which the caller changes before AddJob
// copies or checks them.
dyn_emulator::JobBehaviour JobOn(const std::string& method, const std::string& path) {
  dyn_emulator::JobBehaviour job;
  job.match = {method, path};
  return job;
}

// The fault's kind is left at its default, which answers with `status` in place of the endpoint's
// work. A caller sets `times` to make it wear off.
dyn_emulator::FaultBehaviour FaultOn(const std::string& method, const std::string& path,
                                     int status) {
  dyn_emulator::FaultBehaviour fault;
  fault.match = {method, path};
  fault.status = status;
  return fault;
}

// Two objects in braces become a JSON array. For a single message the tests call json::array
// instead, because braces around one value can be read as that value itself.
const json kBadToken = {msg("login: Bad or expired credentials", "INVALID_DATA", "ERROR"),
                        msg("login: There was a problem with your credentials", nullptr, "INFO")};

TEST_F(EmulatorTest, LoginAnswersATokenForTheRightCredentialsOnly) {
  Reply ok =
      Api("POST", "Session", R"({"user_name":"alice","password":"s3cret","customer_name":"acme"})");
  ASSERT_EQ(ok.status, 200);
  json answer = ok.Json();
  EXPECT_EQ(answer["status"], "success");
  EXPECT_TRUE(answer["job_id"].is_number_integer());
  EXPECT_EQ(answer["msgs"], json::array({msg("login: Login successful", nullptr, "INFO")}));
  EXPECT_EQ(answer["data"]["token"].get<std::string>().size(), 40u);
  EXPECT_EQ(answer["data"]["version"], "3.7.20");

  // The answer is the same whether the password, the user or the customer is wrong, so it does not
  // tell which one was.
  const json kWrong = {msg("login: Credentials you entered did not match those in our "
                           "database. Please try again",
                           "INVALID_DATA", "ERROR"),
                       msg("login: There was a problem with your credentials", nullptr, "INFO")};
  // A body that is not JSON is answered like one with missing fields, as the last case below
  // shows.
  const json kMissing = {
      msg("login: customer_name, user_name and password are required", "MISSING_DATA", "ERROR")};
  const struct {
    const char* body;
    int status;
    json msgs;
  } kCases[] = {
      {R"({"user_name":"alice","password":"wrong","customer_name":"acme"})", 401, kWrong},
      {R"({"user_name":"bob","password":"s3cret","customer_name":"acme"})", 401, kWrong},
      {R"({"user_name":"alice","password":"s3cret","customer_name":"other"})", 401, kWrong},
      {R"({"user_name":"alice","customer_name":"acme"})", 400, kMissing},
      {R"(not json)", 400, kMissing},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    Reply reply = Api("POST", "Session", c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.Json()["status"], "failure");
    // A failed login still has a "data" member, an empty object, so a client can look for the
    // token there without a null check.
    EXPECT_EQ(reply.Json()["data"], json::object());
    EXPECT_EQ(reply.Json()["msgs"], c.msgs);
  }
}

TEST_F(EmulatorTest, EveryRequestButLoginNeedsALiveToken) {
  std::string token = Login();
  EXPECT_EQ(Api("GET", "Session", "", token).status, 200);
  EXPECT_EQ(Api("GET", "Zone/example.com", "", token).status, 200);

  // Logging out ends this session only. It is a separate login so that the token above stays
  // usable until the sessions are expired.
  std::string logged_out = Login();
  EXPECT_EQ(Api("DELETE", "Session", "", logged_out).status, 200);
  std::string expired = Login();
  // This ends the sessions that are still open, so it has to come after the requests above that
  // expect 200.
  emulator_->ExpireSessions();

  const struct {
    const char* name;
    std::vector<std::string> headers;
  } kCases[] = {
      {"no header", {}},
      {"empty token", {"Auth-Token;"}},
      {"unknown token", {"Auth-Token: 0123456789"}},
      {"logged out", {"Auth-Token: " + logged_out}},
      {"expired", {"Auth-Token: " + expired}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A zone, a listing and a job poll stand for the kinds of resource. Every bad token gets the
    // same two messages from each.
    for (const char* endpoint : {"Zone/example.com", "AllRecord/example.com", "Job/1"}) {
      Reply reply = client_->Send("GET", emulator_->BaseURL() + "/" + endpoint, "", c.headers);
      EXPECT_EQ(reply.status, 401) << endpoint;
      EXPECT_EQ(reply.Json()["status"], "failure");
      EXPECT_EQ(reply.Json()["msgs"], kBadToken);
    }
  }
}

TEST_F(EmulatorTest, AnIdleSessionGoesStale) {
  dyn_emulator::Options options;
  // With an idle time of zero, a session is already stale at the first request after its login.
  options.sessions.idle = std::chrono::seconds(0);
  StartWith(options);
  std::string token = Login();
  EXPECT_EQ(Api("GET", "Session", "", token).status, 401);
}

// Tokens that go stale after a number of requests or seconds, and the changeset of the session
// that goes with them.
TEST_F(EmulatorTest, SessionsGoStaleAfterTheirRequestsOrSecondsAndDropTheirChangesets) {
  // The login does not use up any of the three requests. The create and the two session checks do,
  // so the fourth request is refused.
  emulator_->SetSessionLimits({.max_requests = 3});
  std::string token = Login();
  EXPECT_EQ(Api("POST", "ARecord/example.com/a.example.com", R"({"rdata":{"address":"192.0.2.1"}})",
                token)
                .status,
            200);
  EXPECT_EQ(emulator_->Records("example.com").size(), 1u);
  EXPECT_EQ(Api("GET", "Session", "", token).status, 200);
  EXPECT_EQ(Api("GET", "Session", "", token).status, 200);
  EXPECT_EQ(Api("GET", "Session", "", token).status, 401);
  // The created record was never published, so it goes away together with the session that made
  // it. Records() includes pending changes, which is why it showed the record before.
  EXPECT_TRUE(emulator_->Records("example.com").empty());

  // The new limits leave out max_requests, so the limit of three no longer applies and only the
  // age counts.
  emulator_->SetSessionLimits({.max_age = std::chrono::seconds(1)});
  token = Login();
  EXPECT_EQ(Api("GET", "Session", "", token).status, 200);
  // The sleep goes 100 ms beyond the one-second age, to be clear of the limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Api("GET", "Session", "", token).status, 401);
}

// The API's model: what a session changes is pending in its own changeset, seen by it alone
// until it publishes; a logout drops it. Under the zone-wide model every session sees every
// pending change and any publish makes them all live.
TEST_F(EmulatorTest, ChangesArePendingInTheSessionsChangesetUntilItPublishes) {
  for (const bool per_session : {true, false}) {
    SCOPED_TRACE(per_session ? "per session" : "zone-wide");
    // Each pass begins with a new emulator, so the record gets id 1 in both and the path below can
    // be written out.
    StartWith({.session_changesets = per_session});
    const std::string mine = Login();
    const std::string other = Login();
    Reply made = Api("POST", "ARecord/example.com/a.example.com",
                     R"({"rdata":{"address":"192.0.2.1"}})", mine);
    ASSERT_EQ(made.status, 200);
    const std::string path = "ARecord/example.com/a.example.com/1";
    // Counts the paths one session gets when it lists the node, to set beside the read by id: both
    // must follow the same view of the zone.
    const auto listed = [&](const std::string& token) {
      return Api("GET", "AllRecord/example.com/a.example.com", "", token).Json()["data"].size();
    };
    EXPECT_EQ(Api("GET", path, "", mine).status, 200);
    EXPECT_EQ(listed(mine), 1u);
    EXPECT_EQ(Api("GET", path, "", other).status, per_session ? 404 : 200);
    EXPECT_EQ(listed(other), per_session ? 0u : 1u);
    // Under either model the change is not live yet; the models differ only in who can see it and
    // whose publish takes it along.
    EXPECT_TRUE(emulator_->PublishedRecords("example.com").empty());

    // The other session's publish makes this session's change live only under the zone model.
    Api("PUT", "Zone/example.com", R"({"publish":true})", other);
    EXPECT_EQ(emulator_->PublishedRecords("example.com").size(), per_session ? 0u : 1u);
    // In the zone-wide pass the change went live with the other session's publish, so this one
    // finds nothing left to do and the count stays at one.
    Api("PUT", "Zone/example.com", R"({"publish":true})", mine);
    EXPECT_EQ(emulator_->PublishedRecords("example.com").size(), 1u);
    EXPECT_EQ(Api("GET", path, "", other).status, 200);

    // A delete is pending too; a logout drops it under the session model.
    EXPECT_EQ(Api("DELETE", path, "", mine).status, 200);
    EXPECT_EQ(Api("GET", path, "", mine).status, 404);
    EXPECT_EQ(Api("GET", path, "", other).status, per_session ? 200 : 404);
    // The delete is visible to the session that made it, but the published record stays until a
    // publish.
    EXPECT_EQ(emulator_->PublishedRecords("example.com").size(), 1u);
    EXPECT_EQ(Api("DELETE", "Session", "", mine).status, 200);
    // The logout dropped the delete under the session model, so the record is back: nothing
    // pending, one record. Under the zone-wide model the delete outlives the session: one pending
    // change, no record.
    EXPECT_EQ(emulator_->Zone("example.com")->pending_changes, per_session ? 0 : 1);
    EXPECT_EQ(emulator_->Records("example.com").size(), per_session ? 1u : 0u);
  }
}

// The account-wide rate limit: every request of the customer, from any session, login
// included, is answered 429 while a window lasts; other customers go on.
TEST_F(EmulatorTest, TheRateLimitAnswers429ToTheWholeAccountForAWhile) {
  // Bob shares the customer with alice and must be limited with her, whereas carol belongs to
  // another customer and must not be.
  emulator_->AddUser("acme", "bob", "pw");
  emulator_->AddUser("other", "carol", "pw");
  const std::string alice = Login();
  // The limit is set after alice has logged in, so the count starts with the session checks: three
  // are answered, and the fourth request falls into the window.
  emulator_->SetRateLimit({.every = 3, .seconds = std::chrono::seconds(1), .retry_after = true});
  EXPECT_EQ(Api("GET", "Session", "", alice).status, 200);
  EXPECT_EQ(Api("GET", "Session", "", alice).status, 200);
  EXPECT_EQ(Api("GET", "Session", "", alice).status, 200);  // the third opens the window
  Reply limited = Api("GET", "Zone/example.com", "", alice);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.Json()["status"], "failure");
  // A login has no token yet; the account is taken from the customer name in its body.
  EXPECT_EQ(Api("POST", "Session", R"({"user_name":"bob","password":"pw","customer_name":"acme"})")
                .status,
            429);
  EXPECT_EQ(
      Api("POST", "Session", R"({"user_name":"carol","password":"pw","customer_name":"other"})")
          .status,
      200);
  // The window lasts one second, and the extra 100 ms make sure that it is over.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Api("GET", "Session", "", alice).status, 200);

  // Empty settings switch the counting off, so that the window opened by hand on the next line is
  // the only limit left. Setting it to zero seconds ends it at once.
  emulator_->SetRateLimit({});
  emulator_->LimitRequests("acme", std::chrono::seconds(30));
  EXPECT_EQ(Api("GET", "Session", "", alice).status, 429);
  emulator_->LimitRequests("acme", std::chrono::seconds(0));
  EXPECT_EQ(Api("GET", "Session", "", alice).status, 200);
}

TEST_F(EmulatorTest, WaitForAnswerReturnsOnceAMatchingAnswerIsWritten) {
  const auto session = [](const dyn_emulator::LoggedRequest& r) {
    return r.target == "/REST/Session";
  };
  const auto zone = [](const dyn_emulator::LoggedRequest& r) {
    return r.target.starts_with("/REST/Zone/");
  };
  // The log is still empty, so the wait has to run out. The short timeouts belong to the cases
  // that expect no match, while the long one is only an upper bound.
  EXPECT_FALSE(emulator_->WaitForAnswer(session, std::chrono::milliseconds(10)));
  Login();
  // The login was answered before this call, so an answer that is already in the log counts too.
  EXPECT_TRUE(emulator_->WaitForAnswer(session, std::chrono::seconds(30)));
  EXPECT_FALSE(emulator_->WaitForAnswer(zone, std::chrono::milliseconds(10)));
  // Clearing the log also forgets the answers, so the login no longer satisfies the same
  // condition.
  emulator_->ClearRequests();
  EXPECT_FALSE(emulator_->WaitForAnswer(session, std::chrono::milliseconds(10)));
}

TEST_F(EmulatorTest, RecordLifecycle) {
  std::string token = Login();
  // The TTL goes out as the digits "300" and comes back as the integer 300, as the expected record
  // shows.
  Reply created = Api("POST", "ARecord/example.com/www.example.com",
                      R"({"rdata":{"address":"192.0.2.1"},"ttl":"300"})", token);
  ASSERT_EQ(created.status, 200) << created.body;
  const json kRecord = {{"fqdn", "www.example.com"}, {"record_id", 1},
                        {"record_type", "A"},        {"ttl", 300},
                        {"zone", "example.com"},     {"rdata", {{"address", "192.0.2.1"}}}};
  EXPECT_EQ(created.Json()["data"], kRecord);
  EXPECT_EQ(created.Json()["status"], "success");
  // The create counts as one pending change. Updates and the delete further down touch the same
  // record, and the count is still one at the end.
  EXPECT_EQ(emulator_->Zone("example.com")->pending_changes, 1);

  // Read with the fqdn, and with it left empty as a read right after a create sends it.
  for (const char* endpoint : {"ARecord/example.com/www.example.com/1", "ARecord/example.com//1"}) {
    SCOPED_TRACE(endpoint);
    Reply read = Api("GET", endpoint, "", token);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.Json()["data"], kRecord);
  }

  // The update is answered and then read again, so that what the server kept is checked and not
  // just what it echoed.
  Reply updated = Api("PUT", "ARecord/example.com/www.example.com/1",
                      R"({"rdata":{"address":"192.0.2.2"},"ttl":"60"})", token);
  EXPECT_EQ(updated.status, 200) << updated.body;
  Reply read = Api("GET", "ARecord/example.com/www.example.com/1", "", token);
  EXPECT_EQ(read.Json()["data"]["rdata"], json({{"address", "192.0.2.2"}}));
  EXPECT_EQ(read.Json()["data"]["ttl"], 60);

  // An update without a TTL keeps the one the record has.
  Api("PUT", "ARecord/example.com/www.example.com/1", R"({"rdata":{"address":"192.0.2.3"}})",
      token);
  EXPECT_EQ(emulator_->Records("example.com").at(0).ttl, 60);

  EXPECT_EQ(Api("DELETE", "ARecord/example.com/www.example.com/1", "", token).status, 200);
  EXPECT_TRUE(emulator_->Records("example.com").empty());
  Reply gone = Api("GET", "ARecord/example.com/www.example.com/1", "", token);
  EXPECT_EQ(gone.status, 404);
  // The message starts with the resource name as it appears in the path, "ARecord", and not with
  // the record type "A".
  EXPECT_EQ(gone.Json()["msgs"],
            json::array({msg("ARecord: No such record 1", "NOT_FOUND", "ERROR")}));
  // Nothing was published: what is pending is the one record, made and deleted again.
  EXPECT_EQ(emulator_->Zone("example.com")->pending_changes, 1);
  EXPECT_TRUE(emulator_->PublishedRecords("example.com").empty());
}

TEST_F(EmulatorTest, PublishingCountsAndBumpsTheSerialOnlyForChanges) {
  std::string token = Login();
  // Nothing has changed yet, so the serial stays at 1 although the publish succeeds and is
  // counted. After the TXT record the second publish raises it to 2.
  Reply first = Api("PUT", "Zone/example.com", R"({"publish":true})", token);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.Json()["data"], json({{"zone", "example.com"},
                                        {"serial", 1},
                                        {"serial_style", "increment"},
                                        {"zone_type", "Primary"}}));
  Api("POST", "TXTRecord/example.com/example.com", R"({"rdata":{"txtdata":"hello"}})", token);
  Reply second = Api("PUT", "Zone/example.com", R"({"publish":true})", token);
  EXPECT_EQ(second.Json()["data"]["serial"], 2);
  EXPECT_EQ(second.Json()["msgs"],
            json::array({msg("publish: example.com published", nullptr, "INFO")}));
  dyn_emulator::ZoneInfo zone = *emulator_->Zone("example.com");
  // Both publishes count, with and without changes, whereas the serial only moved for the second.
  EXPECT_EQ(zone.publish_count, 2);
  EXPECT_EQ(zone.pending_changes, 0);

  // The flag has to be a JSON boolean. The string "yes" is refused with 400, and an unknown zone
  // gives 404.
  Reply bad = Api("PUT", "Zone/example.com", R"({"publish":"yes"})", token);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Api("PUT", "Zone/nowhere.test", R"({"publish":true})", token).status, 404);
}

TEST_F(EmulatorTest, ListingsUseTheApiPathFormInCreationOrder) {
  std::string token = Login();
  // Ids come from one sequence for all types, so the four records get 1 to 4 in the order they are
  // added. The table below relies on these numbers.
  ASSERT_THAT(
      emulator_->AddRecord("example.com", "www.example.com", "A", {{"address", "192.0.2.1"}}),
      testing_vn::IsOkAndHolds("1"));
  ASSERT_THAT(emulator_->AddRecord("example.com", "www.example.com", "TXT", {{"txtdata", "t"}}),
              testing_vn::IsOkAndHolds("2"));
  ASSERT_THAT(
      emulator_->AddRecord("example.com", "mail.example.com", "A", {{"address", "192.0.2.9"}}),
      testing_vn::IsOkAndHolds("3"));
  ASSERT_THAT(
      emulator_->AddRecord("example.com", "www.example.com", "A", {{"address", "192.0.2.2"}}),
      testing_vn::IsOkAndHolds("4"));

  // A listing of a node keeps to that name, and one of a type to that type. Only the listing of
  // the whole zone contains the SOA record, which has an id of its own far above the others and
  // comes last.
  const struct {
    const char* endpoint;
    std::vector<std::string> paths;
  } kCases[] = {
      {"AllRecord/example.com/www.example.com",
       {"/REST/ARecord/example.com/www.example.com/1",
        "/REST/TXTRecord/example.com/www.example.com/2",
        "/REST/ARecord/example.com/www.example.com/4"}},
      {"AllRecord/example.com",
       {"/REST/ARecord/example.com/www.example.com/1",
        "/REST/TXTRecord/example.com/www.example.com/2",
        "/REST/ARecord/example.com/mail.example.com/3",
        "/REST/ARecord/example.com/www.example.com/4",
        "/REST/SOARecord/example.com/example.com/900000001"}},
      {"ARecord/example.com/www.example.com",
       {"/REST/ARecord/example.com/www.example.com/1",
        "/REST/ARecord/example.com/www.example.com/4"}},
      {"AllRecord/example.com/nothing.example.com", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.endpoint);
    Reply reply = Api("GET", c.endpoint, "", token);
    EXPECT_EQ(reply.status, 200);
    // An empty vector turns into an empty JSON array, so a node without records must answer [] and
    // status 200, not null or 404.
    EXPECT_EQ(reply.Json()["data"], json(c.paths));
  }
}

// Every type the API has, with numbers sent as digits (and as integers, as MX shows): stored
// and answered with numbers as JSON integers, keys the type does not have dropped.
TEST_F(EmulatorTest, RecordDataOfEveryTypeIsCheckedAndAnsweredInTheApisForm) {
  std::string token = Login();
  // A case that sends only some fields shows the defaults filled in: CAA without flags is stored
  // with 0. Refusals include port 65536, one above the largest 16-bit number, and badexample.com,
  // which ends with the zone's name but not at a dot and so lies outside the zone.
  const struct {
    const char* type;
    const char* fqdn;
    json rdata;
    json stored;  // null: refused with `error`
    const char* error;
  } kCases[] = {
      {"A", "a.example.com", {{"address", "192.0.2.1"}}, {{"address", "192.0.2.1"}}, ""},
      {"AAAA", "a.example.com", {{"address", "2001:db8::1"}}, {{"address", "2001:db8::1"}}, ""},
      {"ALIAS", "example.com", {{"alias", "lb.example.net."}}, {{"alias", "lb.example.net."}}, ""},
      {"CAA",
       "example.com",
       {{"flags", "128"}, {"tag", "issue"}, {"value", "ca.example.net"}},
       {{"flags", 128}, {"tag", "issue"}, {"value", "ca.example.net"}},
       ""},
      {"CAA",
       "example.com",
       {{"tag", "iodef"}, {"value", "mailto:x@example.com"}},
       {{"flags", 0}, {"tag", "iodef"}, {"value", "mailto:x@example.com"}},
       ""},
      {"CDNSKEY",
       "example.com",
       {{"flags", "257"}, {"protocol", "3"}, {"algorithm", "8"}, {"public_key", "AwEAAag="}},
       {{"flags", 257}, {"protocol", 3}, {"algorithm", 8}, {"public_key", "AwEAAag="}},
       ""},
      {"CDS",
       "example.com",
       {{"keytag", "60485"}, {"algorithm", "5"}, {"digtype", "1"}, {"digest", "2BB183AF"}},
       {{"keytag", 60485}, {"algorithm", 5}, {"digtype", 1}, {"digest", "2BB183AF"}},
       ""},
      {"CERT",
       "h.example.com",
       {{"format", "PKIX"}, {"tag", "0"}, {"algorithm", "0"}, {"certificate", "MIIB"}},
       {{"format", "PKIX"}, {"tag", 0}, {"algorithm", 0}, {"certificate", "MIIB"}},
       ""},
      {"CNAME", "c.example.com", {{"cname", "a.example.com."}}, {{"cname", "a.example.com."}}, ""},
      {"CSYNC",
       "example.com",
       {{"soa_serial", "66"}, {"flags", "3"}, {"types", "A NS AAAA"}},
       {{"soa_serial", 66}, {"flags", 3}, {"types", "A NS AAAA"}},
       ""},
      {"DHCID", "h.example.com", {{"digest", "AAIBY2/A"}}, {{"digest", "AAIBY2/A"}}, ""},
      {"DNAME",
       "old.example.com",
       {{"dname", "new.example.net"}},
       {{"dname", "new.example.net"}},
       ""},
      {"DNSKEY",
       "example.com",
       {{"flags", 256}, {"protocol", 3}, {"algorithm", "RSASHA1"}, {"public_key", "AwEAAc="}},
       {{"flags", 256}, {"protocol", 3}, {"algorithm", "RSASHA1"}, {"public_key", "AwEAAc="}},
       ""},
      {"DS",
       "sub.example.com",
       {{"keytag", "60485"}, {"algorithm", "5"}, {"digtype", "2"}, {"digest", "2BB1"}},
       {{"keytag", 60485}, {"algorithm", 5}, {"digtype", 2}, {"digest", "2BB1"}},
       ""},
      {"IPSECKEY",
       "h.example.com",
       {{"precedence", "10"},
        {"gatetype", "1"},
        {"algorithm", "2"},
        {"gateway", "192.0.2.38"},
        {"public_key", "AQNRU3mG"}},
       {{"precedence", 10},
        {"gatetype", 1},
        {"algorithm", 2},
        {"gateway", "192.0.2.38"},
        {"public_key", "AQNRU3mG"}},
       ""},
      {"KEY",
       "example.com",
       {{"flags", "256"}, {"protocol", "3"}, {"algorithm", "5"}, {"public_key", "AwEAAc="}},
       {{"flags", 256}, {"protocol", 3}, {"algorithm", 5}, {"public_key", "AwEAAc="}},
       ""},
      {"KX",
       "example.com",
       {{"preference", "10"}, {"exchange", "kx.example.com"}},
       {{"preference", 10}, {"exchange", "kx.example.com"}},
       ""},
      {"LOC",
       "example.com",
       {{"latitude", "42 21 54 N"}, {"longitude", "71 6 18 W"}, {"altitude", "-24"}},
       {{"latitude", "42 21 54 N"},
        {"longitude", "71 6 18 W"},
        {"altitude", "-24"},
        {"size", "1"},
        {"horiz_pre", "10000"},
        {"vert_pre", "10"},
        {"version", 0}},
       ""},
      {"MX",
       "example.com",
       {{"preference", 10}, {"exchange", "mx.example.com."}},
       {{"preference", 10}, {"exchange", "mx.example.com."}},
       ""},
      {"MX",
       "example.com",
       {{"preference", "20"}, {"exchange", "mx2.example.com."}, {"weight", 5}},
       {{"preference", 20}, {"exchange", "mx2.example.com."}},
       ""},
      {"NAPTR",
       "example.com",
       {{"order", "100"},
        {"preference", "10"},
        {"flags", "u"},
        {"services", "E2U+sip"},
        {"regexp", "!^.*$!sip:info@example.com!"},
        {"replacement", "."}},
       {{"order", 100},
        {"preference", 10},
        {"flags", "u"},
        {"services", "E2U+sip"},
        {"regexp", "!^.*$!sip:info@example.com!"},
        {"replacement", "."}},
       ""},
      {"NS",
       "sub.example.com",
       {{"nsdname", "ns1.example.net."}},
       {{"nsdname", "ns1.example.net."}},
       ""},
      {"NSAP", "h.example.com", {{"nsap", "0x47000580"}}, {{"nsap", "0x47000580"}}, ""},
      {"PTR",
       "p.example.com",
       {{"ptrdname", "mail.example.com"}},
       {{"ptrdname", "mail.example.com"}},
       ""},
      {"PX",
       "example.com",
       {{"preference", "10"}, {"map822", "example.com"}, {"mapx400", "PRMD-example"}},
       {{"preference", 10}, {"map822", "example.com"}, {"mapx400", "PRMD-example"}},
       ""},
      {"RP",
       "example.com",
       {{"mbox", "admin.example.com"}, {"txtdname", "info.example.com"}},
       {{"mbox", "admin.example.com"}, {"txtdname", "info.example.com"}},
       ""},
      {"SPF", "example.com", {{"txtdata", "v=spf1 -all"}}, {{"txtdata", "v=spf1 -all"}}, ""},
      {"SRV",
       "_sip._tcp.example.com",
       {{"priority", "10"}, {"weight", "60"}, {"port", 5060}, {"target", "sip.example.com."}},
       {{"priority", 10}, {"weight", 60}, {"port", 5060}, {"target", "sip.example.com."}},
       ""},
      {"SSHFP",
       "h.example.com",
       {{"algorithm", "1"}, {"fptype", "1"}, {"fingerprint", "123456789abcdef6"}},
       {{"algorithm", 1}, {"fptype", 1}, {"fingerprint", "123456789abcdef6"}},
       ""},
      {"TLSA",
       "_443._tcp.www.example.com",
       {{"cert_usage", "3"}, {"selector", "1"}, {"match_type", "1"}, {"certificate", "0c72ac70"}},
       {{"cert_usage", 3}, {"selector", 1}, {"match_type", 1}, {"certificate", "0c72ac70"}},
       ""},
      {"TXT", "example.com", {{"txtdata", "hello world"}}, {{"txtdata", "hello world"}}, ""},
      {"A",
       "a.example.com",
       {{"address", "not-an-ip"}},
       nullptr,
       "A: Invalid address \"not-an-ip\""},
      {"AAAA",
       "a.example.com",
       {{"address", "192.0.2.1"}},
       nullptr,
       "AAAA: Invalid address \"192.0.2.1\""},
      {"A", "a.example.com", json::object(), nullptr,
       "A: Missing or empty rdata field \"address\""},
      {"MX",
       "example.com",
       {{"preference", 10}},
       nullptr,
       "MX: Missing or empty rdata field \"exchange\""},
      {"MX",
       "example.com",
       {{"exchange", "mx.example.com."}},
       nullptr,
       "MX: Missing or empty rdata field \"preference\""},
      {"MX",
       "example.com",
       {{"preference", "ten"}, {"exchange", "mx.example.com."}},
       nullptr,
       "MX: Invalid rdata field \"preference\": \"ten\""},
      {"SRV",
       "_sip._tcp.example.com",
       {{"priority", 1}, {"weight", 1}, {"port", 65536}, {"target", "sip.example.com."}},
       nullptr,
       "SRV: Invalid rdata field \"port\": 65536"},
      {"TXT", "example.com", {{"txtdata", 5}}, nullptr, "TXT: Invalid rdata field \"txtdata\": 5"},
      {"CNAME",
       "elsewhere.test",
       {{"cname", "a.example.com."}},
       nullptr,
       "node: elsewhere.test is not in zone example.com"},
      {"CNAME",
       "badexample.com",
       {{"cname", "a.example.com."}},
       nullptr,
       "node: badexample.com is not in zone example.com"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.rdata.dump());
    // The resource is the type followed by "Record", such as "MXRecord/example.com/example.com".
    std::string endpoint = std::string(c.type) + "Record/example.com/" + c.fqdn;
    Reply created = Api("POST", endpoint, json{{"rdata", c.rdata}}.dump(), token);
    // A null in `stored` marks a refusal. There is no record to read back then, so the case ends
    // here.
    if (c.stored.is_null()) {
      EXPECT_EQ(created.status, 400);
      EXPECT_EQ(created.Json()["msgs"], json::array({msg(c.error, "INVALID_DATA", "ERROR")}));
      continue;
    }
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(created.Json()["data"]["rdata"], c.stored);
    // The id comes back as an integer and has to be turned into text for the path. Records from
    // earlier cases stay in the zone, so the ids are taken from the answers rather than assumed.
    std::string id = std::to_string(created.Json()["data"]["record_id"].get<int64_t>());
    Reply read = Api("GET", endpoint + "/" + id, "", token);
    EXPECT_EQ(read.Json()["data"]["rdata"], c.stored);
    EXPECT_EQ(read.Json()["data"]["record_type"], c.type);
    // No case sends a TTL, so each record must have the default of 3600.
    EXPECT_EQ(read.Json()["data"]["ttl"], 3600);
  }
  // The type is part of the resource name, so an unknown one is an unknown resource with 404, not
  // bad data with 400.
  EXPECT_EQ(Api("POST", "FOORecord/example.com/example.com", R"({"rdata":{}})", token).status, 404);
}

// Every zone comes with its SOA record: it can be read and updated (what an update leaves out
// stays), never made or deleted, and a publish that changes the zone counts in its serial.
TEST_F(EmulatorTest, TheZonesSoaRecordCanBeReadAndUpdatedOnly) {
  std::string token = Login();
  Reply listed = Api("GET", "SOARecord/example.com/example.com", "", token);
  ASSERT_EQ(listed.Json()["data"].size(), 1u);
  // Cuts "/REST/" from the listed path, since Api() puts the base URL and a slash in front again.
  // The id is taken from the listing and not written out.
  const std::string path = listed.Json()["data"][0].get<std::string>().substr(6);
  Reply read = Api("GET", path, "", token);
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.Json()["data"]["rdata"], json({{"mname", "ns1.p01.dynect.net"},
                                                {"rname", "hostmaster.example.com"},
                                                {"serial", 1},
                                                {"refresh", 3600},
                                                {"retry", 600},
                                                {"expire", 604800},
                                                {"minimum", 1800}}));

  // Only rname and the TTL are sent; the check of `minimum` shows that a field left out keeps its
  // value of 1800.
  Reply updated = Api("PUT", path, R"({"rdata":{"rname":"admin.example.com"},"ttl":"600"})", token);
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.Json()["data"]["rdata"]["rname"], "admin.example.com");
  EXPECT_EQ(updated.Json()["data"]["rdata"]["minimum"], 1800);
  EXPECT_EQ(updated.Json()["data"]["ttl"], 600);
  // The update of the SOA record is itself a change to the zone, so this publish moves the serial
  // from 1 to 2, and the record's own data must then show the same number.
  EXPECT_EQ(Api("PUT", "Zone/example.com", R"({"publish":true})", token).Json()["data"]["serial"],
            2);
  EXPECT_EQ(Api("GET", path, "", token).Json()["data"]["rdata"]["serial"], 2);

  Reply made =
      Api("POST", "SOARecord/example.com/example.com", R"({"rdata":{"rname":"x.example"}})", token);
  EXPECT_EQ(made.status, 400);
  EXPECT_EQ(Api("DELETE", path, "", token).status, 400);
  EXPECT_EQ(Api("GET", path, "", token).status, 200);
  // Records() leaves the SOA record out, so a zone without other records is empty here even though
  // the record can still be read through the API.
  EXPECT_THAT(emulator_->Records("example.com"), ::testing::IsEmpty());
}

// A body nested deeper than anything the emulator reads is no JSON to it, so that nothing it
// keeps or answers back is deeper than it can walk.
TEST_F(EmulatorTest, ABodyNestedTooDeepIsRefused) {
  std::string token = Login();
  // Builds a valid A record with an extra field of nested arrays. With a depth of 2 it holds [[]],
  // which makes four levels counting the body and rdata objects. Only the nesting can be the
  // reason for a refusal.
  const auto body = [](int depth) {
    return R"({"rdata":{"address":"192.0.2.1","deep":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  const std::string endpoint = "ARecord/example.com/a.example.com";
  Reply refused = Api("POST", endpoint, body(60000), token);
  EXPECT_EQ(refused.status, 400);
  // The body is well-formed JSON, but it is answered just like text that cannot be parsed.
  EXPECT_EQ(refused.Json()["msgs"],
            json::array({msg("Could not parse the JSON body", "INVALID_DATA", "ERROR")}));
  // The body and its rdata object take two of the levels.
  EXPECT_EQ(Api("POST", endpoint, body(base::kMaxJSONTreeDepth - 2), token).status, 200);
}

TEST_F(EmulatorTest, TTLsAreNonNegativeSixtyFourBitIntegersGivenAsNumbersOrDigits) {
  std::string token = Login();
  const struct {
    // Kept as text so that the request carries the number or string exactly as written. A C++
    // integer could not hold 9223372036854775808 and up in the signed type.
    std::string_view ttl;  // JSON text
    // The largest accepted value is 2^63 - 1. One more is refused, and so is 18446744073709551615,
    // which would fit an unsigned 64-bit number but turn negative in a signed one. In strings only
    // plain digits pass: no sign, no trailing space.
    int64_t stored;        // -1: refused
  } kCases[] = {
      {"300", 300},
      {R"("60")", 60},
      {"9223372036854775807", INT64_MAX},
      {R"("9223372036854775807")", INT64_MAX},
      {"0", 0},
      {"9223372036854775808", -1},
      {"18446744073709551615", -1},
      {R"("9223372036854775808")", -1},
      {"-1", -1},
      {R"("-1")", -1},
      {R"("+1")", -1},
      {R"("1 ")", -1},
      {"1.5", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ttl);
    Reply created = Api("POST", "TXTRecord/example.com/t.example.com",
                        R"({"rdata":{"txtdata":"x"},"ttl":)" + std::string(c.ttl) + "}", token);
    // Refused values are recognised by the -1 in the table, which cannot clash with a valid TTL
    // because those are never negative. Zero is a valid one.
    if (c.stored < 0) {
      EXPECT_EQ(created.status, 400);
      EXPECT_EQ(created.Json()["msgs"][0]["INFO"], "ttl: Must be a non-negative integer");
      continue;
    }
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(created.Json()["data"]["ttl"], c.stored);
  }
}

TEST_F(EmulatorTest, RecordRequestsThatNameNoRecordAreNotFound) {
  std::string token = Login();
  // Record 1 sits at www and record 2 at the zone's apex. The cases below combine these ids with a
  // wrong type, a wrong name or the other record's name, and each part of the path has to fit.
  ASSERT_THAT(
      emulator_->AddRecord("example.com", "www.example.com", "A", {{"address", "192.0.2.1"}}),
      testing_vn::IsOkAndHolds("1"));
  ASSERT_THAT(emulator_->AddRecord("example.com", "example.com", "A", {{"address", "192.0.2.7"}}),
              testing_vn::IsOkAndHolds("2"));
  const struct {
    const char* method;
    const char* endpoint;
    int status;
    const char* info;
  } kCases[] = {
      {"GET", "TXTRecord/example.com/www.example.com/1", 404, "TXTRecord: No such record 1"},
      {"GET", "ARecord/example.com/other.example.com/1", 404, "ARecord: No such record 1"},
      {"DELETE", "ARecord/example.com/www.example.com/2", 404, "ARecord: No such record 2"},
      {"PUT", "ARecord/example.com/www.example.com/x", 404, "ARecord: No such record x"},
      // The apex record is "example.com"; the fqdn an update derives from its name is not it.
      {"PUT", "ARecord/example.com/example.com.example.com/2", 404, "ARecord: No such record 2"},
      {"PUT", "ARecord/example.com/.example.com/2", 404, "ARecord: No such record 2"},
      {"GET", "ARecord/nowhere.test/www.nowhere.test/1", 404, "zone: No such zone"},
      {"GET", "AllRecord/nowhere.test", 404, "zone: No such zone"},
      {"GET", "aRecord/example.com/www.example.com/1", 404, "No such resource: aRecord"},
      {"GET", "Nothing", 404, "No such resource: Nothing"},
      {"PUT", "ARecord/example.com/www.example.com", 405, "ARecord: method PUT needs a record id"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.endpoint);
    // The same body goes along with every method. For the updates it carries an address that
    // neither record has, so a write that slipped through would show in the checks after the loop.
    Reply reply = Api(c.method, c.endpoint, R"({"rdata":{"address":"192.0.2.5"}})", token);
    EXPECT_EQ(reply.status, c.status);
    // Resource names are case-sensitive, so "aRecord" is unknown, while a known resource with a
    // method that lacks its id gets 405.
    EXPECT_EQ(reply.Json()["msgs"][0]["INFO"], c.info);
  }
  // Records() lists them in creation order, so index 0 is the www record and index 1 the apex.
  // Both still have their seeded addresses.
  EXPECT_EQ(emulator_->Records("example.com").at(0).rdata, json({{"address", "192.0.2.1"}}));
  EXPECT_EQ(emulator_->Records("example.com").at(1).rdata, json({{"address", "192.0.2.7"}}));
}

TEST_F(EmulatorTest, PercentEncodedSegmentsAreDecodedOneByOne) {
  std::string token = Login();
  emulator_->AddZone("odd/zone");
  // The path must be split at its slashes before decoding: odd%2Fzone is one segment that becomes
  // "odd/zone". Decoding first would give an extra segment and look for a zone named "odd".
  Reply created =
      Api("POST", "TXTRecord/odd%2Fzone/a%20b.odd%2Fzone", R"({"rdata":{"txtdata":"x"}})", token);
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.Json()["data"]["fqdn"], "a b.odd/zone");
  // "%zz" is no pair of hexadecimal digits, so the path is answered 400 rather than being looked
  // up as it stands.
  EXPECT_EQ(Api("GET", "AllRecord/odd%zz", "", token).status, 400);
}

TEST_F(EmulatorTest, AJobIsIncompleteForTheAskedPollsAndThenCarriesOutTheRequest) {
  std::string token = Login();
  dyn_emulator::JobBehaviour job = JobOn("POST", "/REST/ARecord/.*");
  // Two polls are to answer "incomplete", so the third is the first one to give the result.
  job.incomplete_polls = 2;
  ASSERT_THAT(emulator_->AddJob(job), IsOk());
  Reply redirect = Api("POST", "ARecord/example.com/www.example.com",
                       R"({"rdata":{"address":"192.0.2.1"}})", token);
  ASSERT_EQ(redirect.status, 307);
  std::string location = redirect.Header("Location");
  ASSERT_TRUE(location.starts_with("/REST/Job/")) << location;
  // Skips the ten characters of "/REST/Job/", which leaves the number of the job. The body of the
  // redirect must name the same one.
  int64_t job_id = std::stoll(location.substr(10));
  EXPECT_EQ(redirect.Json()["job_id"], job_id);
  // The redirect itself has done nothing yet. The record is made by the poll that completes the
  // job, as the checks after the loop show.
  EXPECT_TRUE(emulator_->Records("example.com").empty());

  // The six characters cut are "/REST/", since the base URL already ends in "/REST".
  std::string job_url = emulator_->BaseURL() + "/" + location.substr(6);
  const json kIncomplete = {
      {"status", "incomplete"}, {"data", nullptr}, {"job_id", job_id}, {"msgs", json::array()}};
  // While the job is incomplete, data is null and not an empty object, and each of these polls
  // uses up one of the two.
  for (int poll = 0; poll < 2; ++poll) {
    Reply reply = client_->Send("GET", job_url, "", {"Auth-Token: " + token});
    EXPECT_EQ(reply.Json(), kIncomplete) << "poll " << poll;
  }
  EXPECT_TRUE(emulator_->Records("example.com").empty());
  Reply done = client_->Send("GET", job_url, "", {"Auth-Token: " + token});
  EXPECT_EQ(done.Json()["status"], "success");
  EXPECT_EQ(done.Json()["job_id"], job_id);
  EXPECT_EQ(done.Json()["data"]["fqdn"], "www.example.com");
  ASSERT_EQ(emulator_->Records("example.com").size(), 1u);
  // Further polls repeat the answer without doing the work again.
  EXPECT_EQ(client_->Send("GET", job_url, "", {"Auth-Token: " + token}).body, done.body);
  EXPECT_EQ(emulator_->Records("example.com").size(), 1u);
  // A finished job still needs a session token to be read.
  EXPECT_EQ(client_->Send("GET", job_url, "", {}).status, 401);
}

TEST_F(EmulatorTest, AFailedJobListsItsMessagesAndChangesNothing) {
  std::string token = Login();
  dyn_emulator::JobBehaviour job = JobOn("", "/REST/ARecord/.*");
  job.fail = true;
  // The four parts are text, source, code and level. The empty code of the first message is
  // answered as null, the second shows that other sources pass through unchanged.
  job.messages = {{"first problem", "BLL", "", "ERROR"},
                  {"second problem", "API-B", "CODE_2", "ERROR"}};
  // The location then is a complete address instead of a path, so it can be requested below
  // without putting the base URL in front.
  job.absolute_location = true;
  ASSERT_THAT(emulator_->AddJob(job), IsOk());
  Reply redirect = Api("POST", "ARecord/example.com/www.example.com",
                       R"({"rdata":{"address":"192.0.2.1"}})", token);
  ASSERT_EQ(redirect.status, 307);
  std::string location = redirect.Header("Location");
  ASSERT_TRUE(location.starts_with(emulator_->BaseURL() + "/Job/")) << location;
  Reply failed = client_->Send("GET", location, "", {"Auth-Token: " + token});
  EXPECT_EQ(failed.Json()["status"], "failure");
  EXPECT_EQ(
      failed.Json()["msgs"],
      json({{{"INFO", "first problem"}, {"SOURCE", "BLL"}, {"ERR_CD", nullptr}, {"LVL", "ERROR"}},
            {{"INFO", "second problem"},
             {"SOURCE", "API-B"},
             {"ERR_CD", "CODE_2"},
             {"LVL", "ERROR"}}}));
  // A failing job never carries out its request, so there is no record even though the poll was
  // answered.
  EXPECT_TRUE(emulator_->Records("example.com").empty());
}

TEST_F(EmulatorTest, JobBehavioursHonourMethodCountAndFinalBody) {
  std::string token = Login();
  dyn_emulator::JobBehaviour job = JobOn("PUT", "/REST/Zone/.*");
  // The poll answers this text as it stands, though it is not JSON, and the publish behind it is
  // not carried out: the count is still zero afterwards.
  job.final_body = "not json";
  job.times = 1;
  ASSERT_THAT(emulator_->AddJob(job), IsOk());
  // The GET does not match the job's method, so it is served normally and does not use up the
  // single time.
  EXPECT_EQ(Api("GET", "Zone/example.com", "", token).status, 200);  // other method
  Reply redirect = Api("PUT", "Zone/example.com", R"({"publish":true})", token);
  ASSERT_EQ(redirect.status, 307);
  Reply final = client_->Send("GET", emulator_->BaseURL() + redirect.Header("Location").substr(5),
                              "", {"Auth-Token: " + token});
  EXPECT_EQ(final.body, "not json");
  EXPECT_EQ(emulator_->Zone("example.com")->publish_count, 0);
  // The behaviour retired after one request.
  EXPECT_EQ(Api("PUT", "Zone/example.com", R"({"publish":true})", token).status, 200);
  EXPECT_EQ(emulator_->Zone("example.com")->publish_count, 1);

  // The pattern is checked when the behaviour is added, so a broken one comes back as an error
  // here instead of failing at a later request.
  EXPECT_THAT(emulator_->AddJob(JobOn("", "([")),
              ErrorIs(::testing::StartsWith("invalid path pattern \"([\": ")));
}

TEST_F(EmulatorTest, FaultsAnswerInsteadOfTheEndpoint) {
  std::string token = Login();
  ASSERT_THAT(emulator_->AddFault(FaultOn("GET", "/REST/AllRecord/.*", 429)), IsOk());
  // Matches any method on names that begin with "gone". With `times` at 1 it applies to a single
  // request, after which the endpoint answers for itself again.
  dyn_emulator::FaultBehaviour gone = FaultOn("", "/REST/ARecord/example.com/gone.*", 404);
  gone.body = "record is gone";
  gone.times = 1;
  ASSERT_THAT(emulator_->AddFault(gone), IsOk());
  dyn_emulator::FaultBehaviour empty = FaultOn("", "/REST/Zone/empty.*", 200);
  // An empty body has to be asked for with a flag, because a fault that sets no body gets a
  // generated JSON answer, as the 429 above does.
  empty.empty_body = true;
  ASSERT_THAT(emulator_->AddFault(empty), IsOk());

  Reply limited = Api("GET", "AllRecord/example.com", "", token);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.Json()["status"], "failure");
  EXPECT_EQ(limited.Json()["msgs"],
            json::array({msg("emulator: answering 429 as asked", "SERVICE_UNAVAILABLE", "ERROR")}));
  // Neither the method nor the path fits the listing fault, so the create works as usual while
  // that fault is in force.
  EXPECT_EQ(Api("POST", "ARecord/example.com/www.example.com",
                R"({"rdata":{"address":"192.0.2.1"}})", token)
                .status,
            200);

  Reply canned = Api("GET", "ARecord/example.com/gone.example.com/1", "", token);
  EXPECT_EQ(canned.status, 404);
  EXPECT_EQ(canned.body, "record is gone");
  // Both answers have status 404, so the body is what tells them apart: first the canned text,
  // then the emulator's own message.
  Reply second = Api("GET", "ARecord/example.com/gone.example.com/1", "", token);
  EXPECT_EQ(second.Json()["msgs"][0]["INFO"], "ARecord: No such record 1");

  // There is no zone of this name and the body is empty, yet the answer is 200: the fault takes
  // the place of the endpoint's checks.
  Reply nothing = Api("PUT", "Zone/empty.example.com", "", token);
  EXPECT_EQ(nothing.status, 200);
  EXPECT_EQ(nothing.Header("Content-Length"), "0");
  EXPECT_EQ(nothing.body, "");

  dyn_emulator::FaultBehaviour cut = FaultOn("", "/REST/Job/.*", 200);
  cut.body = R"({"status":"success","data":{}})";
  cut.kind = dyn_emulator::FaultKind::kCutShort;
  ASSERT_THAT(emulator_->AddFault(cut), IsOk());
  // The request carries no token, and the fault answers all the same. The body has 30 bytes, which
  // the header announces, but only the first 15 are sent before the connection closes.
  std::string raw = RawExchange(emulator_->Port(), "GET /REST/Job/1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(raw.substr(raw.find("Content-Length")),
            "Content-Length: 30\r\nConnection: close\r\n\r\n{\"status\":\"succ");
  Reply unreadable = Api("GET", "Job/1", "", token);
  // Without a complete answer the client reports status 0 and leaves the reason in `error`; the
  // text is libcurl's for a partial transfer.
  EXPECT_EQ(unreadable.status, 0);
  EXPECT_EQ(unreadable.error, "Transferred a partial file");

  emulator_->ClearBehaviours();
  EXPECT_EQ(Api("GET", "AllRecord/example.com", "", token).status, 200);
}

TEST(EndpointTest, EachRequestOfTheProviderHasItsEndpoint) {
  using dyn_emulator::Endpoint;
  // A record path is told apart by its method and by whether an id follows the name, which may be
  // empty as in "z//12". The method's case does not matter, that of the resource does. A request
  // that fits none of the endpoints, such as a GET on a zone, gives kAny.
  const struct {
    const char* method;
    const char* path;
    Endpoint endpoint;
  } kCases[] = {
      {"POST", "/REST/Session", Endpoint::kSession},
      {"DELETE", "/REST/Session", Endpoint::kSession},
      {"POST", "/REST/ARecord/z/www.z", Endpoint::kRecordCreate},
      {"GET", "/REST/AAAARecord/z//12", Endpoint::kRecordRead},
      {"PUT", "/REST/MXRecord/z/z/12", Endpoint::kRecordUpdate},
      {"DELETE", "/REST/TXTRecord/z/a%2Fb.z/12", Endpoint::kRecordDelete},
      {"put", "/REST/Zone/z", Endpoint::kPublish},
      {"GET", "/REST/AllRecord/z/www.z", Endpoint::kListing},
      {"GET", "/REST/AllRecord/z", Endpoint::kListing},
      {"GET", "/REST/Job/7", Endpoint::kJob},
      {"GET", "/REST/Zone/z", Endpoint::kAny},
      {"GET", "/REST/ARecord/z/www.z", Endpoint::kAny},
      {"POST", "/REST/AllRecord/z/www.z", Endpoint::kAny},
      {"GET", "/REST/aRecord/z/www.z/1", Endpoint::kAny},
      {"GET", "/REST/Record/z/www.z/1", Endpoint::kAny},
      {"GET", "/Session", Endpoint::kAny},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    EXPECT_EQ(dyn_emulator::EndpointOf(c.method, c.path), c.endpoint);
  }
  // These are the names the control requests use. They are lower case and matched exactly, so
  // "Session" is not one.
  for (const char* name : {"session", "record-create", "record-read", "record-update",
                           "record-delete", "publish", "listing", "job"}) {
    EXPECT_NE(dyn_emulator::EndpointNamed(name), std::nullopt) << name;
  }
  EXPECT_EQ(dyn_emulator::EndpointNamed("Session"), std::nullopt);
}

TEST_F(EmulatorTest, EveryKindOfFaultSpoilsItsEndpoint) {
  using dyn_emulator::Endpoint;
  using dyn_emulator::FaultKind;
  std::string token = Login();
  const std::string body = R"({"rdata":{"address":"192.0.2.1"}})";
  // One raw exchange on a connection of its own: a client library could send the request again
  // when the connection closes without an answer.
  const std::string create = base::Sprintf(
      "POST /REST/ARecord/example.com/www.example.com HTTP/1.1\r\nAuth-Token: %s\r\n"
      "Content-Length: %d\r\n\r\n%s",
      token, body.size(), body);
  const struct {
    std::string_view name;
    Endpoint endpoint;
    FaultKind kind;
    // Decides whether the request is done before the answer is spoilt. With it a record exists
    // although the client has seen an error or nothing at all; without it nothing has changed.
    bool carry_out;
    std::string answer;  // the start of what the server sent before it closed
    // It is 0 when the server sent no answer, as for a reset or a stall. When the real answer is
    // cut short, the log has the 200 that was meant to go out.
    int logged;          // the status in the request log
    size_t records;      // after the spoilt create
  } kCases[] = {
      {"503 instead of the work", Endpoint::kRecordCreate, FaultKind::kStatus, false,
       "HTTP/1.1 503 Service Unavailable\r\n", 503, 0},
      {"503 after the work", Endpoint::kRecordCreate, FaultKind::kStatus, true,
       "HTTP/1.1 503 Service Unavailable\r\n", 503, 1},
      {"canned answer cut short", Endpoint::kRecordCreate, FaultKind::kCutShort, false,
       "HTTP/1.1 503 Service Unavailable\r\n", 503, 0},
      {"real answer cut short", Endpoint::kRecordCreate, FaultKind::kCutShort, true,
       "HTTP/1.1 200 OK\r\n", 200, 1},
      {"reset instead of the work", Endpoint::kRecordCreate, FaultKind::kReset, false, "", 0, 0},
      {"reset after the work", Endpoint::kRecordCreate, FaultKind::kReset, true, "", 0, 1},
      {"stall, then no answer", Endpoint::kRecordCreate, FaultKind::kStall, false, "", 0, 0},
      {"stall after the work", Endpoint::kRecordCreate, FaultKind::kStall, true, "", 0, 1},
      {"another endpoint", Endpoint::kPublish, FaultKind::kReset, false, "HTTP/1.1 200 OK\r\n", 200,
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    emulator_->ClearBehaviours();
    // Removes what the previous case created, through the API and in the same session, since the
    // record is pending in that session's changeset. The behaviours are cleared first so that no
    // old fault can touch these deletes.
    for (const auto& record : emulator_->Records("example.com")) {
      ASSERT_EQ(Api("DELETE", "ARecord/example.com/www.example.com/" + record.id, "", token).status,
                200);
    }
    // Comes after the login and the deletes, so that the create is the one entry checked at the
    // end.
    emulator_->ClearRequests();
    dyn_emulator::FaultBehaviour fault;
    fault.match.endpoint = c.endpoint;
    fault.kind = c.kind;
    fault.carry_out = c.carry_out;
    // The status and the stall are set for every kind, but only some use them: a reset sends no
    // status, and the wait matters only to kStall.
    fault.status = 503;
    fault.stall = std::chrono::milliseconds(100);
    ASSERT_THAT(emulator_->AddFault(fault), IsOk());

    const auto started = std::chrono::steady_clock::now();
    const std::string answer = RawExchange(emulator_->Port(), create);
    EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
    // Any text starts with an empty string, so the check above proves nothing for these cases and
    // the answer has to be compared as a whole.
    if (c.answer.empty()) {
      EXPECT_EQ(answer, "");
    }
    if (c.kind == FaultKind::kCutShort) {
      // Finds the end of the blank line that closes the headers; the 16 below is the length of
      // "Content-Length: ". Half the announced length is sent, rounded down, so of 31 bytes 15
      // would arrive.
      const size_t head = answer.find("\r\n\r\n") + 4;
      const size_t length = std::stoul(answer.substr(answer.find("Content-Length: ") + 16));
      EXPECT_EQ(answer.size() - head, length / 2);
    }
    if (c.kind == FaultKind::kStall) {
      // Only the lower bound is checked, because a busy machine may take longer. The clock was
      // started before the request was sent.
      EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
    }
    EXPECT_EQ(emulator_->Records("example.com").size(), c.records);
    ASSERT_EQ(emulator_->Requests().size(), 1u);
    // Requests are logged even when no answer went out, which lets a test tell a lost answer from
    // a request that never arrived.
    EXPECT_EQ(emulator_->Requests()[0].status, c.logged);
  }
}

TEST_F(EmulatorTest, JobsAndFaultsMatchByEndpoint) {
  std::string token = Login();
  dyn_emulator::JobBehaviour job;
  // The method and path stay empty, so the endpoint alone decides. It takes in the method: the GET
  // of the same zone below is served normally.
  job.match.endpoint = dyn_emulator::Endpoint::kPublish;
  job.fail = true;
  job.times = 1;
  ASSERT_THAT(emulator_->AddJob(job), IsOk());
  // This one is aimed at the poll of the job that the first behaviour creates, so the two take
  // effect one after the other.
  dyn_emulator::FaultBehaviour poll_fault;
  poll_fault.match.endpoint = dyn_emulator::Endpoint::kJob;
  poll_fault.status = 503;
  poll_fault.times = 1;
  ASSERT_THAT(emulator_->AddFault(poll_fault), IsOk());

  EXPECT_EQ(Api("GET", "Zone/example.com", "", token).status, 200) << "not a publish";
  const Reply redirect = Api("PUT", "Zone/example.com", R"({"publish":true})", token);
  ASSERT_EQ(redirect.status, 307);
  const std::string poll = redirect.Header("Location").substr(6);
  // The fault uses up its one time on this poll. The next reaches the job itself, which answers
  // its failure, and the publish is not carried out in either.
  EXPECT_EQ(Api("GET", poll, "", token).status, 503);
  EXPECT_EQ(Api("GET", poll, "", token).Json()["status"], "failure");
  EXPECT_EQ(emulator_->Zone("example.com")->publish_count, 0);
}

TEST_F(EmulatorTest, LatencyDelaysMatchingRequestsAndStopDoesNotWaitForIt) {
  std::string token = Login();
  // The second argument limits the delay to zone requests, with an empty method for any. The call
  // further down leaves it out and so delays every request.
  ASSERT_THAT(emulator_->SetLatency(std::chrono::milliseconds(200), {"", "/REST/Zone/.*"}), IsOk());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Api("GET", "Zone/example.com", "", token).status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

  ASSERT_THAT(emulator_->SetLatency(std::chrono::seconds(60)), IsOk());
  // The request is sent from a thread with a client of its own, because it is held up for as long
  // as the latency lasts and this thread has to call Stop meanwhile. The loop below waits for the
  // third log entry, after the login and the zone read: a request is logged before its delay is
  // over.
  std::thread waiting([&] {
    CurlClient other(emulator_->CAFile());
    other.Send("GET", emulator_->BaseURL() + "/Session", "", {"Auth-Token: " + token});
  });
  while (emulator_->Requests().size() < 3) std::this_thread::yield();
  start = std::chrono::steady_clock::now();
  emulator_->Stop();
  // The bound lies well below the 60 seconds of latency, so the test fails if Stop sits out the
  // delay, but leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The join also shows that the held-up request came back to its client once the emulator had
  // stopped.
  waiting.join();
}

TEST_F(EmulatorTest, TheRequestLogKeepsWhatWasSent) {
  // The target has an encoded slash and a query, and the log must keep both as they were sent, not
  // decoded or split. The request has no valid token; it is logged with its 401 all the same.
  client_->Send("GET", emulator_->BaseURL() + "/AllRecord/example.com/a%2Fb?x=1", "",
                {"Auth-Token;", "X-Second: two"});
  client_->Send("POST", emulator_->BaseURL() + "/Session", R"({"user_name":"alice"})",
                {"Content-Type: application/json"});
  client_->Send("GET", ControlURL("stats"), "",
                {"Emulator-Control-Token: " + emulator_->ControlToken()});

  std::vector<dyn_emulator::LoggedRequest> log = emulator_->Requests();
  ASSERT_EQ(log.size(), 2u);  // control requests are not logged
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/REST/AllRecord/example.com/a%2Fb?x=1");
  // Names are looked up without regard to case. A header sent empty gives an empty string, one
  // that was not sent gives nullopt, so a test can tell the two apart.
  EXPECT_EQ(log[0].Header("auth-token"), "");
  EXPECT_EQ(log[0].Header("X-Second"), "two");
  EXPECT_EQ(log[0].Header("Content-Type"), std::nullopt);
  EXPECT_EQ(log[0].status, 401);
  std::vector<std::string> names;
  for (const auto& [name, value] : log[0].headers) names.push_back(name);
  // The order of sending is kept. Host and Accept are added by the client library, not by the
  // test.
  EXPECT_THAT(names, ElementsAre("Host", "Accept", "Auth-Token", "X-Second"));
  EXPECT_EQ(log[1].body, R"({"user_name":"alice"})");
  // The login body has only a user name, so it is answered 400 for the missing fields, but its
  // text is still in the log.
  EXPECT_EQ(log[1].status, 400);

  emulator_->ClearRequests();
  Login();
  ASSERT_EQ(emulator_->Requests().size(), 1u);
  EXPECT_EQ(emulator_->Requests()[0].status, 200);
}

TEST_F(EmulatorTest, ConnectionsAreKeptAliveAndCounted) {
  std::string token = Login();
  for (int i = 0; i < 20; ++i) Api("GET", "Zone/example.com", "", token);
  // Twenty-one requests, the login among them, share the one connection that the fixture's client
  // keeps open.
  EXPECT_EQ(emulator_->AcceptedConnections(), 1);
  CurlClient second(emulator_->CAFile());
  second.Send("GET", emulator_->BaseURL() + "/Session", "", {"Auth-Token: " + token});
  EXPECT_EQ(emulator_->AcceptedConnections(), 2);
  // A request asking to close ends the connection; the next one opens another.
  Api("GET", "Zone/example.com", "", token);
  client_->Send("GET", emulator_->BaseURL() + "/Session", "",
                {"Auth-Token: " + token, "Connection: close"});
  Api("GET", "Zone/example.com", "", token);
  // The close request itself still goes over the first connection. The third is opened by the
  // request after it, the second belonged to the other client.
  EXPECT_EQ(emulator_->AcceptedConnections(), 3);
}

TEST_F(EmulatorTest, ConcurrentClientsGetDistinctRecords) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 10;
  std::vector<std::thread> threads;
  // Each thread appends to its own inner vector, and the outer one has its full size before the
  // first thread starts, so no lock is needed.
  std::vector<std::vector<int64_t>> ids(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // The number t is copied, as the loop changes it while the threads run; everything else is
    // shared by reference and outlives them because they are joined below.
    threads.emplace_back([&, t] {
      // Each thread has its own client, connection and session, so the emulator really serves them
      // side by side.
      CurlClient client(emulator_->CAFile());
      std::string base = emulator_->BaseURL();
      Reply login =
          client.Send("POST", base + "/Session",
                      R"({"user_name":"alice","password":"s3cret","customer_name":"acme"})");
      std::string token = login.Json()["data"].value("token", "");
      for (int i = 0; i < kPerThread; ++i) {
        Reply created = client.Send(
            "POST", base + "/TXTRecord/example.com/t" + std::to_string(t) + ".example.com",
            R"({"rdata":{"txtdata":"x"}})", {"Auth-Token: " + token});
        // An answer without an id is stored as 0. That would show up below, where the smallest id
        // has to be 1.
        ids[t].push_back(created.Json()["data"].value("record_id", int64_t{0}));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<int64_t> distinct;
  for (const auto& list : ids) {
    // Within one thread the requests follow each other, so the ids must rise, though with gaps
    // where other threads got theirs in between. Duplicates are caught by the set.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    distinct.insert(list.begin(), list.end());
  }
  // Eight threads with ten records each give 80 different ids.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(*distinct.begin(), 1);
  // The 80 records are pending in eight different sessions, and Records() counts them all.
  EXPECT_EQ(emulator_->Records("example.com").size(), static_cast<size_t>(kThreads * kPerThread));
  // Each thread sends its login besides the ten creates, so 8 times 11, or 88 requests, are
  // logged.
  EXPECT_EQ(emulator_->Requests().size(), static_cast<size_t>(kThreads * (kPerThread + 1)));
}

TEST_F(EmulatorTest, SeedingRefusesRecordsOutsideKnownZones) {
  // The record data is empty here, but the complaint is about the zone, and in the next case about
  // the name: those errors come first.
  EXPECT_THAT(emulator_->AddRecord("nowhere.test", "a.nowhere.test", "A", {}),
              ErrorIs("no zone \"nowhere.test\""));
  EXPECT_THAT(emulator_->AddRecord("example.com", "a.example.org", "A", {}),
              ErrorIs("\"a.example.org\" is not in zone \"example.com\""));
  // The refused seeding must not have created the zone on the way.
  EXPECT_FALSE(emulator_->Zone("nowhere.test").has_value());
}

// A copy serves as its source would at the moment of copying, and nothing served on it reaches
// the source: its records, one-off behaviours and request log are its own.
TEST(EmulatorCopyTest, ACopyStartsFromItsSourceAndChangesNothingThere) {
  using dyn_emulator::Emulator;
  using dyn_emulator::HttpRequest;
  // There is no fixture here and no connection: requests are handed to Serve as values. So the
  // user and the zone have to be added by the test itself.
  const std::unique_ptr<Emulator> source = Emulator::InProcess();
  source->AddUser("acme", "alice", "s3cret");
  source->AddZone("example.com");
  ASSERT_THAT(source->AddRecord("example.com", "www.example.com", "A", {{"address", "192.0.2.1"}}),
              IsOk());
  dyn_emulator::FaultBehaviour once;
  once.match.endpoint = dyn_emulator::Endpoint::kListing;
  once.status = 503;
  // The fault is good for one request only. It is left unused in the source, so each copy must
  // find it still waiting.
  once.times = 1;
  ASSERT_THAT(source->AddFault(once), IsOk());
  // This is the one request served on the source, which the last check counts. The token in its
  // answer is used on the copies, so a copy has to take over the open sessions as well.
  const json login =
      json::parse(source
                      ->Serve(HttpRequest{
                          "POST",
                          "/REST/Session",
                          {{"Content-Type", "application/json"}},
                          R"({"customer_name":"acme","user_name":"alice","password":"s3cret"})"})
                      .body);
  const std::string token = login["data"]["token"];
  const size_t records = source->Records("example.com").size();

  // The second pass is the real proof: if serving the first copy had used up the source's fault or
  // added the record there, this copy would not answer 503 first or would start with one record
  // more.
  for (int copy_number = 0; copy_number < 2; ++copy_number) {
    SCOPED_TRACE(copy_number);
    const std::unique_ptr<Emulator> copy = source->CopyInProcess();
    const auto serve = [&](const std::string& method, const std::string& target,
                           const std::string& body = "") {
      return copy
          ->Serve(HttpRequest{
              method, target, {{"Content-Type", "application/json"}, {"Auth-Token", token}}, body})
          .status;
    };
    // The fault takes the first listing and is then spent, so the same request succeeds on the
    // next line.
    EXPECT_EQ(serve("GET", "/REST/AllRecord/example.com/www.example.com"), 503);
    EXPECT_EQ(serve("GET", "/REST/AllRecord/example.com/www.example.com"), 200);
    EXPECT_EQ(serve("POST", "/REST/ARecord/example.com/new.example.com",
                    R"({"rdata":{"address":"192.0.2.2"}})"),
              200);
    EXPECT_EQ(copy->Records("example.com").size(), records + 1);
    // Only the three requests served here are in the copy's log; the login on the source is not
    // carried over.
    EXPECT_EQ(copy->Requests().size(), 3u);
  }
  EXPECT_EQ(source->Records("example.com").size(), records);
  EXPECT_EQ(source->Requests().size(), 1u);
}

}  // namespace
}  // namespace dyn_emulator_test
