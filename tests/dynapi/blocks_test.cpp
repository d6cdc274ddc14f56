/*
 * Checks how the request and response blocks turn into JSON and back, down to the order of keys
 * and the wording of errors. Requests are built in C++ and compared with their dumped text;
 * answers are parsed from literal JSON, decoded with FromJSON and checked member by member. The
 * encoding cases settle which unset values leave no key, the decoding cases which odd answers are
 * accepted and which are refused with the path of the value at fault. The tests share nothing but
 * one constant table of keys.
 */
#include "dynapi/internal/blocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dynapi/internal/record_blocks.h"
#include "testing/matchers.h"

using dynapi::internal::AllRecordsResponse;
using dynapi::internal::DataBlock;
using dynapi::internal::DataBlockKeys;
using dynapi::internal::MessageBlock;
using dynapi::internal::PublishZoneBlock;
using dynapi::internal::RecordRequest;
using dynapi::internal::RecordResponse;
using dynapi::internal::TextOrNumber;

namespace dynapi {
namespace {

using ::testing::ElementsAreArray;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

// The order matters as well as the names: ToJSON must write the keys in this sequence, which is
// not alphabetical (alias stands before algorithm). A new data key has to go in at its encoding
// position.
constexpr std::string_view kAllDataKeys[] = {
    "address",  "alias",       "algorithm",  "altitude",   "cname",    "certificate", "cert_usage",
    "dname",    "digest",      "digtype",    "exchange",   "fptype",   "fingerprint", "flags",
    "format",   "gateway",     "gatetype",   "horiz_pre",  "keytag",   "latitude",    "longitude",
    "map822",   "mapx400",     "match_type", "mbox",       "nsdname",  "nsap",        "order",
    "port",     "precedence",  "preference", "priority",   "protocol", "ptrdname",    "public_key",
    "regexp",   "replacement", "rname",      "soa_serial", "selector", "services",    "size",
    "tag",      "target",      "txtdname",   "txtdata",    "types",    "value",       "version",
    "vert_pre", "weight",
};

std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(DataBlockTest, EveryFieldRoundTripsUnderItsKeyInOrder) {
  ASSERT_THAT(DataBlockKeys(), ElementsAreArray(kAllDataKeys));
  // Every field set: decode an object holding every key, then encode it again.
  Json full = Json::object();
  for (const std::string_view key : kAllDataKeys) {
    // These two decode into optional integers and are encoded as numbers, so a text would not come
    // back as it went in. The key's length serves as the value: 10 for preference, 8 for priority.
    if (key == "preference" || key == "priority") {
      full[std::string(key)] = static_cast<int>(key.size());
    } else {
      full[std::string(key)] = "v-" + std::string(key);
    }
  }
  DataBlock data;
  ASSERT_THAT(FromJSON(full, data), IsOk());
  // The round trip alone would still pass if decoding and encoding paired a key with the same
  // wrong member, so some members are also read directly.
  EXPECT_EQ(data.DigestType, "v-digtype");
  EXPECT_EQ(data.GatewayType, "v-gatetype");
  EXPECT_EQ(data.PublicKey, "v-public_key");
  EXPECT_EQ(data.Weight, "v-weight");
  EXPECT_EQ(data.Preference, 10);
  EXPECT_EQ(data.Priority, 8);
  const Json encoded = ToJSON(data);
  EXPECT_THAT(keysOf(encoded), ElementsAreArray(kAllDataKeys));
  EXPECT_EQ(encoded, full);
}

// What counts as unset depends on the member's type: an empty text for Target, no value for
// Preference, std::monostate for Flags. A zero is a value and is sent.
TEST(DataBlockTest, EmptyFieldsAreLeftOut) {
  EXPECT_EQ(ToJSON(DataBlock{}).dump(), "{}");
  DataBlock mx;
  mx.Preference = 0;  // a valid MX preference, unlike an unset one
  mx.Exchange = "mx.example.com";
  EXPECT_EQ(ToJSON(mx).dump(), R"({"exchange":"mx.example.com","preference":0})");
  DataBlock srv;
  srv.Priority = 0;  // the most preferred SRV target
  srv.Target = "t";
  EXPECT_EQ(ToJSON(srv).dump(), R"({"priority":0,"target":"t"})");
  DataBlock caa;
  caa.Flags = int64_t{0};
  caa.Tag = "issue";
  EXPECT_EQ(ToJSON(caa).dump(), R"({"flags":0,"tag":"issue"})");
  DataBlock dnskey;
  dnskey.Flags = "257";
  EXPECT_EQ(ToJSON(dnskey).dump(), R"({"flags":"257"})");
  dnskey.Flags = std::monostate();
  EXPECT_EQ(ToJSON(dnskey).dump(), "{}");
  // The character-strings of NAPTR and CAA may be empty, and are sent so.
  DataBlock naptr;
  // Both members tell an empty text from an unset one: a default DataBlock writes neither key,
  // while here both appear.
  naptr.Flags = "";
  naptr.Regexp = "";
  EXPECT_EQ(ToJSON(naptr).dump(), R"({"flags":"","regexp":""})");
}

TEST(DataBlockTest, NumbersAndTextsReadTheSameWhicheverKindTheyCome) {
  DataBlock as_numbers;
  ASSERT_THAT(FromJSON(Json::parse(R"({"preference":10,"priority":0,"port":5060,"flags":128})"),
                       as_numbers),
              IsOk());
  DataBlock as_texts;
  ASSERT_THAT(FromJSON(Json::parse(R"({"preference":"10","priority":"0","port":"5060",
                                       "flags":"128"})"),
                       as_texts),
              IsOk());
  EXPECT_EQ(as_numbers.Preference, 10);
  EXPECT_EQ(as_texts.Preference, 10);
  EXPECT_EQ(as_numbers.Priority, 0);
  EXPECT_EQ(as_texts.Priority, 0);
  // Port is held as text, so the number 5060 is turned into its digits while decoding.
  EXPECT_EQ(as_numbers.Port, "5060");
  EXPECT_EQ(as_texts.Port, "5060");
  // Flags keep the kind they came in, so that they go back the same way.
  EXPECT_EQ(as_numbers.Flags, TextOrNumber(int64_t{128}));
  EXPECT_EQ(as_texts.Flags, TextOrNumber("128"));
  // An empty text is no number at all.
  DataBlock empty;
  ASSERT_THAT(FromJSON(Json::parse(R"({"preference":""})"), empty), IsOk());
  EXPECT_EQ(empty.Preference, std::nullopt);
}

TEST(RecordRequestTest, RdataIsAlwaysSentAndTTLOnlyWhenGiven) {
  DataBlock a;
  a.Address = "192.0.2.1";
  // The TTL is a text in the request, hence the quotes, although the answer's TTL is decoded into
  // an integer.
  EXPECT_EQ(ToJSON(RecordRequest{a, "3600"}).dump(),
            R"({"rdata":{"address":"192.0.2.1"},"ttl":"3600"})");
  EXPECT_EQ(ToJSON(RecordRequest{a, ""}).dump(), R"({"rdata":{"address":"192.0.2.1"}})");
  EXPECT_EQ(ToJSON(RecordRequest{DataBlock{}, ""}).dump(), R"({"rdata":{}})");
  EXPECT_EQ(ToJSON(PublishZoneBlock{true}).dump(), R"({"publish":true})");
}

TEST(RecordResponseTest, DecodesTheAnswerLeniently) {
  const Json answer = Json::parse(R"({
      "status": "success", "job_id": 77, "unknown": {"x": 1},
      "msgs": [{"INFO": "get: found", "SOURCE": "BLL", "ERR_CD": null, "LVL": "INFO"}],
      "data": {"fqdn": "www.example.com", "record_id": 12, "record_type": "MX", "ttl": 300,
               "zone": "example.com", "rdata": {"preference": 5, "exchange": "mx", "nsap": null}}})");
  RecordResponse response;
  ASSERT_THAT(FromJSON(answer, response), IsOk());
  EXPECT_EQ(response.Response.Status, "success");
  EXPECT_EQ(response.Response.JobId, 77);
  // The null ERR_CD reads as an empty text, and the unknown key next to the known ones causes no
  // error.
  EXPECT_EQ(response.Response.Messages,
            (std::vector<MessageBlock>{{"get: found", "BLL", "", "INFO"}}));
  EXPECT_EQ(response.Data.FQDN, "www.example.com");
  EXPECT_EQ(response.Data.RecordId, 12);
  EXPECT_EQ(response.Data.RecordType, "MX");
  EXPECT_EQ(response.Data.TTL, 300);
  EXPECT_EQ(response.Data.Zone, "example.com");
  EXPECT_EQ(response.Data.RData.Preference, 5);
  EXPECT_EQ(response.Data.RData.Exchange, "mx");

  // The identifier and the time to live as strings of digits, as the API's pages print them.
  RecordResponse as_texts;
  ASSERT_THAT(FromJSON(Json::parse(R"({"data":{"record_id":"12","ttl":"300"}})"), as_texts),
              IsOk());
  EXPECT_EQ(as_texts.Data.RecordId, 12);
  EXPECT_EQ(as_texts.Data.TTL, 300);
}

// The large record_id is 2^64 - 1, which fits an unsigned but not a signed 64-bit integer. The
// port 5.5 is refused although the number 5060 is accepted elsewhere: a fraction is not turned
// into text.
TEST(RecordResponseTest, ValuesOfTheWrongKindNameTheirKey) {
  // Each error gives the path from the root to the value, with list entries by their zero-based
  // index, as in msgs[0].INFO. When the root itself has the wrong kind there is no path, and it is
  // called the answer.
  const struct {
    std::string_view json;
    std::string_view error;
  } kCases[] = {
      {R"({"data":{"ttl":"3oo"}})", R"(cannot decode data.ttl: "3oo" is not an integer)"},
      {R"({"data":{"ttl":1.5}})", "cannot decode data.ttl: want an integer, got number"},
      {R"({"data":{"record_id":18446744073709551615}})",
       "cannot decode data.record_id: the number 18446744073709551615 does not fit a 64-bit "
       "integer"},
      {R"({"data":{"rdata":{"address":true}}})",
       "cannot decode data.rdata.address: want a string, got boolean"},
      {R"({"data":{"rdata":{"port":5.5}}})",
       "cannot decode data.rdata.port: want a string, got number"},
      {R"({"data":{"rdata":{"preference":"ten"}}})",
       R"(cannot decode data.rdata.preference: "ten" is not an integer)"},
      {R"({"data":{"rdata":{"flags":[]}}})",
       "cannot decode data.rdata.flags: want a string, got array"},
      {R"({"data":{"rdata":[]}})", "cannot decode data.rdata: want an object, got array"},
      {R"({"msgs":[{"INFO":true}]})", "cannot decode msgs[0].INFO: want a string, got boolean"},
      {R"({"msgs":{}})", "cannot decode msgs: want a list, got object"},
      {R"("text")", "cannot decode the answer: want an object, got string"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    RecordResponse response;
    EXPECT_THAT(FromJSON(Json::parse(c.json), response), ErrorIs(std::string(c.error)));
  }
}

TEST(AllRecordsResponseTest, ListingEntriesMustBeTexts) {
  AllRecordsResponse listing;
  // A null entry becomes an empty text instead of being dropped, so the other entries keep their
  // positions.
  ASSERT_THAT(FromJSON(Json::parse(R"({"data":["/REST/ARecord/z/z/1",null]})"), listing), IsOk());
  EXPECT_EQ(listing.Data, (std::vector<std::string>{"/REST/ARecord/z/z/1", ""}));
  EXPECT_THAT(FromJSON(Json::parse(R"({"data":["a",2]})"), listing),
              ErrorIs("cannot decode data[1]: want a string, got number"));
}

TEST(MessageBlockTest, PrintsItsFourValuesInBraces) {
  const std::vector<MessageBlock> messages = {{"a b", "BLL", "", "INFO"}, {"x", "s", "E", "L"}};
  // Values are joined by single spaces without quotes, so the empty third value of the first
  // message shows as two spaces in a row between BLL and INFO.
  EXPECT_EQ(base::Sprintf("%v", messages), "[{a b BLL  INFO} {x s E L}]");
}

}  // namespace
}  // namespace dynapi
