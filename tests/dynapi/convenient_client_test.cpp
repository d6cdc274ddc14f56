/*
 * Checks how the client turns records into REST calls against a fake transport and how it turns
 * the answers back into records. Two tests call buildRData directly; the others share a fixture
 * that logs in once, drops the login request, and then lets a test queue an answer, make a call
 * and compare the request as one string. Answers have to be queued before the call that uses them.
 * Calls fill in the record they are given, so tests look at its fields as well as at the returned
 * status.
 */
#include "dynapi/convenient_client.h"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

namespace dynapi {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using testing::FakeTransport;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

// Pins how the value text becomes rdata. An empty value leaves the field out instead of sending an
// empty string. An MX value is split by number parsing: leading blanks and a plus sign are
// accepted, and the digits need no blank after them, so "10mx" gives 10 and "mx". The next word is
// the exchange and later words are dropped. Without a number that parses, as in "- 5 mx" or one
// too large, the whole object stays empty, while a parsed 0 is still sent.
TEST(BuildRDataTest, EachTypeFillsItsField) {
  const struct {
    std::string_view type;
    std::string_view value;
    std::string_view rdata;
  } kCases[] = {
      {"A", "192.0.2.1", R"({"address":"192.0.2.1"})"},
      {"AAAA", "2001:db8::1", R"({"address":"2001:db8::1"})"},
      {"ALIAS", "lb.example.net", R"({"alias":"lb.example.net"})"},
      {"CNAME", "www.example.net.", R"({"cname":"www.example.net."})"},
      {"NS", "ns1.example.net", R"({"nsdname":"ns1.example.net"})"},
      {"SOA", "admin.example.com", R"({"rname":"admin.example.com"})"},
      {"SPF", "v=spf1 -all", R"({"txtdata":"v=spf1 -all"})"},
      {"TXT", "hello world", R"({"txtdata":"hello world"})"},
      {"A", "", R"({})"},
      {"MX", "10 mx.example.com", R"({"exchange":"mx.example.com","preference":10})"},
      {"MX", "0 mx.example.com", R"({"exchange":"mx.example.com","preference":0})"},
      {"MX", "  +20\t mx.example.com trailing words",
       R"({"exchange":"mx.example.com","preference":20})"},
      {"MX", "-5 mx", R"({"exchange":"mx","preference":-5})"},
      {"MX", "10mx", R"({"exchange":"mx","preference":10})"},
      {"MX", "10", R"({"preference":10})"},
      {"MX", "mx.example.com", R"({})"},
      {"MX", "- 5 mx", R"({})"},
      {"MX", "99999999999999999999 mx", R"({})"},
      {"MX", "", R"({})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.value));
    Record record;
    record.Type = c.type;
    record.Value = c.value;
    const auto data = buildRData(record);
    // Stops here on failure, since the next line dereferences the result.
    ASSERT_THAT(data, IsOk());
    // Comparing the serialized text also pins that preference is a JSON number, not a string, and
    // that an unset field is absent rather than null.
    EXPECT_EQ(ToJSON(*data).dump(), c.rdata);
  }
}

// Type names match by exact case, so "a" and "Mx" are refused although "A" and "MX" are supported.
// The message ends with the type as given, which for an empty type leaves nothing after the colon
// and space.
TEST(BuildRDataTest, UnsupportedTypesAreRefused) {
  for (const std::string_view type : {"a", "Mx", "HINFO", ""}) {
    SCOPED_TRACE(type);
    Record record;
    record.Type = type;
    EXPECT_THAT(buildRData(record), ErrorIs("Invalid Dyn record type: " + std::string(type)));
  }
}

// Holds a logged-in client together with the fakes behind it, so a test can queue answers and
// inspect the requests, the log and the printed output.
class ConvenientClientTest : public ::testing::Test {
 protected:
  ConvenientClientTest() : log_(log_output_) {
    ClientOptions options;
    options.base_url = "https://dyn.test/REST";
    // The transport is shared rather than handed over, so tests can still queue answers and read
    // requests after the options are moved into the client.
    options.transport = transport_;
    options.sleeper = std::make_shared<testing::FakeSleeper>();
    // The log and the output are passed as plain pointers, so both members have to outlive the
    // client.
    options.log = &log_;
    options.output = &output_;
    client_ = std::make_unique<ConvenientClient>("acme", std::move(options));
    // Login sends a request of its own, so its answer has to be queued first.
    transport_->PushAnswer("200 OK", R"({"status":"success","data":{"token":"tok"}})");
    // EXPECT is used because googletest's fatal ASSERT macros return from the function, which a
    // constructor does not permit.
    EXPECT_THAT(client_->Login("user", "secret"), IsOk());
    // Without this the login request would be counted by the first OnlyRequest call and would
    // break the tests that expect no requests at all.
    transport_->ClearRequests();
  }

  // The one request sent since the last check, as "METHOD url body".
  std::string OnlyRequest() {
    // This is a copy, so clearing the transport on the next line does not empty it.
    const auto requests = transport_->requests();
    transport_->ClearRequests();
    // The count is returned as text instead of asserted, so the caller's comparison fails and
    // shows how many requests were sent.
    if (requests.size() != 1) return "requests sent: " + std::to_string(requests.size());
    const HttpRequest& r = requests[0];
    // The body is appended just when there is one, so a request without a body is expected with no
    // trailing space.
    return r.method + " " + r.url + (r.body ? " " + *r.body : "");
  }

  // Queues an answer for a record in example.com with ID 9 and TTL 300. The type and fqdn are
  // quoted by the format, but rdata is inserted as it is and has to be valid JSON.
  void AnswerRecord(std::string_view type, std::string_view fqdn, std::string_view rdata) {
    transport_->PushAnswer(
        "200 OK", base::Sprintf(R"({"status":"success","data":{"zone":"example.com","fqdn":%q,)"
                                R"("record_type":%q,"ttl":300,"record_id":9,"rdata":%s}})",
                                fqdn, type, rdata));
  }

  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  // Has to stay above log_, which is constructed from it; members are initialized in declaration
  // order.
  std::shared_ptr<testing_vn::StringWriter> log_output_ =
      std::make_shared<testing_vn::StringWriter>();
  helper::logging::PlainLogger log_;
  std::ostringstream output_;
  // Declared last so that it is destroyed first, while the log and output it points to still
  // exist.
  std::unique_ptr<ConvenientClient> client_;
};

TEST_F(ConvenientClientTest, CreateDerivesTheFQDNAndPostsTheRecord) {
  const struct {
    std::string_view name;
    std::string_view fqdn;  // given
    std::string_view ttl;
    std::string_view want_fqdn;
    std::string_view request;
  } kCases[] = {
      {"www", "", "3600", "www.example.com",
       R"(POST https://dyn.test/REST/ARecord/example.com/www.example.com {"rdata":{"address":"192.0.2.1"},"ttl":"3600"})"},
      {"", "", "", "example.com",
       R"(POST https://dyn.test/REST/ARecord/example.com/example.com {"rdata":{"address":"192.0.2.1"}})"},
      {"www", "given.example.com", "", "given.example.com",
       R"(POST https://dyn.test/REST/ARecord/example.com/given.example.com {"rdata":{"address":"192.0.2.1"}})"},
  };
  // No answer is queued in this loop, so the test relies on the fake transport's default answer
  // counting as success.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Record record{.Zone = "example.com",
                  .Name = std::string(c.name),
                  .Value = "192.0.2.1",
                  .Type = "A",
                  .FQDN = std::string(c.fqdn),
                  .TTL = std::string(c.ttl)};
    ASSERT_THAT(client_->CreateRecord(record), IsOk());
    // The derived FQDN is written back into the caller's record, not just used in the URL.
    EXPECT_EQ(record.FQDN, c.want_fqdn);
    EXPECT_EQ(OnlyRequest(), c.request);
  }
}

// Both calls put the record ID last in the path, after the FQDN derived from name and zone. The
// update sends the same rdata that buildRData makes, so "10 mx.example.com" is split into exchange
// and preference.
TEST_F(ConvenientClientTest, UpdateAndDeleteAddressTheRecordByID) {
  Record record{.ID = "12",
                .Zone = "example.com",
                .Name = "mail",
                .Value = "10 mx.example.com",
                .Type = "MX",
                .TTL = "60"};
  ASSERT_THAT(client_->UpdateRecord(record), IsOk());
  EXPECT_EQ(OnlyRequest(), R"(PUT https://dyn.test/REST/MXRecord/example.com/mail.example.com/12 )"
                           R"({"rdata":{"exchange":"mx.example.com","preference":10},"ttl":"60"})");

  Record apex{.ID = "13", .Zone = "example.com", .Value = "x", .Type = "TXT"};
  ASSERT_THAT(client_->UpdateRecord(apex), IsOk());
  EXPECT_EQ(apex.FQDN, ".example.com") << "update has no apex rule";
  EXPECT_EQ(
      OnlyRequest(),
      R"(PUT https://dyn.test/REST/TXTRecord/example.com/.example.com/13 {"rdata":{"txtdata":"x"}})");

  // A delete needs no value, as it sends no body; the type, zone, name and ID are enough to build
  // the path.
  Record doomed{.ID = "12", .Zone = "example.com", .Name = "www", .Type = "A"};
  ASSERT_THAT(client_->DeleteRecord(doomed), IsOk());
  EXPECT_EQ(OnlyRequest(), "DELETE https://dyn.test/REST/ARecord/example.com/www.example.com/12");
}

// Bad input has to be caught before the transport is used, so a refused operation leaves the
// server unchanged.
TEST_F(ConvenientClientTest, OperationsThatCannotBeSentSendNothing) {
  Record no_id{.Zone = "example.com", .Name = "www", .Value = "192.0.2.1", .Type = "A"};
  EXPECT_THAT(client_->DeleteRecord(no_id), ErrorIs("No ID found! We can't continue!"));
  EXPECT_THAT(client_->UpdateRecord(no_id), ErrorIs("No ID found! We can't continue!"));
  // The ID is set so that the update gets past the ID check and reaches the type check.
  Record bad_type{.ID = "1", .Zone = "example.com", .Name = "www", .Value = "v", .Type = "a"};
  EXPECT_THAT(client_->CreateRecord(bad_type),
              ErrorIs("Failed to create Dyn RData: Invalid Dyn record type: a"));
  EXPECT_THAT(client_->UpdateRecord(bad_type),
              ErrorIs("Failed to create Dyn RData: Invalid Dyn record type: a"));
  // Percent-encoding leaves dots as they are, and URL handling resolves "." and ".." as path
  // steps, so such a segment is refused rather than encoded. The FQDN is valid here, which pins
  // the error on the zone.
  Record dots{.ID = "1", .Zone = "..", .Value = "v", .Type = "A", .FQDN = "x"};
  EXPECT_THAT(client_->GetRecord(dots),
              ErrorIs(R"(Cannot use ".." as a path segment of a Dyn API request)"));
  EXPECT_THAT(client_->GetRecordID(dots),
              ErrorIs(R"(Failed to find Dyn record id: Cannot use ".." as a path segment of a )"
                      "Dyn API request"));
  EXPECT_THAT(client_->PublishZone("."),
              ErrorIs(R"(Cannot use "." as a path segment of a Dyn API request)"));
  // The fixture has already cleared the login request, so an empty list covers all the calls
  // above.
  EXPECT_TRUE(transport_->requests().empty());
}

// Slash, question mark, hash and space are percent-encoded, so a name cannot add segments, a query
// or a fragment. The leading ".." is accepted because it is just part of a longer segment.
TEST_F(ConvenientClientTest, ValuesWithPathCharactersStayOneSegment) {
  Record record{.Zone = "example.com", .Name = "../../Session?x=1#", .Value = "v", .Type = "TXT"};
  ASSERT_THAT(client_->CreateRecord(record), IsOk());
  EXPECT_EQ(
      OnlyRequest(),
      "POST https://dyn.test/REST/TXTRecord/example.com/..%2F..%2FSession%3Fx=1%23.example.com "
      R"({"rdata":{"txtdata":"v"}})");
  ASSERT_THAT(client_->PublishZone("a b/c"), IsOk());
  EXPECT_EQ(OnlyRequest(), R"(PUT https://dyn.test/REST/Zone/a%20b%2Fc {"publish":true})");
}

// MX and SRV values are rebuilt by joining their parts with blanks, in the order preference,
// exchange and priority, weight, port, target. Numbers may arrive as JSON numbers or as strings,
// so 5 and "5" read the same. Extra fields such as the SOA mname are ignored.
TEST_F(ConvenientClientTest, GetRecordReadsEachTypeBack) {
  const struct {
    std::string_view type;
    std::string_view rdata;
    std::string_view value;
  } kCases[] = {
      {"A", R"({"address":"192.0.2.1"})", "192.0.2.1"},
      {"AAAA", R"({"address":"2001:db8::1"})", "2001:db8::1"},
      {"ALIAS", R"({"alias":"lb.example.net"})", "lb.example.net"},
      {"CNAME", R"({"cname":"www.example.net."})", "www.example.net."},
      {"NS", R"({"nsdname":"ns1.example.net."})", "ns1.example.net."},
      {"SOA", R"({"rname":"admin.example.com.","mname":"ns"})", "admin.example.com."},
      {"SPF", R"({"txtdata":"v=spf1 -all"})", "v=spf1 -all"},
      {"TXT", R"({"txtdata":"hello"})", "hello"},
      {"MX", R"({"preference":5,"exchange":"mx"})", "5 mx"},
      {"MX", R"({"preference":"5","exchange":"mx"})", "5 mx"},
      {"SRV", R"({"priority":0,"weight":"5","port":5060,"target":"sip.example.com."})",
       "0 5 5060 sip.example.com."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    AnswerRecord(c.type, "www.example.com", c.rdata);
    Record record{
        .ID = "9", .Zone = "example.com", .Type = std::string(c.type), .FQDN = "www.example.com"};
    ASSERT_THAT(client_->GetRecord(record), IsOk());
    // Comparing the whole record also covers the derived fields: Name is the FQDN without
    // ".example.com", and the numeric ttl 300 becomes the string "300".
    EXPECT_EQ(record, (Record{.ID = "9",
                              .Zone = "example.com",
                              .Name = "www",
                              .Value = std::string(c.value),
                              .Type = std::string(c.type),
                              .FQDN = "www.example.com",
                              .TTL = "300"}));
    EXPECT_EQ(
        OnlyRequest(),
        base::Sprintf("GET https://dyn.test/REST/%sRecord/example.com/www.example.com/9", c.type));
  }
}

// An answer to a create or an update that holds the whole record reads as GetRecord reads the
// same record; one that lacks a part of it, or names a type this client cannot read, gives its
// identifier alone.
TEST_F(ConvenientClientTest, AnAnswerHoldingTheWholeRecordReadsAsGetRecord) {
  constexpr std::string_view kWhole =
      R"({"zone":"example.com","fqdn":"www.example.com","record_type":"MX","ttl":300,)"
      R"("record_id":9,"rdata":{"preference":5,"exchange":"mx"}})";
  const struct {
    std::string_view name;
    std::string data;
    bool whole;
  } kCases[] = {
      {"whole", std::string(kWhole), true},
      {"identifier only", R"({"record_id":9})", false},
      {"no ttl",
       R"({"zone":"example.com","fqdn":"www.example.com","record_type":"MX",)"
       R"("record_id":9,"rdata":{"preference":5,"exchange":"mx"}})",
       false},
      {"null rdata",
       R"({"zone":"example.com","fqdn":"www.example.com","record_type":"MX",)"
       R"("ttl":300,"record_id":9,"rdata":null})",
       false},
      {"a type not read",
       R"({"zone":"example.com","fqdn":"www.example.com",)"
       R"("record_type":"LOC","ttl":300,"record_id":9,"rdata":{}})",
       false},
  };
  // Reads the same record through GetRecord to get the reference value that the create and update
  // answers are compared with below.
  AnswerRecord("MX", "www.example.com", R"({"preference":5,"exchange":"mx"})");
  Record read{.ID = "9", .Zone = "example.com", .Type = "MX", .FQDN = "www.example.com"};
  ASSERT_THAT(client_->GetRecord(read), IsOk());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const bool create : {true, false}) {
      transport_->PushAnswer("200 OK", R"({"status":"success","data":)" + c.data + "}");
      // Name and TTL are left empty, so the "www" and "300" expected in the whole record can come
      // from the answer alone.
      Record record{.ID = "9",
                    .Zone = "example.com",
                    .Value = "5 mx",
                    .Type = "MX",
                    .FQDN = "www.example.com"};
      // Made anew for each call, so nothing from an earlier answer can satisfy the checks.
      AnsweredRecord answered;
      ASSERT_THAT(create ? client_->CreateRecord(record, &answered)
                         : client_->UpdateRecord(record, &answered),
                  IsOk());
      EXPECT_EQ(answered.ID, "9");
      if (c.whole) {
        EXPECT_EQ(answered.Whole, read);
      } else {
        EXPECT_EQ(answered.Whole, std::nullopt);
      }
    }
  }
  EXPECT_EQ(output_.str(), "") << "an answer this client cannot read is no unknown response";
}

// The name is what remains after removing a dot and the zone from the end. The dot matters:
// "notexample.com" ends in the zone's letters but is not below it, so it stays whole, as does a
// name from another zone.
TEST_F(ConvenientClientTest, GetRecordNamesTheRecordRelativeToItsZone) {
  const struct {
    std::string_view fqdn;
    std::string_view name;
  } kCases[] = {
      {"example.com", "example.com"},  // the apex keeps the zone's name
      {"a.b.example.com", "a.b"},
      {"elsewhere.net", "elsewhere.net"},
      {"notexample.com", "notexample.com"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fqdn);
    AnswerRecord("A", c.fqdn, R"({"address":"192.0.2.1"})");
    // FQDN is left empty, so the value checked below has to come from the answer.
    Record record{.ID = "9", .Zone = "example.com", .Type = "A"};
    ASSERT_THAT(client_->GetRecord(record), IsOk());
    EXPECT_EQ(record.Name, c.name);
    EXPECT_EQ(record.FQDN, c.fqdn);
  }
  // The loop never clears the requests, so index 0 is the first case's request.
  EXPECT_EQ(transport_->requests()[0].url, "https://dyn.test/REST/ARecord/example.com//9")
      << "a record read before its fqdn is known sends an empty segment";
}

TEST_F(ConvenientClientTest, GetRecordOfAnUnsupportedTypeFails) {
  AnswerRecord("HINFO", "h.example.com", R"({"port":"5060"})");
  Record record{.ID = "9", .Zone = "example.com", .Type = "HINFO", .FQDN = "h.example.com"};
  EXPECT_THAT(client_->GetRecord(record), ErrorIs("Invalid Dyn record type: HINFO"));
  // The printed text is the parsed answer serialized again, not the raw bytes, which is why its
  // keys come in another order than the queued ones.
  EXPECT_EQ(output_.str(), R"(unknown response {"status":"success","data":{"fqdn":"h.example.com",)"
                           R"("record_id":9,"record_type":"HINFO","ttl":300,"zone":"example.com",)"
                           R"("rdata":{"port":"5060"}}})"
                           "\n");
  // The TTL is filled in before the type is refused, so a failed read can still have changed the
  // caller's record.
  EXPECT_EQ(record.TTL, "300");
}

TEST_F(ConvenientClientTest, GetRecordOfUnusableDataFailsNamingTheRecord) {
  AnswerRecord("MX", "example.com", R"({"exchange":"mx"})");
  Record record{.ID = "9", .Zone = "example.com", .Type = "MX", .FQDN = "example.com"};
  EXPECT_THAT(client_->GetRecord(record),
              ErrorIs(R"(Dyn's answer for the MX record example.com (9) holds unusable data: )"
                      R"("preference" is missing)"));
  // 70000 is above 65535, the largest port number. The record still holds "example.com" as its
  // FQDN, so the name in the error below shows that the answer's fqdn is used.
  AnswerRecord("SRV", "_sip._tcp.example.com",
               R"({"priority":0,"weight":0,"port":70000,"target":"sip.example.com"})");
  record.Type = "SRV";
  EXPECT_THAT(client_->GetRecord(record),
              ErrorIs(R"(Dyn's answer for the SRV record _sip._tcp.example.com (9) holds )"
                      R"(unusable data: "port": "70000" is not a number from 0 to 65535)"));
  // Unusable data of a known type is reported through the error alone; the unknown response line
  // is for types the client cannot read.
  EXPECT_EQ(output_.str(), "");
}

// A path matches when type, zone and FQDN are equal and exactly one non-empty segment follows.
// Here that leaves 1 and 3: 2 has another type, 4 has a further segment, the fifth path has no ID
// and the last has another FQDN. The later match overwrites the earlier, giving 3.
TEST_F(ConvenientClientTest, GetRecordIDTakesTheLastMatchOfTheType) {
  transport_->PushAnswer("200 OK", R"({"status":"success","data":[
      "/REST/ARecord/example.com/www.example.com/1",
      "/REST/TXTRecord/example.com/www.example.com/2",
      "/REST/ARecord/example.com/www.example.com/3",
      "/REST/ARecord/example.com/www.example.com/4/extra",
      "/REST/ARecord/example.com/www.example.com/",
      "/REST/ARecord/example.com/deep.www.example.com/5"]})");
  Record record{.Zone = "example.com", .Type = "A", .FQDN = "www.example.com"};
  ASSERT_THAT(client_->GetRecordID(record), IsOk());
  EXPECT_EQ(record.ID, "3");
  EXPECT_EQ(OnlyRequest(), "GET https://dyn.test/REST/AllRecord/example.com/www.example.com");
  const std::string log = log_output_->contents();
  // Both matches are logged in answer order, and the skipped paths leave no line. The pattern
  // accepts any twenty characters before the level.
  EXPECT_THAT(log, testing_vn::MatchesPattern(".{20}\\[INFO\\] Found Dyn record ID: 1\n"
                                              ".{20}\\[INFO\\] Found Dyn record ID: 3\n"));

  // This answer has no status field, and the lookup still succeeds.
  transport_->PushAnswer("200 OK", R"({"data":["/REST/TXTRecord/example.com/www.example.com/2"]})");
  Record txt{.Zone = "example.com", .Type = "TXT", .FQDN = "www.example.com"};
  ASSERT_THAT(client_->GetRecordID(txt), IsOk());
  EXPECT_EQ(txt.ID, "2");
}

// The request path is encoded, but the answer lists names unencoded, so matching has to use the
// record's own values; "ex%20ample" would not be found. The star is compared as a plain character.
TEST_F(ConvenientClientTest, GetRecordIDComparesTheRawValues) {
  transport_->PushAnswer("200 OK", R"({"data":["/REST/TXTRecord/ex ample/*.ex ample/8"]})");
  Record record{.Zone = "ex ample", .Type = "TXT", .FQDN = "*.ex ample"};
  ASSERT_THAT(client_->GetRecordID(record), IsOk());
  EXPECT_EQ(record.ID, "8");
  EXPECT_EQ(OnlyRequest(), "GET https://dyn.test/REST/AllRecord/ex%20ample/*.ex%20ample");
}

// A successful answer without a match is an error too, and the ID stays empty. When the request
// itself fails, the same message carries the cause after a colon, with the HTTP status and body.
TEST_F(ConvenientClientTest, GetRecordIDFailures) {
  transport_->PushAnswer("200 OK", R"({"data":["/REST/TXTRecord/example.com/www.example.com/2"]})");
  Record record{.Zone = "example.com", .Type = "A", .FQDN = "www.example.com"};
  EXPECT_THAT(client_->GetRecordID(record), ErrorIs("Failed to find Dyn record id!"));
  EXPECT_EQ(record.ID, "");

  transport_->PushAnswer("404 Not Found", "no zone");
  EXPECT_THAT(
      client_->GetRecordID(record),
      ErrorIs("Failed to find Dyn record id: server responded with 404 Not Found: no zone"));
}

}  // namespace
}  // namespace dynapi
