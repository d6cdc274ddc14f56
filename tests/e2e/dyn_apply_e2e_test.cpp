// The plug-in's apply of dyn_record changes against the emulator: creates, updates and destroys,
// the faults of each at Dyn, and applies running side by side as a host's parallelism runs them.
#include <future>
#include <set>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/dyn_fixture.h"

namespace e2e {
namespace {

using dyn_emulator::Endpoint;
using dyn_emulator::FaultBehaviour;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The next request to `endpoint` fails with status 500.
FaultBehaviour failOnce(Endpoint endpoint) {
  FaultBehaviour fault;
  fault.match.endpoint = endpoint;
  fault.status = 500;
  // One request uses the fault up, so later calls in the same test reach the emulator normally
  // without any reset.
  fault.times = 1;
  return fault;
}

std::string attribute(const values::DataValue& state, std::string_view name) {
  const values::DataValue& value = state.GetAttribute(name);
  // Unknown and null values both read as "", so AsString is asked only for a value that is there.
  // A comparison with "" therefore cannot tell the two apart.
  return value.IsKnown() && !value.IsNull() ? value.AsString() : "";
}

TEST_F(DynE2eTest, ACreateUpdateAndDestroyReachDynAsPlanned) {
  const values::DataValue config = RecordConfig("www", "A", "192.0.2.1");
  const Instance created = Create(config);
  EXPECT_EQ(created.state, Record(R"({"id":"1","zone":"example.com","name":"www",
      "fqdn":"www.example.com","type":"A","value":"192.0.2.1","ttl":"3600"})"));
  EXPECT_THAT(TakeRequests(), ElementsAre("POST /REST/ARecord/example.com/www.example.com",
                                          "PUT /REST/Zone/example.com"));

  const values::DataValue changed = RecordConfig("www", "A", "192.0.2.2");
  const auto plan = Plan(created, changed);
  const auto updated = Apply(created, plan, changed);
  EXPECT_THAT(ErrorSummaries(updated.diagnostics), IsEmpty());
  EXPECT_EQ(attribute(*updated.new_state.value, "value"), "192.0.2.2");
  EXPECT_EQ(RecordsAt("www.example.com")[0].rdata["address"], "192.0.2.2");
  EXPECT_THAT(TakeRequests(), SizeIs(2));

  const auto destroyed = Destroy({*updated.new_state.value, updated.response.private_()});
  EXPECT_THAT(ErrorSummaries(destroyed.diagnostics), IsEmpty());
  EXPECT_EQ(destroyed.response.new_state().msgpack(), Msgpack(Null()));
  EXPECT_FALSE(destroyed.response.legacy_type_system());
  EXPECT_THAT(RecordsAt("www.example.com"), IsEmpty());
}

TEST_F(DynE2eTest, FaultsAtDynLeaveTheStateThatMatchesDyn) {
  {
    SCOPED_TRACE("a create refused before there was a record: no instance");
    // Planning sends no create, so the fault is still waiting when the apply runs.
    ASSERT_TRUE(emulator_->AddFault(failOnce(Endpoint::kRecordCreate)).has_value());
    const values::DataValue config = RecordConfig("refused", "A", "192.0.2.1");
    const Instance none{Null(), ""};
    const auto applied = Apply(none, Plan(none, config), config);
    EXPECT_THAT(ErrorSummaries(applied.diagnostics),
                ElementsAre(StartsWith("Failed to create Dyn record: server responded with 500")));
    // Nothing was made at Dyn, so a state here would have the host track a record that does not
    // exist.
    EXPECT_EQ(applied.response.new_state().msgpack(), Msgpack(Null()));
    EXPECT_THAT(RecordsAt("refused.example.com"), IsEmpty());
  }
  // Shared by the two blocks below, which depend on their order: the first changes the record and
  // the second removes it.
  const Instance record = Create(RecordConfig("www", "A", "192.0.2.1"));
  {
    SCOPED_TRACE("an update made at Dyn whose publish failed: the instance as updated");
    // Added only after the create above, which publishes as well and would otherwise use the fault
    // up.
    ASSERT_TRUE(emulator_->AddFault(failOnce(Endpoint::kPublish)).has_value());
    const values::DataValue changed = RecordConfig("www", "A", "192.0.2.2");
    const auto applied = Apply(record, Plan(record, changed), changed);
    EXPECT_THAT(ErrorSummaries(applied.diagnostics),
                ElementsAre(StartsWith("Failed to publish Dyn zone: server responded with 500")));
    ASSERT_TRUE(applied.new_state.ok()) << applied.new_state.error;
    // The same ID shows that the record was changed in place.
    EXPECT_EQ(attribute(*applied.new_state.value, "id"), attribute(record.state, "id"));
    EXPECT_EQ(attribute(*applied.new_state.value, "value"), "192.0.2.2");
    EXPECT_EQ(RecordsAt("www.example.com")[0].rdata["address"], "192.0.2.2");
    EXPECT_TRUE(applied.response.legacy_type_system());
  }
  {
    // A failed destroy used to answer a null state: the host forgot a record that Dyn still had.
    SCOPED_TRACE("a destroy refused: the instance stays");
    ASSERT_TRUE(emulator_->AddFault(failOnce(Endpoint::kRecordDelete)).has_value());
    // Uses the instance from before the update, so its state still says 192.0.2.1.
    const auto applied = Destroy(record);
    EXPECT_THAT(ErrorSummaries(applied.diagnostics),
                ElementsAre(StartsWith("Failed to delete Dyn record: server responded with 500")));
    ASSERT_TRUE(applied.new_state.ok()) << applied.new_state.error;
    // The comparison is with the state passed in: a refused destroy hands it back as it was,
    // without reading the record anew.
    EXPECT_EQ(*applied.new_state.value, record.state);
    // The private data must come back too, because the next destroy is given both.
    EXPECT_EQ(applied.response.private_(), record.private_data);
    EXPECT_THAT(RecordsAt("www.example.com"), SizeIs(1));

    // Once Dyn lets it go, so does the host.
    const auto again = Destroy({*applied.new_state.value, applied.response.private_()});
    // The fault was spent on the first attempt, so the returned instance alone is enough to finish
    // the destroy.
    EXPECT_THAT(ErrorSummaries(again.diagnostics), IsEmpty());
    EXPECT_THAT(RecordsAt("www.example.com"), IsEmpty());
  }
}

// A host applies independent instances in parallel, all through one connection.
TEST_F(DynE2eTest, TenCreatesSideBySideMakeTenRecordsOnce) {
  constexpr int kRecords = 10;
  std::vector<std::future<Instance>> creates;
  for (int i = 0; i < kRecords; ++i) {
    // std::launch::async forces a thread for each create. The default policy may put the work off
    // until get(), which would run the creates one after another. `i` is captured by value because
    // the loop goes on changing it.
    creates.push_back(std::async(std::launch::async, [this, i] {
      return Create(RecordConfig("r" + std::to_string(i), "A", "192.0.2." + std::to_string(i)));
    }));
  }
  // A set drops duplicates, so ten entries at the end mean ten different IDs.
  std::set<std::string> ids;
  for (int i = 0; i < kRecords; ++i) {
    SCOPED_TRACE(i);
    // Waits for this create; the results are taken by index, whatever order the creates finish in.
    const Instance created = creates[i].get();
    const std::string fqdn = "r" + std::to_string(i) + ".example.com";
    const auto at_dyn = RecordsAt(fqdn);
    // Two records under one name would mean that a create was sent twice.
    ASSERT_THAT(at_dyn, SizeIs(1));
    // Ties each state to its own record: answers mixed up between parallel calls would show here
    // as a foreign ID.
    EXPECT_EQ(attribute(created.state, "id"), at_dyn[0].id);
    EXPECT_EQ(attribute(created.state, "fqdn"), fqdn);
    EXPECT_EQ(at_dyn[0].rdata["address"], "192.0.2." + std::to_string(i));
    ids.insert(at_dyn[0].id);
  }
  EXPECT_THAT(ids, SizeIs(kRecords));
  // Counts the whole zone, which also catches a stray record under a name the loop did not look
  // at.
  EXPECT_THAT(emulator_->Records(std::string(kZone)), SizeIs(kRecords));
}

}  // namespace
}  // namespace e2e
