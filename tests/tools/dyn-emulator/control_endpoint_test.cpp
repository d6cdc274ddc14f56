/*
 * Drives the emulator's control requests, which seed it, switch its behaviours and show its log,
 * and checks their effect through the ordinary API. Control() sends JSON with the control token,
 * while the fixture's Api() sends requests below the base URL with a session token. Both use the
 * same client and so the same kept-alive connection. The steps of a test build on each other: a
 * request added in the middle shifts the log entries and counts checked further down.
 */
#include "dyn-emulator/control_endpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/dyn-emulator/emulator_fixture.h"

namespace dyn_emulator_test {
namespace {

using ::nlohmann::json;
using ::testing::StartsWith;

class ControlTest : public EmulatorTest {
 protected:
  // A null body, the default, is sent as an empty one. An empty JSON object would go out as "{}"
  // instead.
  Reply Control(const std::string& method, const std::string& path, const json& body = nullptr) {
    return client_->Send(method, ControlURL(path), body.is_null() ? "" : body.dump(),
                         {"Emulator-Control-Token: " + emulator_->ControlToken()});
  }
};

TEST_F(ControlTest, RefusesCallersWithoutTheToken) {
  EXPECT_EQ(emulator_->ControlToken().size(), 32u);
  // The last form, a name followed by a semicolon, is how curl is told to send a header with an
  // empty value. A missing, a wrong and an empty token all get the same answer.
  for (std::vector<std::string> headers : {std::vector<std::string>{},
                                           {"Emulator-Control-Token: wrong"},
                                           {"Emulator-Control-Token;"}}) {
    Reply reply = client_->Send("DELETE", ControlURL("sessions"), "", headers);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.Json(), json({{"error", "missing or wrong Emulator-Control-Token"}}));
  }
  dyn_emulator::Options options;
  options.control_token = "chosen";
  // This replaces emulator_ and client_, so ControlURL now points at the new emulator, whose token
  // is the one chosen.
  StartWith(options);
  EXPECT_EQ(
      client_->Send("GET", ControlURL("stats"), "", {"Emulator-Control-Token: chosen"}).status,
      200);
}

TEST_F(ControlTest, SeedsUsersZonesAndRecords) {
  EXPECT_EQ(
      Control("POST", "users", {{"customer", "c2"}, {"user", "u2"}, {"password", "p2"}}).status,
      200);
  EXPECT_EQ(Control("POST", "zones", {{"zone", "seeded.test"}}).status, 200);
  Reply record = Control("POST", "records",
                         {{"zone", "seeded.test"},
                          {"fqdn", "www.seeded.test"},
                          {"type", "A"},
                          {"rdata", {{"address", "192.0.2.7"}}},
                          {"ttl", 120}});
  // The control answer gives the id as a string, although the API answers record_id as an integer.
  EXPECT_EQ(record.Json(), json({{"ok", true}, {"id", "1"}}));
  Reply bad = Control("POST", "records", {{"zone", "missing.test"}, {"fqdn", "x"}, {"type", "A"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.Json(), json({{"error", "no zone \"missing.test\""}}));

  // The login uses the user seeded above, and the read uses the zone and record, so all three are
  // shown to work through the API.
  Reply login =
      Api("POST", "Session", R"({"user_name":"u2","password":"p2","customer_name":"c2"})");
  ASSERT_EQ(login.status, 200);
  std::string token = login.Json()["data"]["token"];
  Reply read = Api("GET", "ARecord/seeded.test/www.seeded.test/1", "", token);
  EXPECT_EQ(read.Json()["data"]["ttl"], 120);

  Reply zone = Control("GET", "zones/seeded.test");
  // Seeded records are not pending changes; they need no publish.
  EXPECT_EQ(zone.Json()["pending_changes"], 0);
  EXPECT_EQ(zone.Json()["records"], json::array({{{"id", "1"},
                                                  {"zone", "seeded.test"},
                                                  {"fqdn", "www.seeded.test"},
                                                  {"type", "A"},
                                                  {"ttl", 120},
                                                  {"rdata", {{"address", "192.0.2.7"}}}}}));
  EXPECT_EQ(Control("GET", "zones/none.test").status, 404);
}

TEST_F(ControlTest, SwitchesBehavioursAndShowsTheLog) {
  std::string token = Login();
  // The path is a pattern, and without "times" the fault stays in force until the behaviours are
  // deleted below.
  EXPECT_EQ(
      Control("POST", "faults", {{"method", "GET"}, {"path", "/REST/Zone/.*"}, {"status", 503}})
          .status,
      200);
  EXPECT_EQ(Api("GET", "Zone/example.com", "", token).status, 503);
  EXPECT_EQ(Control("POST", "jobs",
                    {{"path", "/REST/Session"},
                     {"method", "DELETE"},
                     {"fail", true},
                     {"messages", {{{"INFO", "nope"}, {"ERR_CD", "E1"}, {"LVL", "ERROR"}}}}})
                .status,
            200);
  // The job behaviour turns this logout into a redirect to a job, and the failure only shows when
  // the job is polled.
  Reply redirect = Api("DELETE", "Session", "", token);
  ASSERT_EQ(redirect.status, 307);
  // BaseURL() already ends in "/REST", the five characters cut from the start of the location.
  Reply failed = client_->Send("GET", emulator_->BaseURL() + redirect.Header("Location").substr(5),
                               "", {"Auth-Token: " + token});
  // SOURCE was not given above and is filled in as "BLL".
  EXPECT_EQ(
      failed.Json()["msgs"],
      json::array({{{"INFO", "nope"}, {"SOURCE", "BLL"}, {"ERR_CD", "E1"}, {"LVL", "ERROR"}}}));
  EXPECT_EQ(Api("GET", "Session", "", token).status, 200);  // the failed logout changed nothing

  EXPECT_EQ(
      Control("POST", "faults",
              {{"endpoint", "record-create"}, {"kind", "reset"}, {"carry_out", true}, {"times", 1}})
          .status,
      200);
  const std::string body = R"({"rdata":{"txtdata":"x"}})";
  // The exchange is written by hand on its own connection. The server resets it after doing the
  // work, so nothing comes back, and no client library can send the create a second time.
  EXPECT_EQ(
      RawExchange(emulator_->Port(),
                  "POST /REST/TXTRecord/example.com/example.com HTTP/1.1\r\nAuth-Token: " + token +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body),
      "");
  EXPECT_EQ(emulator_->Records("example.com").size(), 1u) << "carried out before the reset";

  EXPECT_EQ(Control("PUT", "latency", {{"ms", 1}}).status, 200);
  EXPECT_EQ(Control("DELETE", "behaviours").status, 200);
  // The 503 fault from the start of the test is gone, which shows that deleting the behaviours
  // reached it.
  EXPECT_EQ(Api("GET", "Zone/example.com", "", token).status, 200);

  Reply log = Control("GET", "requests");
  json requests = log.Json()["requests"];
  // The seven are login, the 503 read, logout, job poll, session check, record create and the last
  // zone read. Control requests are left out. The two accepted connections counted below are the
  // client's and the raw one.
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[1]["method"], "GET");
  EXPECT_EQ(requests[1]["target"], "/REST/Zone/example.com");
  EXPECT_EQ(requests[1]["status"], 503);
  EXPECT_THAT(requests[1]["headers"], ::testing::Contains(json::array({"Auth-Token", token})));
  EXPECT_EQ(Control("GET", "stats").Json(),
            json({{"ok", true}, {"accepted_connections", 2}, {"requests", 7}}));
  EXPECT_EQ(Control("DELETE", "requests").status, 200);
  EXPECT_EQ(Control("GET", "requests").Json()["requests"], json::array());

  // The token is refused from here on, so this has to stay the last step that uses it.
  EXPECT_EQ(Control("DELETE", "sessions").status, 200);
  EXPECT_EQ(Api("GET", "Session", "", token).status, 401);
}

// Each request carries the right token, so what is refused is its content. The table covers bad
// patterns, numbers just outside or far from their range, unknown names, missing or mistyped keys
// and an unknown path.
TEST_F(ControlTest, ReportsBadInput) {
  const struct {
    const char* method;
    const char* path;
    std::string body;
    int status;
    // Only the start of the message is compared, because for patterns and JSON errors the rest is
    // wording of the library that raised it.
    std::string error;
  } kCases[] = {
      {"POST", "jobs", R"({"path":"(["})", 400, "invalid path pattern \"([\": "},
      {"POST", "faults", R"({"status":1000})", 400, "status must be 100 to 599"},
      {"POST", "faults", R"({"endpoint":"records"})", 400, "no endpoint named \"records\""},
      {"POST", "faults", R"({"kind":"explode"})", 400, "no fault kind named \"explode\""},
      {"POST", "faults", R"({"kind":"stall","stall_ms":-1})", 400, "stall_ms must be 0 to 600000"},
      {"POST", "jobs", R"({"endpoint":"zone"})", 400, "no endpoint named \"zone\""},
      {"PUT", "latency", R"({"ms":-5})", 400, "ms must be 0 to 600000"},
      {"POST", "users", R"({"customer":"c"})", 400, "[json.exception.out_of_range.403]"},
      {"POST", "zones", R"({"zone":5})", 400, "[json.exception.type_error.302]"},
      {"POST", "zones", "[1]", 400, "the body must be a JSON object"},
      {"GET", "nothing", "", 404, "no control endpoint GET nothing"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path + std::string(" ") + c.body);
    Reply reply = client_->Send(c.method, ControlURL(c.path), c.body,
                                {"Emulator-Control-Token: " + emulator_->ControlToken()});
    EXPECT_EQ(reply.status, c.status);
    // value() gives an empty string when the answer has no "error", so the case fails with a
    // readable difference instead of an exception.
    EXPECT_THAT(reply.Json().value("error", ""), StartsWith(c.error));
  }
}

}  // namespace
}  // namespace dyn_emulator_test
