// Every record type through the real plug-in, as a host takes a record through its life: the
// configuration validated, planned, created, read back, planned again with no change, imported
// both ways and destroyed; and what validation tells a user who gets a record wrong.
#include <algorithm>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dynapi/record_types.h"
#include "e2e/dyn_fixture.h"
#include "testing/record_values.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DynRecordTypesE2eTest : public DynE2eTest {
 protected:
  // A record at `name` in the zone, with the time to live 300.
  values::DataValue Config(std::string_view name, std::string_view type,
                           std::string_view value) const {
    return Record(nlohmann::json{
        {"zone", kZone}, {"name", name}, {"type", type}, {"value", value}, {"ttl", "300"}}
                      .dump());
  }
};

TEST_F(DynRecordTypesE2eTest, EveryTypeLivesThroughItsWholeLife) {
  std::set<std::string> done;
  for (const testing_vn::RecordValueCase& c : testing_vn::RecordValueCases()) {
    // The first value of each type; the unit tests take every value through the same.
    if (!done.insert(c.type).second) continue;
    SCOPED_TRACE(c.type + " " + c.value);
    const values::DataValue configured = Config("rt", c.type, c.value);

    auto validated = provider_->ValidateResourceTypeConfig(kRecord, configured);
    ASSERT_TRUE(validated.has_value()) << validated.error().message();
    EXPECT_THAT(ErrorSummaries(validated->diagnostics), IsEmpty());

    if (c.type == "SOA") {
      // A SOA record comes with its zone: the zone's own is imported and updated, never made.
      const values::DataValue apex = Config("", c.type, c.value);
      emulator_->ClearRequests();
      const Instance soa = TakeZonesSOA(apex);
      ASSERT_FALSE(soa.state.IsNull());
      EXPECT_EQ(soa.state.GetAttribute("value").AsString(), c.ReadBack());
      EXPECT_THAT(TakeRequests(),
                  ::testing::Contains(::testing::StartsWith("PUT /REST/SOARecord/")));
      ExpectImportsBothWays(soa, apex);
      continue;
    }

    emulator_->ClearRequests();
    const Instance made = Create(configured);
    ASSERT_FALSE(made.state.IsNull());
    EXPECT_EQ(made.state.GetAttribute("value").AsString(), c.ReadBack());
    const auto requests = emulator_->Requests();
    const auto create = std::find_if(requests.begin(), requests.end(),
                                     [](const auto& r) { return r.method == "POST"; });
    ASSERT_NE(create, requests.end());
    EXPECT_EQ(nlohmann::ordered_json::parse(create->body).at("rdata").dump(), c.rdata);
    EXPECT_THAT(RecordsAt("rt.example.com"), ::testing::SizeIs(1));

    const auto again = Plan(made, configured);
    EXPECT_THAT(ErrorSummaries(again.diagnostics), IsEmpty());
    ASSERT_TRUE(again.planned_state.ok()) << again.planned_state.error;
    EXPECT_EQ(Msgpack(*again.planned_state.value), Msgpack(made.state));
    ExpectImportsBothWays(made, configured);

    EXPECT_THAT(ErrorSummaries(Destroy(made).diagnostics), IsEmpty());
    EXPECT_THAT(RecordsAt("rt.example.com"), IsEmpty());
  }
  EXPECT_EQ(done.size(), dynapi::SupportedRecordTypes().size());
}

// The name servers Dyn keeps for a zone are records like any other: imported by their
// identifier, they plan no change against a configuration that writes their host name without
// its final dot.
TEST_F(DynRecordTypesE2eTest, TheZonesOwnNameServersImportAndPlanNoChange) {
  std::vector<std::string> ids;
  for (const char* server : {"ns1.p01.dynect.net.", "ns2.p01.dynect.net."}) {
    auto id = emulator_->AddRecord(std::string(kZone), std::string(kZone), "NS",
                                   {{"nsdname", server}}, 86400);
    ASSERT_TRUE(id.has_value()) << id.error().message();
    ids.push_back(*id);
  }
  const auto imported = Import("NS/example.com/example.com/" + ids[0]);
  ASSERT_EQ(imported.imported.size(), 1u);
  const auto read = Read({*imported.imported[0].state.value, imported.imported[0].private_data});
  ASSERT_TRUE(read.new_state.ok()) << read.new_state.error;
  EXPECT_EQ(read.new_state.value->GetAttribute("value").AsString(), "ns1.p01.dynect.net.");
  EXPECT_EQ(read.new_state.value->GetAttribute("name").AsString(), "example.com");

  const Instance taken{*read.new_state.value, read.response.private_()};
  const auto plan = Plan(taken, Record(R"({"zone":"example.com","type":"NS",
                                           "value":"ns1.p01.dynect.net","ttl":"86400"})"));
  EXPECT_THAT(ErrorSummaries(plan.diagnostics), IsEmpty());
  ASSERT_TRUE(plan.planned_state.ok()) << plan.planned_state.error;
  EXPECT_EQ(Msgpack(*plan.planned_state.value), Msgpack(taken.state));
}

// Record data from Dyn that does not fit its type fails the read, naming the key, and the host
// keeps the state it had. A field the type cannot have names the record too; a value of a JSON
// kind that no field takes fails while the answer is decoded, before its record is known.
TEST_F(DynRecordTypesE2eTest, AnAnswerOfUnusableDataFailsTheReadAndKeepsTheState) {
  const Instance made = Create(Config("_sip._tcp", "SRV", "10 60 5060 sip.example.com."));
  ASSERT_FALSE(made.state.IsNull());
  const std::string id = made.state.GetAttribute("id").AsString();
  const struct {
    std::string_view rdata;
    std::string error;
  } kCases[] = {
      {R"({"priority":10,"weight":60,"target":"sip.example.com."})",
       "Dyn's answer for the SRV record _sip._tcp.example.com (" + id +
           R"() holds unusable data: "port" is missing)"},
      {R"({"priority":10,"weight":60,"port":70000,"target":"sip.example.com."})",
       "Dyn's answer for the SRV record _sip._tcp.example.com (" + id +
           R"() holds unusable data: "port": "70000" is not a number from 0 to 65535)"},
      {R"({"priority":10,"weight":60,"port":true,"target":"sip.example.com."})",
       "Error unmarshalling response: cannot decode data.rdata.port: want a string, got boolean"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rdata);
    dyn_emulator::FaultBehaviour answer;
    answer.match.endpoint = dyn_emulator::Endpoint::kRecordRead;
    answer.status = 200;
    answer.times = 1;
    answer.body = std::string(R"({"status":"success","data":{"zone":"example.com",)") +
                  R"("fqdn":"_sip._tcp.example.com","record_type":"SRV","ttl":300,)" +
                  R"("record_id":)" + id + R"(,"rdata":)" + std::string(c.rdata) +
                  R"(},"job_id":1,"msgs":[]})";
    ASSERT_TRUE(emulator_->AddFault(answer).has_value());
    const auto read = Read(made);
    EXPECT_THAT(ErrorSummaries(read.diagnostics),
                ElementsAre("Couldn't find Dyn record: " + c.error));
    EXPECT_FALSE(read.response.has_new_state());
    EXPECT_EQ(read.response.private_(), made.private_data);
    emulator_->ClearBehaviours();
  }
}

// What a new user tries first, told at validation, at the attribute, before anything reaches
// Dyn.
TEST_F(DynRecordTypesE2eTest, MistakesAreFoundWhenTheConfigurationIsValidated) {
  const struct {
    std::string_view attribute;
    values::DataValue configured;
    std::string_view error;
  } kCases[] = {
      {"type", Config("www", "a", "192.0.2.1"),
       R"(type: "a" is not a record type that Dyn serves; did you mean "A"? The types are A, )"},
      {"type", Config("www", "HINFO", "x"),
       R"(type: "HINFO" is not a record type that Dyn serves; the types are A, )"},
      {"value", Config("www", "A", "not-an-ip"),
       R"(value: "not-an-ip" is not a valid A value: address: "not-an-ip" is not an IPv4 )"
       "address"},
      {"value", Config("", "MX", "mail.example.com"),
       R"(value: "mail.example.com" is not a valid MX value: preference: "mail.example.com" is )"
       "not a number from 0 to 65535"},
      {"ttl", Record(R"({"zone":"example.com","type":"A","value":"192.0.2.1","ttl":"abc"})"),
       R"(ttl: "abc" is not a time to live: a whole number of seconds from 0 to 2147483647 is )"
       "expected"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    auto validated = provider_->ValidateResourceTypeConfig(kRecord, c.configured);
    ASSERT_TRUE(validated.has_value()) << validated.error().message();
    ASSERT_EQ(validated->diagnostics.size(), 1u);
    const auto& diagnostic = validated->diagnostics[0];
    EXPECT_TRUE(diagnostic.summary.starts_with(c.error)) << diagnostic.summary;
    EXPECT_EQ(diagnostic.attribute, values::ValuePath().Attribute(c.attribute));
  }
  EXPECT_THAT(TakeRequests(), IsEmpty());
}

}  // namespace
}  // namespace e2e
