// The plug-in's upgrade of stored dyn_record states, refresh and import against the emulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/dyn_fixture.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Two stored forms of one record, a flat map and JSON, must upgrade to identical bytes; then come
// input that can't be parsed and input that is empty.
TEST_F(DynE2eTest, StoredStatesUpgradeToTheCurrentSchema) {
  // The expected result has no "priority", so the JSON form below matches it only if the upgrade
  // drops that attribute.
  const values::DataValue current = Record(R"({"id":"7","zone":"example.com","name":"www",
      "fqdn":"www.example.com","type":"A","value":"192.0.2.1","ttl":"3600"})");
  // Passes schema version 0 for every state, so the form of the raw state is all that varies.
  const auto upgrade = [&](vnplugin5::RawState raw) {
    auto upgraded = provider_->UpgradeResourceState(kRecord, 0, raw);
    EXPECT_TRUE(upgraded.has_value()) << upgraded.error().message();
    return std::move(*upgraded);
  };

  // A flat map holds strings only; ttl is a string in the schema too, so "3600" needs no
  // conversion.
  vnplugin5::RawState flat;
  for (const auto& [key, value] : std::map<std::string, std::string>{{"id", "7"},
                                                                     {"zone", "example.com"},
                                                                     {"name", "www"},
                                                                     {"fqdn", "www.example.com"},
                                                                     {"type", "A"},
                                                                     {"value", "192.0.2.1"},
                                                                     {"ttl", "3600"}}) {
    (*flat.mutable_flatmap())[key] = value;
  }
  vnplugin5::RawState json;
  // Written by a release whose schema had an attribute since removed.
  json.set_json(R"({"id":"7","zone":"example.com","name":"www","fqdn":"www.example.com",
                    "type":"A","value":"192.0.2.1","ttl":"3600","priority":"5"})");
  for (const auto& [name, raw] :
       {std::pair<std::string_view, vnplugin5::RawState>{"flat map", flat}, {"JSON", json}}) {
    SCOPED_TRACE(name);
    const auto upgraded = upgrade(raw);
    EXPECT_THAT(ErrorSummaries(upgraded.diagnostics), IsEmpty());
    EXPECT_EQ(upgraded.response.upgraded_state().msgpack(), Msgpack(current));
  }

  vnplugin5::RawState broken;
  // Cut off after the first member, so it can't be parsed. Exactly one error is expected, whatever
  // its text.
  broken.set_json(R"({"id":"7",)");
  EXPECT_THAT(ErrorSummaries(upgrade(broken).diagnostics), ElementsAre(::testing::_));
  // With neither form set there is nothing to upgrade: the answer carries no state, and that is
  // not an error.
  const auto nothing = upgrade(vnplugin5::RawState());
  EXPECT_FALSE(nothing.response.has_upgraded_state());
  EXPECT_THAT(nothing.diagnostics, IsEmpty());
  // SetUp emptied the log, so this covers every upgrade above: none of them sends a request.
  EXPECT_THAT(TakeRequests(), IsEmpty());
}

TEST_F(DynE2eTest, ReadsRefreshFromDynAndKeepThePrivateData) {
  const Instance created = Create(RecordConfig("www", "A", "192.0.2.1"));
  TakeRequests();
  const auto read = Read(created);
  EXPECT_THAT(ErrorSummaries(read.diagnostics), IsEmpty());
  EXPECT_EQ(read.response.new_state().msgpack(), Msgpack(created.state));
  EXPECT_EQ(read.response.private_(), created.private_data);
  EXPECT_THAT(TakeRequests(), ElementsAre("GET /REST/ARecord/example.com/www.example.com/1"));

  // A record Dyn no longer has is gone from the state, so that the next plan makes it again.
  const Instance gone{Record(R"({"id":"404","zone":"example.com","name":"gone",
      "fqdn":"gone.example.com","type":"A","value":"192.0.2.1"})"),
                      R"({"schema_version":"0"})"};
  const auto read_gone = Read(gone);
  EXPECT_THAT(ErrorSummaries(read_gone.diagnostics), IsEmpty());
  EXPECT_EQ(read_gone.response.new_state().msgpack(), Msgpack(Null()));
  EXPECT_THAT(TakeRequests(), ElementsAre("GET /REST/ARecord/example.com/gone.example.com/404",
                                          "GET /REST/AllRecord/example.com/gone.example.com",
                                          "PUT /REST/Zone/example.com"));

  // A zone Dyn does not have fails the read; the host keeps what it had.
  const Instance elsewhere{Record(R"({"id":"1","zone":"missing.example","name":"www",
      "fqdn":"www.missing.example","type":"A","value":"192.0.2.1"})"),
                           R"({"schema_version":"0"})"};
  const auto missing = Read(elsewhere);
  EXPECT_THAT(ErrorSummaries(missing.diagnostics),
              ElementsAre(StartsWith("Couldn't find Dyn record: server responded with 404")));
  EXPECT_FALSE(missing.response.has_new_state());
  EXPECT_EQ(missing.response.private_(), elsewhere.private_data);
}

// An import id has three parts, or four with the record's id; the two forms differ in the requests
// made and in how much state comes back.
TEST_F(DynE2eTest, ImportsFindTheRecordByTypeZoneAndName) {
  const Instance created = Create(RecordConfig("www", "A", "192.0.2.1"));
  TakeRequests();

  const auto by_name = Import("A/example.com/www.example.com");
  EXPECT_THAT(ErrorSummaries(by_name.diagnostics), IsEmpty());
  ASSERT_EQ(by_name.imported.size(), 1u);
  EXPECT_EQ(by_name.imported[0].type_name, "dyn_record");
  // The search by name fills in the id, but name, value and ttl are empty strings, not nulls.
  EXPECT_EQ(*by_name.imported[0].state.value,
            Record(R"({"id":"1","zone":"example.com","name":"","fqdn":"www.example.com",
                       "type":"A","value":"","ttl":""})"));
  EXPECT_THAT(TakeRequests(), ElementsAre("GET /REST/AllRecord/example.com/www.example.com"));
  // The read that follows an import fills in the rest.
  const auto refreshed = Read({*by_name.imported[0].state.value, by_name.imported[0].private_data});
  EXPECT_THAT(ErrorSummaries(refreshed.diagnostics), IsEmpty());
  EXPECT_EQ(*refreshed.new_state.value, created.state);
  // Discards the read's request, so the next check sees the second import's alone.
  TakeRequests();

  // With the fourth part the plug-in fetches the record directly, so one request gives the
  // complete state and no read has to follow.
  const auto by_id = Import("A/example.com/www.example.com/1");
  EXPECT_THAT(ErrorSummaries(by_id.diagnostics), IsEmpty());
  ASSERT_EQ(by_id.imported.size(), 1u);
  EXPECT_EQ(*by_id.imported[0].state.value, created.state);
  EXPECT_THAT(TakeRequests(), ElementsAre("GET /REST/ARecord/example.com/www.example.com/1"));

  // Two parts and five, one below and one above the accepted three or four.
  for (const char* id : {"A/example.com", "A/example.com/www.example.com/1/extra"}) {
    SCOPED_TRACE(id);
    EXPECT_THAT(ErrorSummaries(Import(id).diagnostics),
                ElementsAre("invalid id provided, expected format: {type}/{zone}/{fqdn}[/{id}]"));
  }
  // Malformed ids are refused before any request is sent.
  EXPECT_THAT(TakeRequests(), IsEmpty());
}

}  // namespace
}  // namespace e2e
