// The plug-in's planning of dyn_record changes against the emulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/dyn_fixture.h"
#include "values/value_path.h"

namespace e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using values::ValuePath;

// An instance read back as the host keeps it after the read that follows its creation.
Instance readBack(const devhost::ReadResourceAnswer& read) {
  EXPECT_TRUE(read.new_state.ok()) << read.new_state.error;
  // The private data comes from the read rather than the creation, so Plan gets a matching pair.
  return {*read.new_state.value, read.response.private_()};
}

// Each case makes a record from one configuration and plans another that means the same. Comparing
// encoded bytes rather than decoded values also catches a difference in encoding alone.
TEST_F(DynE2eTest, PlansOfUnchangedRecordsAreTheStateByteForByte) {
  const struct {
    std::string_view name;
    values::DataValue created;
    // The configuration planned against the record made from `created`.
    values::DataValue planned;
  } kCases[] = {
      {"the same configuration", RecordConfig("www", "A", "192.0.2.1"),
       RecordConfig("www", "A", "192.0.2.1")},
      // An apex record reads back with the zone's name as its name.
      {"an apex record configured without a name", RecordConfig("", "A", "192.0.2.9"),
       Record(R"({"zone":"example.com","type":"A","value":"192.0.2.9"})")},
      {"a CNAME target without its trailing dot",
       RecordConfig("alias", "CNAME", "target.example.net."),
       RecordConfig("alias", "CNAME", "target.example.net")},
      {"an MX exchange with its trailing dot", RecordConfig("mail", "MX", "10 mx.example.net"),
       RecordConfig("mail", "MX", "10 mx.example.net.")},
  };
  // The cases share one emulator and leave their records behind; their names differ, so none meets
  // another's record.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Instance created = Create(c.created);
    const Instance current = readBack(Read(created));
    // Discards the requests of the creation and the read, so that the check at the end of the loop
    // sees the plan's alone.
    TakeRequests();
    const auto plan = Plan(current, c.planned);
    EXPECT_THAT(ErrorSummaries(plan.diagnostics), IsEmpty());
    // For the CNAME case the configuration says "target.example.net" without the dot, yet the plan
    // must return the state's own bytes, not the configured spelling.
    EXPECT_EQ(plan.response.planned_state().msgpack(), Msgpack(current.state));
    // A plan without changes hands the stored private data back as it was, unlike a planned
    // creation, which returns a marker of its own.
    EXPECT_EQ(plan.response.planned_private(), current.private_data);
    EXPECT_THAT(plan.requires_replace, IsEmpty());
    // Planning never talks to Dyn.
    EXPECT_THAT(TakeRequests(), IsEmpty());
  }
}

// Nothing is applied here, so all the cases can plan against the same instance. An empty `replace`
// means the record is updated in place.
TEST_F(DynE2eTest, PlansOfChangesNameWhatReplacesTheRecord) {
  const Instance current = readBack(Read(Create(RecordConfig("www", "A", "192.0.2.1"))));
  const struct {
    std::string_view name;
    values::DataValue config;
    std::vector<ValuePath> replace;
    std::string_view planned_value;
  } kCases[] = {
      {"a new value is an update", RecordConfig("www", "A", "192.0.2.2"), {}, "192.0.2.2"},
      {"a trailing dot on an A record is a change",
       RecordConfig("www", "A", "192.0.2.1."),
       {},
       "192.0.2.1."},
      {"a new name",
       RecordConfig("web", "A", "192.0.2.1"),
       {ValuePath().Attribute("name"), ValuePath().Attribute("id")},
       "192.0.2.1"},
      {"a new type",
       RecordConfig("www", "TXT", "192.0.2.1"),
       {ValuePath().Attribute("type"), ValuePath().Attribute("id")},
       "192.0.2.1"},
      {"a new zone",
       Record(R"({"zone":"example.org","name":"www","type":"A","value":"192.0.2.1"})"),
       {ValuePath().Attribute("zone"), ValuePath().Attribute("id")},
       "192.0.2.1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto plan = Plan(current, c.config);
    EXPECT_THAT(ErrorSummaries(plan.diagnostics), IsEmpty());
    // The order counts: planning "web" over "www" must give name and then id, since a replaced
    // record also gets a new id.
    EXPECT_EQ(plan.requires_replace, c.replace);
    ASSERT_TRUE(plan.planned_state.ok()) << plan.planned_state.error;
    // The planned value is the configured text. "192.0.2.1." keeps its dot here, whereas for CNAME
    // and MX values a trailing dot makes no difference.
    EXPECT_EQ(plan.planned_state.value->GetAttribute("value").AsString(), c.planned_value);
    EXPECT_TRUE(plan.response.legacy_type_system());
  }
}

// A null prior state with empty private data is what makes this plan a creation.
TEST_F(DynE2eTest, APlannedCreationLeavesWhatDynAssignsUnknown) {
  const auto plan = Plan({Null(), ""}, RecordConfig("www", "A", "192.0.2.1"));
  EXPECT_THAT(ErrorSummaries(plan.diagnostics), IsEmpty());
  ASSERT_TRUE(plan.planned_state.ok()) << plan.planned_state.error;
  // Unknown is not null: these attributes will have values, but not before the apply. ttl is among
  // them because the configuration leaves it out.
  for (const char* computed : {"id", "fqdn", "ttl"}) {
    EXPECT_FALSE(plan.planned_state.value->GetAttribute(computed).IsKnown()) << computed;
  }
  EXPECT_EQ(plan.planned_state.value->GetAttribute("name").AsString(), "www");
  // Compared as exact text, so a change in spacing or an added key fails the test.
  EXPECT_EQ(plan.response.planned_private(), R"({"_new_extra_shim":{}})");
  // Checks the last path alone, which is id as in the replacements above.
  EXPECT_EQ(plan.requires_replace.back(), ValuePath().Attribute("id"));
}

}  // namespace
}  // namespace e2e
