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

namespace dynapi {
namespace {

using ::testing::ElementsAreArray;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

constexpr std::string_view kAllDataKeys[] = {
    "address",  "alias",     "algorithm", "altitude",   "cname",       "certificate", "dname",
    "digest",   "digtype",   "exchange",  "fptype",     "fingerprint", "flags",       "format",
    "gatetype", "horiz_pre", "keytag",    "latitude",   "longitude",   "map822",      "mapx400",
    "mbox",     "nsdname",   "nsap",      "order",      "port",        "precendence", "preference",
    "priority", "protocol",  "ptrdname",  "public_key", "regexp",      "replacement", "rname",
    "services", "size",      "tag",       "target",     "txtdname",    "txtdata",     "version",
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
    if (key == "preference" || key == "priority") {
      full[std::string(key)] = static_cast<int>(key.size());
    } else {
      full[std::string(key)] = "v-" + std::string(key);
    }
  }
  DataBlock data;
  ASSERT_THAT(FromJSON(full, data), IsOk());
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

TEST(DataBlockTest, EmptyFieldsAreLeftOut) {
  EXPECT_EQ(ToJSON(DataBlock{}).dump(), "{}");
  DataBlock mx;
  mx.Preference = 0;  // a valid MX preference, unlike an unset one
  mx.Exchange = "mx.example.com";
  EXPECT_EQ(ToJSON(mx).dump(), R"({"exchange":"mx.example.com","preference":0})");
  DataBlock zero_priority;
  zero_priority.Priority = 0;
  zero_priority.Target = "t";
  EXPECT_EQ(ToJSON(zero_priority).dump(), R"({"target":"t"})");
}

TEST(RecordRequestTest, RdataIsAlwaysSentAndTTLOnlyWhenGiven) {
  DataBlock a;
  a.Address = "192.0.2.1";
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
  EXPECT_EQ(response.Response.Messages,
            (std::vector<MessageBlock>{{"get: found", "BLL", "", "INFO"}}));
  EXPECT_EQ(response.Data.FQDN, "www.example.com");
  EXPECT_EQ(response.Data.RecordId, 12);
  EXPECT_EQ(response.Data.RecordType, "MX");
  EXPECT_EQ(response.Data.TTL, 300);
  EXPECT_EQ(response.Data.Zone, "example.com");
  EXPECT_EQ(response.Data.RData.Preference, 5);
  EXPECT_EQ(response.Data.RData.Exchange, "mx");
}

TEST(RecordResponseTest, ValuesOfTheWrongKindNameTheirKey) {
  const struct {
    std::string_view json;
    std::string_view error;
  } kCases[] = {
      {R"({"data":{"ttl":"300"}})", "cannot decode data.ttl: want an integer, got string"},
      {R"({"data":{"ttl":1.5}})", "cannot decode data.ttl: want an integer, got number"},
      {R"({"data":{"record_id":18446744073709551615}})",
       "cannot decode data.record_id: the number 18446744073709551615 does not fit a 64-bit "
       "integer"},
      {R"({"data":{"rdata":{"address":1}}})",
       "cannot decode data.rdata.address: want a string, got number"},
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
  ASSERT_THAT(FromJSON(Json::parse(R"({"data":["/REST/ARecord/z/z/1",null]})"), listing), IsOk());
  EXPECT_EQ(listing.Data, (std::vector<std::string>{"/REST/ARecord/z/z/1", ""}));
  EXPECT_THAT(FromJSON(Json::parse(R"({"data":["a",2]})"), listing),
              ErrorIs("cannot decode data[1]: want a string, got number"));
}

TEST(MessageBlockTest, PrintsItsFourValuesInBraces) {
  const std::vector<MessageBlock> messages = {{"a b", "BLL", "", "INFO"}, {"x", "s", "E", "L"}};
  EXPECT_EQ(base::Sprintf("%v", messages), "[{a b BLL  INFO} {x s E L}]");
}

}  // namespace
}  // namespace dynapi
