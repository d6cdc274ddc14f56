// dyn_record through the framework's Provider against the emulator, over real HTTPS: the requests
// of every operation and their order, every failure message, the plans that are no change, the
// resource lock, and the faults mended from the first design.
#include "dyn/internal/resource_dyn_record.h"

#include <barrier>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "dyn/internal/record_checks.h"
#include "dyn_fixture.h"
#include "dynapi/convenient_client.h"
#include "testing/matchers.h"
#include "testing/record_values.h"

namespace dyn::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::SizeIs;
using ::testing::StartsWith;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

using dyn_emulator::Endpoint;

Value WWW(std::string value = "192.0.2.1", std::string ttl = "300") {
  return M({{"zone", S("example.com")},
            {"name", S("www")},
            {"type", S("A")},
            {"value", S(std::move(value))},
            {"ttl", S(std::move(ttl))}});
}

// The configuration a state was made from (its configurable attributes).
Value ConfigOf(const vantor::InstanceState& state, std::map<std::string, std::string> changes) {
  Value::Map config;
  // Leaves out id and fqdn, which a configuration does not set. The state must hold all five keys
  // listed here, because at() throws on a missing one; a name that was never filled in has to be
  // present as an empty string.
  for (const char* key : {"zone", "name", "type", "value", "ttl"}) {
    config[key] = S(state.Attributes->at(key));
  }
  // Applied last, so a change replaces the value copied from the state: {{"ttl", "60"}} keeps the
  // other four attributes and turns a TTL of 300 into 60.
  for (auto& [key, value] : changes) config[key] = S(value);
  return Value::FromMap(std::move(config));
}

class RecordTest : public DynTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it creates the emulator and the provider that Configure
    // uses. Configure also forgets the login request, so the targets a test sees begin with its
    // own operation.
    DynTest::SetUp();
    Configure();
  }

  // The emulator's record of `state`.
  dyn_emulator::StoredRecord Stored(const std::string& zone, const std::string& id) const {
    for (const auto& r : emulator_->Records(zone)) {
      if (r.id == id) return r;
    }
    // The failure is recorded without ending the test, since a function that returns a value
    // cannot use the fatal assertions. The caller goes on with a default record.
    ADD_FAILURE() << "no record " << id << " in " << zone;
    return {};
  }

  // A client of its own, logged in, for changes behind the provider's back.
  dynapi::ConvenientClient OwnClient() {
    auto c = dynapi::NewConvenientClient("acme", env_);
    // Throws for the same reason: ASSERT macros need a void function. The login below is a request
    // the emulator records too, so tests that check targets clear the requests after using this
    // client.
    if (!c) throw std::runtime_error(c.error().message());
    if (auto login = c->Login("alice", "s3cret"); !login) {
      throw std::runtime_error(login.error().message());
    }
    return std::move(*c);
  }

  // Removes every record of `zone`, pending or published.
  void RemoveRecords(const std::string& zone) { emulator_->ClearRecords(zone); }

  // A fresh emulator with `options`, and the provider configured against it.
  void Restart(const dyn_emulator::Options& options) {
    auto started = dyn_emulator::Emulator::Start(options);
    ASSERT_TRUE(started.has_value()) << started.error().message();
    emulator_ = std::move(*started);
    emulator_->AddUser("acme", "alice", "s3cret");
    emulator_->AddZone("example.com");
    env_.Set("DYN_API_URL", emulator_->BaseURL());
    env_.Set("DYN_API_CA_FILE", emulator_->CAFile());
    provider_ = dyn::Provider(env_);
    ASSERT_NO_FATAL_FAILURE(Configure());
  }

  // Runs `op`, ending every session at Dyn once its first publish has arrived there (and is held
  // by the emulator's latency); the requests before are forgotten.
  template <class Op>
  auto EndingSessionsAtThePublish(Op op) {
    emulator_->ClearRequests();
    auto running = std::async(std::launch::async, op);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Count("PUT /REST/Zone/") == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    emulator_->ExpireSessions();
    return running.get();
  }

  // How many requests since the last ClearRequests begin with `prefix` ("METHOD target").
  size_t Count(std::string_view prefix) const {
    size_t n = 0;
    for (const std::string& target : Targets()) n += target.starts_with(prefix) ? 1 : 0;
    return n;
  }

  void FailNext(Endpoint endpoint) {
    // One matching request gets the 503 and later ones are answered normally. Arm it after any
    // preparation that uses the same endpoint, or the preparation takes the fault.
    ASSERT_THAT(emulator_->AddFault({.match = {.endpoint = endpoint}, .status = 503, .times = 1}),
                IsOk());
  }
};

// Dyn's answer to the create holds the whole record, which reads as a read of it would: it is
// the read-back, and the create costs two requests.
TEST_F(RecordTest, CreateMakesAndPublishesTheRecordItsAnswerHolds) {
  auto state = Created(WWW());
  ASSERT_NE(state, nullptr);
  const std::string id = state->ID;
  EXPECT_THAT(Targets(), ElementsAre("POST /REST/ARecord/example.com/www.example.com",
                                     "PUT /REST/Zone/example.com"));
  EXPECT_EQ(emulator_->Requests()[1].body, R"({"publish":true})");
  EXPECT_THAT(Attributes(state.get()),
              ElementsAre(Pair("fqdn", "www.example.com"), Pair("id", id), Pair("name", "www"),
                          Pair("ttl", "300"), Pair("type", "A"), Pair("value", "192.0.2.1"),
                          Pair("zone", "example.com")));
  EXPECT_EQ(Stored("example.com", id).rdata, nlohmann::json({{"address", "192.0.2.1"}}));
  EXPECT_EQ(emulator_->Zone("example.com")->publish_count, 1);
  EXPECT_THAT(LogLines(),
              Contains("[DEBUG] Dyn record create configuration: dynapi.Record{ID:\"\", "
                       "Zone:\"example.com\", Name:\"www\", Value:\"192.0.2.1\", Type:\"A\", "
                       "FQDN:\"\", TTL:\"300\"}"));

  // What was created plans no change, and a read finds it as the answer gave it.
  EXPECT_EQ(Plan(state.get(), WWW()), nullptr);
  helper::schema::StateResult read = provider_->Refresh(Info(), state.get());
  ASSERT_THAT(read.Err, IsOk());
  EXPECT_EQ(Attributes(read.State.get()), Attributes(state.get()));
}

// An answer that names the record's identifier only leaves the state to a read of the record.
TEST_F(RecordTest, AnAnswerWithoutTheWholeRecordIsReadBack) {
  emulator_->SetTerseAnswers(true);
  auto state = Created(WWW());
  ASSERT_NE(state, nullptr);
  EXPECT_THAT(Targets(), ElementsAre("POST /REST/ARecord/example.com/www.example.com",
                                     "PUT /REST/Zone/example.com",
                                     "GET /REST/ARecord/example.com//" + state->ID));
  EXPECT_EQ(state->Attributes->at("value"), "192.0.2.1");

  emulator_->ClearRequests();
  helper::schema::StateResult updated = Apply(state.get(), WWW("192.0.2.2"));
  ASSERT_THAT(updated.Err, IsOk());
  EXPECT_THAT(Targets(), ElementsAre("PUT /REST/ARecord/example.com/www.example.com/" + state->ID,
                                     "PUT /REST/Zone/example.com",
                                     "GET /REST/ARecord/example.com/www.example.com/" + state->ID));
  EXPECT_EQ(updated.State->Attributes->at("value"), "192.0.2.2");
}

// Every value of every type is sent as its record data, reads back in its zone-file form, and
// plans no change against the configuration it came from. A SOA record comes with its zone: the
// zone's own is imported and then updated to the value, never created.
TEST_F(RecordTest, RecordDataOfEveryTypeReadsBackAndPlansNoChange) {
  for (const testing_vn::RecordValueCase& c : testing_vn::RecordValueCases()) {
    SCOPED_TRACE(c.type + " " + c.value);
    const bool soa = c.type == "SOA";
    const Value config = M({{"zone", S("example.com")},
                            {"name", S(soa ? "" : "t")},
                            {"type", S(c.type)},
                            {"value", S(c.value)},
                            {"ttl", S("60")}});
    helper::schema::StateResult made;
    if (soa) {
      auto imported = provider_->ImportState(Info(), "SOA/example.com/example.com");
      ASSERT_THAT(imported, IsOk());
      auto zones_own = provider_->Refresh(Info(), (*imported)[0].get()).State;
      ASSERT_NE(zones_own, nullptr);
      emulator_->ClearRequests();
      made = Apply(zones_own.get(), config);
    } else {
      made = Apply(nullptr, config);
    }
    ASSERT_THAT(made.Err, IsOk());
    ASSERT_NE(made.State, nullptr);
    EXPECT_EQ(made.State->Attributes->at("value"), c.ReadBack());
    const dyn_emulator::LoggedRequest sent = emulator_->Requests().at(0);
    EXPECT_EQ(sent.method, soa ? "PUT" : "POST");
    EXPECT_EQ(nlohmann::ordered_json::parse(sent.body).at("rdata").dump(), c.rdata);
    EXPECT_EQ(Plan(made.State.get(), config), nullptr);
    RemoveRecords("example.com");
    emulator_->ClearRequests();
  }
}

TEST_F(RecordTest, UpdateChangesTheRecordInPlace) {
  auto state = Created(WWW());
  ASSERT_NE(state, nullptr);
  const std::string id = state->ID;
  emulator_->ClearRequests();
  (void)log_.Take();

  auto diff = Plan(state.get(), WWW("192.0.2.2", "60"));
  ASSERT_NE(diff, nullptr);
  EXPECT_FALSE(diff->RequiresNew());
  helper::schema::StateResult updated = provider_->Apply(Info(), state.get(), *diff);
  ASSERT_THAT(updated.Err, IsOk());
  EXPECT_THAT(Targets(), ElementsAre("PUT /REST/ARecord/example.com/www.example.com/" + id,
                                     "PUT /REST/Zone/example.com"));
  EXPECT_EQ(emulator_->Requests()[0].body, R"({"rdata":{"address":"192.0.2.2"},"ttl":"60"})");
  EXPECT_EQ(updated.State->ID, id);
  EXPECT_EQ(updated.State->Attributes->at("value"), "192.0.2.2");
  EXPECT_EQ(updated.State->Attributes->at("ttl"), "60");
  EXPECT_EQ(Stored("example.com", id).ttl, 60);
  EXPECT_THAT(LogLines(),
              Contains("[DEBUG] Dyn record update configuration: dynapi.Record{ID:\"" + id +
                       "\", Zone:\"example.com\", Name:\"www\", Value:\"192.0.2.2\", Type:\"A\", "
                       "FQDN:\"\", TTL:\"60\"}"));
}

TEST_F(RecordTest, ZoneNameAndTypeReplaceTheRecordValueAndTtlDoNot) {
  // Made by hand: the emulator has no record 7, and none is needed, because these cases plan and
  // never apply.
  const vantor::InstanceState state{[] {
    vantor::InstanceState s;
    s.ID = "7";
    s.Attributes = vantor::Flatmap{
        {"id", "7"},   {"zone", "example.com"}, {"name", "www"}, {"fqdn", "www.example.com"},
        {"type", "A"}, {"value", "192.0.2.1"},  {"ttl", "300"}};
    return s;
  }()};
  const struct {
    const char* key;
    const char* value;
    bool replaces;
  } kCases[] = {{"zone", "example.org", true},
                {"name", "api", true},
                {"type", "AAAA", true},
                {"value", "192.0.2.9", false},
                {"ttl", "60", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    // One attribute differs from the state in each round, so the answer of RequiresNew can be put
    // down to that attribute alone.
    auto diff = Plan(&state, ConfigOf(state, {{c.key, c.value}}));
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->RequiresNew(), c.replaces);
  }
}

TEST_F(RecordTest, DeleteRemovesTheRecordAndPublishes) {
  auto state = Created(WWW());
  ASSERT_NE(state, nullptr);
  const std::string id = state->ID;
  emulator_->ClearRequests();
  (void)log_.Take();

  helper::schema::StateResult gone = Destroy(*state);
  ASSERT_THAT(gone.Err, IsOk());
  // A null state is how the provider tells the host that the instance is gone.
  EXPECT_EQ(gone.State, nullptr);
  // No lookup and no read follow the publish, since there is nothing left to find.
  EXPECT_THAT(Targets(), ElementsAre("DELETE /REST/ARecord/example.com/www.example.com/" + id,
                                     "PUT /REST/Zone/example.com"));
  EXPECT_THAT(emulator_->Records("example.com"), IsEmpty());
  EXPECT_THAT(LogLines(), Contains("[INFO] Deleting Dyn record: www.example.com, " + id));
}

TEST_F(RecordTest, RefreshReadsTheRecordAsDynHoldsIt) {
  auto state = Created(WWW());
  ASSERT_NE(state, nullptr);
  const std::string id = state->ID;
  // Changed behind the provider's back.
  dynapi::Record changed{.ID = id,
                         .Zone = "example.com",
                         .Name = "www",
                         .Value = "192.0.2.5",
                         .Type = "A",
                         .TTL = "900"};
  dynapi::ConvenientClient own = OwnClient();
  ASSERT_THAT(own.UpdateRecord(changed), IsOk());
  ASSERT_THAT(own.PublishZone("example.com"), IsOk());
  emulator_->ClearRequests();

  helper::schema::StateResult refreshed = provider_->Refresh(Info(), state.get());
  ASSERT_THAT(refreshed.Err, IsOk());
  EXPECT_THAT(Targets(), ElementsAre("GET /REST/ARecord/example.com/www.example.com/" + id));
  EXPECT_EQ(refreshed.State->Attributes->at("value"), "192.0.2.5");
  EXPECT_EQ(refreshed.State->Attributes->at("ttl"), "900");
  EXPECT_NE(Plan(refreshed.State.get(), WWW()), nullptr);
}

// Every request an operation makes, failed once with 503: the operation's message.
// (The read after a create or an update is sent only when Dyn's answer did not hold the whole
// record; the emulator is told to answer with the identifier alone for those cases.)
TEST_F(RecordTest, EveryFailedRequestEndsInItsMessage) {
  constexpr const char* k503 = "server responded with 503 Service Unavailable: {";
  enum Op { kCreate, kUpdate, kRefresh, kDelete };
  const struct {
    const char* name;
    Op op;
    Endpoint endpoint;
    std::string message;
    bool keeps_id;  // the state that comes back beside the error still has the record's ID
  } kCases[] = {
      {"create request", kCreate, Endpoint::kRecordCreate,
       std::string("Failed to create Dyn record: ") + k503, false},
      {"publish after create", kCreate, Endpoint::kPublish,
       std::string("Failed to publish Dyn zone: ") + k503, true},
      {"read after create", kCreate, Endpoint::kRecordRead,
       std::string("Couldn't find Dyn record: ") + k503, true},
      {"update request", kUpdate, Endpoint::kRecordUpdate,
       std::string("Failed to update Dyn record: ") + k503, true},
      {"publish after update", kUpdate, Endpoint::kPublish,
       std::string("Failed to publish Dyn zone: ") + k503, true},
      {"read after update", kUpdate, Endpoint::kRecordRead,
       std::string("Couldn't find Dyn record: ") + k503, true},
      {"read", kRefresh, Endpoint::kRecordRead, std::string("Couldn't find Dyn record: ") + k503,
       true},
      {"delete request", kDelete, Endpoint::kRecordDelete,
       std::string("Failed to delete Dyn record: ") + k503, true},
      {"publish after delete", kDelete, Endpoint::kPublish,
       std::string("Failed to publish Dyn zone: ") + k503, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<vantor::InstanceState> state;
    if (c.op != kCreate) {
      state = Created(WWW());
      ASSERT_NE(state, nullptr);
    }
    FailNext(c.endpoint);
    emulator_->SetTerseAnswers(c.endpoint == Endpoint::kRecordRead);
    helper::schema::StateResult result;
    switch (c.op) {
      case kCreate:
        result = Apply(nullptr, WWW());
        break;
      case kUpdate:
        result = Apply(state.get(), WWW("192.0.2.2"));
        break;
      case kRefresh:
        result = provider_->Refresh(Info(), state.get());
        break;
      case kDelete:
        result = Destroy(*state);
        break;
    }
    EXPECT_THAT(result.Err, ErrorIs(StartsWith(c.message)));
    EXPECT_EQ(result.State != nullptr && !result.State->ID.empty(), c.keeps_id);
    emulator_->ClearBehaviours();
    emulator_->SetTerseAnswers(false);
    RemoveRecords("example.com");
  }
}

// A publish that fails after the record was made: the instance keeps the record's identifier,
// so that the host replaces it rather than forgetting a record that exists at Dyn.
TEST_F(RecordTest, ACreateWhosePublishFailsKeepsTheRecordItMade) {
  FailNext(Endpoint::kPublish);
  helper::schema::StateResult created = Apply(nullptr, WWW());
  EXPECT_THAT(created.Err, ErrorIs(StartsWith("Failed to publish Dyn zone: server responded with "
                                              "503 Service Unavailable: ")));
  const auto records = emulator_->Records("example.com");
  ASSERT_EQ(records.size(), 1u);
  ASSERT_NE(created.State, nullptr);
  // The identifier must be that of the one record at Dyn, although the operation as a whole
  // failed.
  EXPECT_EQ(created.State->ID, records[0].id);
  // The full name has to be filled in as well, because the delete that follows puts it in its
  // path.
  EXPECT_EQ(created.State->Attributes->at("fqdn"), "www.example.com");

  // The host destroys the tainted instance before it creates the record anew.
  ASSERT_THAT(Destroy(*created.State).Err, IsOk());
  EXPECT_THAT(emulator_->Records("example.com"), IsEmpty());
}

// An answer that names no identifier leaves it to the listing of the name: after a create the
// newest record of the type there, after an update the record's own identifier while it is still
// listed. A failed lookup is the operation's error, and a create's record is kept all the same
// when the lookup after a failed publish finds it.
TEST_F(RecordTest, AnAnswerWithoutAnIdentifierLeavesItToTheListing) {
  const auto answerWithoutId = [&](Endpoint endpoint) {
    ASSERT_THAT(emulator_->AddFault({.match = {.endpoint = endpoint},
                                     .status = 200,
                                     .body = R"({"status":"success","data":{},"msgs":[]})",
                                     .times = 1,
                                     .carry_out = true}),
                IsOk());
  };
  ASSERT_TRUE(
      emulator_->AddRecord("example.com", "www.example.com", "A", {{"address", "192.0.2.9"}}, 300)
          .has_value());
  answerWithoutId(Endpoint::kRecordCreate);
  emulator_->ClearRequests();
  auto state = Created(WWW());
  ASSERT_NE(state, nullptr);
  auto records = emulator_->Records("example.com");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(state->ID, records[1].id);
  EXPECT_THAT(Targets(), ElementsAre("POST /REST/ARecord/example.com/www.example.com",
                                     "PUT /REST/Zone/example.com",
                                     "GET /REST/AllRecord/example.com/www.example.com",
                                     "GET /REST/ARecord/example.com//" + state->ID));

  // A newer record is listed after ours now; the update keeps ours by its own identifier.
  auto newer =
      emulator_->AddRecord("example.com", "www.example.com", "A", {{"address", "192.0.2.8"}}, 300);
  ASSERT_TRUE(newer.has_value());
  answerWithoutId(Endpoint::kRecordUpdate);
  helper::schema::StateResult updated = Apply(state.get(), WWW("192.0.2.2"));
  ASSERT_THAT(updated.Err, IsOk());
  EXPECT_EQ(updated.State->ID, state->ID);
  EXPECT_EQ(Stored("example.com", state->ID).rdata, nlohmann::json({{"address", "192.0.2.2"}}));
  EXPECT_EQ(Stored("example.com", *newer).rdata, nlohmann::json({{"address", "192.0.2.8"}}));

  answerWithoutId(Endpoint::kRecordUpdate);
  FailNext(Endpoint::kListing);
  EXPECT_THAT(Apply(updated.State.get(), WWW("192.0.2.3")).Err,
              ErrorIs(StartsWith("Failed to find Dyn record id: server responded with 503")));
  RemoveRecords("example.com");

  answerWithoutId(Endpoint::kRecordCreate);
  FailNext(Endpoint::kPublish);
  helper::schema::StateResult created = Apply(nullptr, WWW());
  EXPECT_THAT(created.Err, ErrorIs(StartsWith("Failed to publish Dyn zone: ")));
  records = emulator_->Records("example.com");
  ASSERT_EQ(records.size(), 1u);
  ASSERT_NE(created.State, nullptr);
  EXPECT_EQ(created.State->ID, records[0].id);
}

// A create whose answer was lost, or answered with a failure on Dyn's side (5xx) after Dyn made
// the record: the record is found by its data and kept, so the next apply does not make it
// twice; a record that was there before with other data is never taken for it, and a create
// the API refused (4xx) is not looked for.
TEST_F(RecordTest, ACreateWhoseAnswerIsLostFindsTheRecordItMade) {
  using dyn_emulator::FaultKind;
  const struct {
    const char* name;
    FaultKind kind;
    int status;
    bool carried_out;
    const char* already_there;  // the data of a TXT record at the name before the create
    bool found;
  } kCases[] = {
      {"reset after the work", FaultKind::kReset, 0, true, nullptr, true},
      {"answer cut short after the work", FaultKind::kCutShort, 0, true, nullptr, true},
      {"500 after the work", FaultKind::kStatus, 500, true, nullptr, true},
      {"503 after the work, beside another record", FaultKind::kStatus, 503, true, "older", true},
      {"504 before the work, beside another record", FaultKind::kStatus, 504, false, "older",
       false},
      {"refused with 400 after the work, beside another record", FaultKind::kStatus, 400, true,
       "older", false},
      {"reset after the work, beside another record", FaultKind::kReset, 0, true, "older", true},
      {"reset before the work, beside another record", FaultKind::kReset, 0, false, "older", false},
      {"refused with 400, beside the same record", FaultKind::kStatus, 400, false, "wanted", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    emulator_->AddZone("lost.example");
    std::optional<std::string> before;
    if (c.already_there != nullptr) {
      auto id = emulator_->AddRecord("lost.example", "txt.lost.example", "TXT",
                                     {{"txtdata", c.already_there}}, 300);
      ASSERT_TRUE(id.has_value());
      before = *id;
    }
    ASSERT_THAT(emulator_->AddFault({.match = {.endpoint = Endpoint::kRecordCreate},
                                     .status = c.status == 0 ? 500 : c.status,
                                     .times = 1,
                                     .kind = c.kind,
                                     .carry_out = c.carried_out}),
                IsOk());
    emulator_->ClearRequests();
    helper::schema::StateResult created = Apply(nullptr, M({{"zone", S("lost.example")},
                                                            {"name", S("txt")},
                                                            {"type", S("TXT")},
                                                            {"value", S("wanted")},
                                                            {"ttl", S("300")}}));

    const auto records = emulator_->Records("lost.example");
    if (c.found) {
      ASSERT_THAT(created.Err, IsOk());
      ASSERT_EQ(records.size(), before ? 2u : 1u);
      EXPECT_EQ(created.State->ID, records.back().id);
      EXPECT_EQ(created.State->Attributes->at("value"), "wanted");
      const std::string id = records.back().id;
      EXPECT_THAT(Targets(), ElementsAre("POST /REST/TXTRecord/lost.example/txt.lost.example",
                                         "GET /REST/AllRecord/lost.example/txt.lost.example",
                                         "GET /REST/TXTRecord/lost.example/txt.lost.example/" + id,
                                         "PUT /REST/Zone/lost.example",
                                         "GET /REST/TXTRecord/lost.example//" + id));
      EXPECT_THAT(LogLines(),
                  Contains((c.kind == FaultKind::kStatus
                                ? "[WARN] Dyn answered the record create with an error, but the "
                                  "record was made: "
                                : "[WARN] The answer to the Dyn record create was lost, but the "
                                  "record was made: ") +
                           id));
    } else {
      EXPECT_THAT(created.Err, ErrorIs(StartsWith("Failed to create Dyn record: ")));
      EXPECT_TRUE(created.State == nullptr || created.State->ID.empty());
      // A refusal carried out anyway is the API's fault; it is never taken for the record.
      ASSERT_EQ(records.size(), c.carried_out ? 2u : 1u);
      EXPECT_EQ(records[0].id, *before);
      if (c.kind == FaultKind::kStatus && c.status < 500) {
        EXPECT_THAT(Targets(), ElementsAre("POST /REST/TXTRecord/lost.example/txt.lost.example"));
      }
    }
    emulator_->ClearBehaviours();
    RemoveRecords("lost.example");
  }
}

// A create or update that Dyn carried out but whose answer was a 5xx or was cut short is found by
// the record's data, which Dyn reads back in one form: a value written in another form of the
// same data is still found, so the apply goes on and the next one neither makes the record a
// second time nor plans a change. In both changeset models.
TEST_F(RecordTest, AChangeDynMayHaveMadeIsFoundWhateverFormItsValueWasWrittenIn) {
  using dyn_emulator::FaultKind;
  const struct {
    const char* type;
    const char* value;    // not in the form Dyn reads it back in
    const char* updated;  // neither
  } kValues[] = {
      {"SSHFP", "1 1 ABCDEF01 23456789", "1 1 ABCDEF01 2345678A"},
      {"LOC", "42 21 54 N 71 6 18 W -24m 30m", "42 21 54 N 71 6 18 W -25m 30m"},
      {"CAA", "0 issue ca.example.net", "0 issue ca2.example.net"},
      {"SRV", "010 60 5060 sip.example.com.", "010 60 5061 sip.example.com."},
  };
  const struct {
    const char* name;
    FaultKind kind;
  } kFaults[] = {{"503 after the work", FaultKind::kStatus},
                 {"answer cut short after the work", FaultKind::kCutShort}};
  for (const bool per_session : {true, false}) {
    dyn_emulator::Options options;
    options.session_changesets = per_session;
    ASSERT_NO_FATAL_FAILURE(Restart(options));
    for (const auto& v : kValues) {
      for (const auto& f : kFaults) {
        SCOPED_TRACE(base::Sprintf("%s %s, %s, changesets per %s", v.type, v.value, f.name,
                                   per_session ? "session" : "zone"));
        const auto failOnce = [&](Endpoint endpoint) {
          ASSERT_THAT(emulator_->AddFault({.match = {.endpoint = endpoint},
                                           .status = 503,
                                           .times = 1,
                                           .kind = f.kind,
                                           .carry_out = true}),
                      IsOk());
        };
        const auto config = [&](const char* value) {
          return M({{"zone", S("example.com")},
                    {"name", S("t")},
                    {"type", S(v.type)},
                    {"value", S(value)},
                    {"ttl", S("300")}});
        };

        // A failed assertion ends this case only.
        [&] {
          failOnce(Endpoint::kRecordCreate);
          helper::schema::StateResult created = Apply(nullptr, config(v.value));
          ASSERT_THAT(created.Err, IsOk());
          ASSERT_NE(created.State, nullptr);
          ASSERT_THAT(emulator_->Records("example.com"), SizeIs(1));
          EXPECT_EQ(created.State->ID, emulator_->Records("example.com")[0].id);
          EXPECT_EQ(Plan(created.State.get(), config(v.value)), nullptr);

          failOnce(Endpoint::kRecordUpdate);
          helper::schema::StateResult updated = Apply(created.State.get(), config(v.updated));
          ASSERT_THAT(updated.Err, IsOk());
          ASSERT_NE(updated.State, nullptr);
          ASSERT_THAT(emulator_->Records("example.com"), SizeIs(1));
          EXPECT_EQ(updated.State->ID, emulator_->Records("example.com")[0].id);
          EXPECT_EQ(Plan(updated.State.get(), config(v.updated)), nullptr);
          EXPECT_NE(Plan(updated.State.get(), config(v.value)), nullptr);
        }();
        emulator_->ClearBehaviours();
        RemoveRecords("example.com");
      }
    }
  }
}

// Dyn makes a zone's SOA record with the zone and refuses to create one: a plan that would is an
// error and sends nothing; the imported SOA plans and applies its update (see
// RecordDataOfEveryTypeReadsBackAndPlansNoChange).
TEST_F(RecordTest, ASOARecordIsNotPlannedForCreation) {
  const Value soa = M({{"zone", S("example.com")},
                       {"type", S("SOA")},
                       {"value", S("hostmaster.example.com.")},
                       {"ttl", S("3600")}});
  EXPECT_THAT(provider_->Diff(Info(), nullptr, Config(soa)),
              ErrorIs("type: \"SOA\": a SOA record comes with its zone and cannot be created; "
                      "import the zone's own (SOA/{zone}/{zone}) to change it"));
  EXPECT_THAT(Targets(), IsEmpty());

  auto imported = provider_->ImportState(Info(), "SOA/example.com/example.com");
  ASSERT_THAT(imported, IsOk());
  auto state = provider_->Refresh(Info(), (*imported)[0].get()).State;
  ASSERT_NE(state, nullptr);
  EXPECT_NE(Plan(state.get(), ConfigOf(*state, {{"ttl", "60"}})), nullptr);
}

// A destroy whose delete went through but whose publish failed leaves the record live; the next
// refresh publishes the zone whose publish failed, and again when it finds the record gone from
// the session's view, before it drops the instance, so the deletion goes live. A publish that
// fails again keeps the instance.
TEST_F(RecordTest, ADestroyWhosePublishFailedIsFinishedByTheNextRefresh) {
  auto state = Created(WWW());
  ASSERT_NE(state, nullptr);
  FailNext(Endpoint::kPublish);
  helper::schema::StateResult destroyed = Destroy(*state);
  EXPECT_THAT(destroyed.Err, ErrorIs(StartsWith("Failed to publish Dyn zone: ")));
  ASSERT_NE(destroyed.State, nullptr);
  EXPECT_THAT(emulator_->Records("example.com"), IsEmpty());
  EXPECT_THAT(emulator_->PublishedRecords("example.com"), SizeIs(1));

  FailNext(Endpoint::kPublish);
  helper::schema::StateResult kept = provider_->Refresh(Info(), destroyed.State.get());
  EXPECT_THAT(kept.Err,
              ErrorIs(StartsWith("Couldn't find Dyn record: Failed to publish Dyn zone")));
  EXPECT_THAT(emulator_->PublishedRecords("example.com"), SizeIs(1));

  emulator_->ClearRequests();
  helper::schema::StateResult refreshed = provider_->Refresh(Info(), destroyed.State.get());
  ASSERT_THAT(refreshed.Err, IsOk());
  EXPECT_EQ(refreshed.State, nullptr);
  EXPECT_THAT(Targets(), ElementsAre("PUT /REST/Zone/example.com",
                                     "GET /REST/ARecord/example.com/www.example.com/" + state->ID,
                                     "GET /REST/AllRecord/example.com/www.example.com",
                                     "PUT /REST/Zone/example.com"));
  EXPECT_THAT(emulator_->PublishedRecords("example.com"), IsEmpty());
}

// Dyn ends every session while a change waits for its publish (the publish is held at Dyn, and
// the test ends the sessions then). In the API's own model of a changeset per session that drops
// the change: the publish meets the ended session and goes in a new one, the change is found
// missing, and it is sent and published once more. With one changeset per zone the change stays,
// the publish in the new session makes it live, and nothing is sent twice.
TEST_F(RecordTest, AChangeThatDynDroppedWithItsSessionIsSentAgain) {
  for (const bool per_session : {true, false}) {
    SCOPED_TRACE(per_session ? "a changeset per session" : "a changeset per zone");
    dyn_emulator::Options options;
    options.session_changesets = per_session;
    ASSERT_NO_FATAL_FAILURE(Restart(options));
    ASSERT_THAT(
        emulator_->SetLatency(std::chrono::milliseconds(300), {.endpoint = Endpoint::kPublish}),
        IsOk());
    const size_t sent = per_session ? 2 : 1;

    helper::schema::StateResult created =
        EndingSessionsAtThePublish([&] { return Apply(nullptr, WWW()); });
    ASSERT_THAT(created.Err, IsOk());
    ASSERT_NE(created.State, nullptr);
    EXPECT_EQ(Count("POST /REST/ARecord/"), sent);
    EXPECT_THAT(emulator_->PublishedRecords("example.com"), SizeIs(1));
    EXPECT_EQ(Stored("example.com", created.State->ID).rdata["address"], "192.0.2.1");

    helper::schema::StateResult updated = EndingSessionsAtThePublish([&] {
      return Apply(created.State.get(), ConfigOf(*created.State, {{"value", "192.0.2.2"}}));
    });
    ASSERT_THAT(updated.Err, IsOk());
    ASSERT_NE(updated.State, nullptr);
    EXPECT_EQ(Count("PUT /REST/ARecord/"), sent);
    EXPECT_EQ(emulator_->PublishedRecords("example.com"), emulator_->Records("example.com"));
    EXPECT_EQ(Stored("example.com", updated.State->ID).rdata["address"], "192.0.2.2");

    helper::schema::StateResult destroyed =
        EndingSessionsAtThePublish([&] { return Destroy(*updated.State); });
    ASSERT_THAT(destroyed.Err, IsOk());
    EXPECT_EQ(Count("DELETE /REST/ARecord/"), sent);
    EXPECT_THAT(emulator_->PublishedRecords("example.com"), IsEmpty());
  }
  EXPECT_THAT(LogLines(), Contains("[WARN] Dyn ended the session before the record create was "
                                   "published, which dropped it; sending it again"));
}

TEST_F(RecordTest, AnApexRecordPlansNoChangeAndUpdatesAtTheZone) {
  // Leaves the name out, which means the zone itself.
  const Value apex = M(
      {{"zone", S("example.com")}, {"type", S("A")}, {"value", S("192.0.2.1")}, {"ttl", S("300")}});
  auto state = Created(apex);
  ASSERT_NE(state, nullptr);
  // Read back, the name is the zone's own name although the configuration has none. The plan that
  // follows must treat the two as equal, or an apex record would show a change for ever.
  EXPECT_EQ(state->Attributes->at("name"), "example.com");
  EXPECT_EQ(state->Attributes->at("fqdn"), "example.com");
  EXPECT_EQ(Plan(state.get(), apex), nullptr);

  // The name as read back, and an apex state whose name was never filled in.
  vantor::InstanceState unnamed = *state;
  (*unnamed.Attributes)["name"] = "";
  for (const vantor::InstanceState* s : {state.get(), &unnamed}) {
    SCOPED_TRACE(s->Attributes->at("name"));
    emulator_->ClearRequests();
    helper::schema::StateResult updated = Apply(s, M({{"zone", S("example.com")},
                                                      {"type", S("A")},
                                                      {"value", S("192.0.2.8")},
                                                      {"ttl", S("300")}}));
    ASSERT_THAT(updated.Err, IsOk());
    // Both forms of the name must lead to the zone as full name. Joining name and zone blindly
    // would give example.com.example.com for the first state and a leading dot for the second.
    EXPECT_EQ(Targets().front(), "PUT /REST/ARecord/example.com/example.com/" + state->ID);
    EXPECT_EQ(updated.State->Attributes->at("value"), "192.0.2.8");
    EXPECT_EQ(Stored("example.com", state->ID).rdata, nlohmann::json({{"address", "192.0.2.8"}}));
  }
}

TEST_F(RecordTest, DifferencesOfFormArePlannedAsNoChange) {
  const struct {
    const char* name;
    const char* type;
    const char* record_name;  // in the state; the configuration leaves it empty when "example.com"
    const char* stored;
    const char* configured;
    bool change;
  } kCases[] = {
      {"apex name", "A", "example.com", "192.0.2.1", "192.0.2.1", false},
      {"CNAME without its dot", "CNAME", "c", "t.example.net.", "t.example.net", false},
      {"CNAME with its dot", "CNAME", "c", "t.example.net", "t.example.net.", false},
      {"NS without its dot", "NS", "n", "ns1.example.net.", "ns1.example.net", false},
      {"MX without its dot", "MX", "m", "10 mail.example.net.", "10 mail.example.net", false},
      {"MX with its dot", "MX", "m", "10 mail.example.net", "10 mail.example.net.", false},
      {"A with a dot", "A", "a", "192.0.2.1", "192.0.2.1.", true},
      {"another CNAME", "CNAME", "c", "t.example.net.", "u.example.net", true},
      {"TXT with a dot", "TXT", "t", "text", "text.", true},
      {"ALIAS with a dot", "ALIAS", "a", "lb.example.net", "lb.example.net.", true},
      {"SRV target without its dot", "SRV", "s", "1 2 3 sip.example.com.", "1 2 3 sip.example.com",
       false},
      {"SRV target with its dot", "SRV", "s", "1 2 3 sip.example.com", "1 2 3 sip.example.com.",
       false},
      {"SRV with a leading zero", "SRV", "s", "1 2 3 sip", "01 2 3 sip", false},
      {"another SRV port", "SRV", "s", "1 2 3 sip", "1 2 4 sip", true},
      {"PTR without its dot", "PTR", "p", "www.example.com.", "www.example.com", false},
      {"DNAME with its dot", "DNAME", "d", "new.example.net", "new.example.net.", false},
      {"KX exchanger without its dot", "KX", "k", "10 kx.example.com.", "10 kx.example.com", false},
      {"PX names with their dots", "PX", "p", "10 a.example b.example", "10 a.example. b.example.",
       false},
      {"NAPTR replacement without its dot", "NAPTR", "n", R"(1 1 "u" "E2U+sip" "" sip.example.)",
       R"(1 1 "u" "E2U+sip" "" sip.example)", false},
      {"RP names without their dots", "RP", "r", "a.example. t.example.", "a.example t.example",
       false},
      {"CAA value unquoted", "CAA", "c", R"(0 issue "ca.example.net")", "0 issue ca.example.net",
       false},
      {"CAA value with a dot", "CAA", "c", R"(0 issue "ca.example.net")",
       R"(0 issue "ca.example.net.")", true},
      {"SSHFP fingerprint in upper case", "SSHFP", "s", "1 1 abcdef", "1 1 ABCDEF", true},
      {"DNSKEY key in another case", "DNSKEY", "k", "257 3 8 AwEA", "257 3 8 aWEA", true},
      {"DNSKEY key split by a blank", "DNSKEY", "k", "257 3 8 AwEAAQAB", "257 3 8 AwEA AQAB",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    vantor::InstanceState state;
    state.ID = "7";
    state.Attributes = vantor::Flatmap{
        {"id", "7"},      {"zone", "example.com"}, {"name", c.record_name}, {"fqdn", "x"},
        {"type", c.type}, {"value", c.stored},     {"ttl", "300"}};
    const std::string configured_name =
        std::string_view(c.record_name) == "example.com" ? "" : c.record_name;
    auto diff = Plan(&state, M({{"zone", S("example.com")},
                                {"name", S(configured_name)},
                                {"type", S(c.type)},
                                {"value", S(c.configured)},
                                {"ttl", S("300")}}));
    EXPECT_EQ(diff != nullptr, c.change);
  }
}

// Round-robin A records, several MX or TXT records at one name, two or three of them: each
// instance keeps its own record through create, update (also when the update moves the record
// to a new identifier), read, import, replacement and delete, and a change of one never reaches
// another, with a changeset per session or per zone.
TEST_F(RecordTest, SeveralRecordsOfATypeAtOneNameKeepTheirOwnIdentifiers) {
  const struct {
    const char* type;
    const char* values[3];
    const char* updated;
  } kTypes[] = {
      {"A", {"192.0.2.1", "192.0.2.2", "192.0.2.3"}, "192.0.2.9"},
      {"MX", {"10 a.example.net", "20 b.example.net", "30 c.example.net"}, "5 z.example.net"},
      {"TXT", {"one", "two", "three"}, "nine"},
  };
  const auto config = [](const char* type, const std::string& name, const std::string& value) {
    return M({{"zone", S("example.com")},
              {"name", S(name)},
              {"type", S(type)},
              {"value", S(value)},
              {"ttl", S("300")}});
  };
  for (const bool per_session : {true, false}) {
    dyn_emulator::Options options;
    options.session_changesets = per_session;
    ASSERT_NO_FATAL_FAILURE(Restart(options));
    for (const bool new_ids : {false, true}) {
      emulator_->SetNewIdsOnUpdate(new_ids);
      for (const size_t count : {size_t{2}, size_t{3}}) {
        for (const auto& t : kTypes) {
          SCOPED_TRACE(base::Sprintf("%d %s records, changesets per %s%s", count, t.type,
                                     per_session ? "session" : "zone",
                                     new_ids ? ", updates move records" : ""));
          std::vector<std::unique_ptr<vantor::InstanceState>> states;
          std::vector<std::string> values;
          for (size_t i = 0; i < count; ++i) {
            states.push_back(Created(config(t.type, "rr", t.values[i])));
            ASSERT_NE(states.back(), nullptr);
            values.emplace_back(t.values[i]);
          }
          // Every instance reads back its own record, as Dyn holds it and publishes it.
          const auto expectOwnRecords = [&] {
            std::set<std::string> ids;
            for (size_t i = 0; i < states.size(); ++i) {
              SCOPED_TRACE(values[i]);
              ids.insert(states[i]->ID);
              EXPECT_EQ(states[i]->Attributes->at("value"), values[i]);
              helper::schema::StateResult read = provider_->Refresh(Info(), states[i].get());
              ASSERT_THAT(read.Err, IsOk());
              ASSERT_NE(read.State, nullptr);
              EXPECT_EQ(read.State->ID, states[i]->ID);
              EXPECT_EQ(read.State->Attributes->at("value"), values[i]);
              auto imported = provider_->ImportState(
                  Info(), std::string(t.type) + "/example.com/rr.example.com/" + states[i]->ID);
              ASSERT_THAT(imported, IsOk());
              EXPECT_EQ((*imported)[0]->Attributes->at("value"), values[i]);
            }
            EXPECT_EQ(ids.size(), states.size());
            const auto atName = [](const std::vector<dyn_emulator::StoredRecord>& records) {
              return std::count_if(records.begin(), records.end(),
                                   [](const auto& r) { return r.fqdn == "rr.example.com"; });
            };
            const auto size = static_cast<std::ptrdiff_t>(states.size());
            EXPECT_EQ(atName(emulator_->Records("example.com")), size);
            EXPECT_EQ(atName(emulator_->PublishedRecords("example.com")), size);
          };
          ASSERT_NO_FATAL_FAILURE(expectOwnRecords());

          // All but the last updated: none takes over the last record at the name.
          for (size_t i = 0; i + 1 < count; ++i) {
            helper::schema::StateResult updated =
                Apply(states[i].get(), config(t.type, "rr", t.updated + std::to_string(i)));
            ASSERT_THAT(updated.Err, IsOk());
            EXPECT_EQ(updated.State->ID != states[i]->ID, new_ids);
            states[i] = std::move(updated.State);
            values[i] = t.updated + std::to_string(i);
          }
          ASSERT_NO_FATAL_FAILURE(expectOwnRecords());

          // Importing by name alone cannot tell them apart.
          EXPECT_THAT(
              provider_->ImportState(Info(), std::string(t.type) + "/example.com/rr.example.com"),
              ErrorIs(StartsWith(base::Sprintf("Found %d Dyn records of type %s at rr.example.com "
                                               "(ids ",
                                               count, t.type))));

          // The second one replaced by a record at another name (destroyed first, as a host
          // does), any third one destroyed.
          ASSERT_THAT(Destroy(*states[1]).Err, IsOk());
          auto moved = Created(config(t.type, "other", values[1]));
          ASSERT_NE(moved, nullptr);
          for (size_t i = 2; i < count; ++i) ASSERT_THAT(Destroy(*states[i]).Err, IsOk());
          states.resize(1);
          values.resize(1);
          ASSERT_NO_FATAL_FAILURE(expectOwnRecords());
          ASSERT_THAT(Destroy(*states[0]).Err, IsOk());
          ASSERT_THAT(Destroy(*moved).Err, IsOk());
          EXPECT_THAT(emulator_->Records("example.com"), IsEmpty());
          EXPECT_THAT(emulator_->PublishedRecords("example.com"), IsEmpty());
        }
      }
    }
  }
}

TEST_F(RecordTest, ImportTakesTypeZoneFqdnAndAnOptionalIdentifier) {
  auto id =
      emulator_->AddRecord("example.com", "www.example.com", "A", {{"address", "192.0.2.1"}}, 300);
  ASSERT_TRUE(id.has_value());
  emulator_->ClearRequests();

  auto three = provider_->ImportState(Info(), "A/example.com/www.example.com");
  ASSERT_THAT(three, IsOk());
  ASSERT_EQ(three->size(), 1u);
  EXPECT_THAT(Targets(), ElementsAre("GET /REST/AllRecord/example.com/www.example.com"));
  EXPECT_EQ((*three)[0]->ID, *id);
  EXPECT_THAT(Attributes((*three)[0].get()),
              ElementsAre(Pair("fqdn", "www.example.com"), Pair("id", *id), Pair("name", ""),
                          Pair("ttl", ""), Pair("type", "A"), Pair("value", ""),
                          Pair("zone", "example.com")));
  // The host's read after the import fills in the rest.
  helper::schema::StateResult read = provider_->Refresh(Info(), (*three)[0].get());
  ASSERT_THAT(read.Err, IsOk());
  EXPECT_EQ(read.State->Attributes->at("name"), "www");
  EXPECT_EQ(read.State->Attributes->at("value"), "192.0.2.1");
  EXPECT_EQ(read.State->Attributes->at("ttl"), "300");

  emulator_->ClearRequests();
  auto four = provider_->ImportState(Info(), "A/example.com/www.example.com/" + *id);
  ASSERT_THAT(four, IsOk());
  ASSERT_EQ(four->size(), 1u);
  EXPECT_THAT(Targets(), ElementsAre("GET /REST/ARecord/example.com/www.example.com/" + *id));
  EXPECT_THAT(Attributes((*four)[0].get()),
              ElementsAre(Pair("fqdn", "www.example.com"), Pair("id", *id), Pair("name", "www"),
                          Pair("ttl", "300"), Pair("type", "A"), Pair("value", "192.0.2.1"),
                          Pair("zone", "example.com")));

  emulator_->ClearRequests();
  for (const char* bad : {"A/example.com", "A/example.com/www.example.com/1/2", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(provider_->ImportState(Info(), bad),
                ErrorIs("invalid id provided, expected format: {type}/{zone}/{fqdn}[/{id}]"));
  }
  EXPECT_THAT(Targets(), IsEmpty());

  // A type Dyn does not serve, or spells otherwise, gets the plan's message for it.
  for (const auto& [bad, type] : {std::pair{"a/example.com/lc.example.com", "a"},
                                  std::pair{"a/example.com/www.example.com/149", "a"},
                                  std::pair{"MXX/example.com/www.example.com", "MXX"}}) {
    SCOPED_TRACE(bad);
    const auto planned = internal::checkRecordType(S(type), "type");
    ASSERT_THAT(planned.Errors, SizeIs(1));
    EXPECT_THAT(provider_->ImportState(Info(), bad), ErrorIs(planned.Errors[0].message()));
  }
  EXPECT_THAT(internal::checkRecordType(S("a"), "type").Errors[0].message(),
              StartsWith(R"(type: "a" is not a record type that Dyn serves; did you mean "A"?)"));
  EXPECT_THAT(Targets(), IsEmpty());

  EXPECT_THAT(provider_->ImportState(Info(), "A/example.com/none.example.com"),
              ErrorIs("Failed to find Dyn record id!"));
  FailNext(Endpoint::kRecordRead);
  EXPECT_THAT(provider_->ImportState(Info(), "A/example.com/www.example.com/" + *id),
              ErrorIs(StartsWith("server responded with 503 Service Unavailable: {")));
}

// The resource lock: two creates started together, in different zones, each send their create
// and publish requests without the other's in between.
TEST_F(RecordTest, ConcurrentCreatesNeverInterleaveTheirRequests) {
  // Slow answers leave room for the other create to slip in, were the lock missing.
  ASSERT_THAT(emulator_->SetLatency(std::chrono::milliseconds(20)), IsOk());
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    emulator_->ClearRequests();
    std::barrier start(2);
    helper::schema::StateResult results[2];
    auto create = [&](int i, const char* zone) {
      start.arrive_and_wait();
      results[i] = Apply(nullptr, M({{"zone", S(zone)},
                                     {"name", S("r" + std::to_string(round))},
                                     {"type", S("A")},
                                     {"value", S("192.0.2.1")}}));
    };
    std::thread a(create, 0, "example.com");
    std::thread b(create, 1, "example.org");
    a.join();
    b.join();
    ASSERT_THAT(results[0].Err, IsOk());
    ASSERT_THAT(results[1].Err, IsOk());

    const std::vector<std::string> targets = Targets();
    ASSERT_EQ(targets.size(), 4u) << "each a create and a publish";
    for (const char* zone : {"example.com", "example.org"}) {
      SCOPED_TRACE(zone);
      const std::string fqdn = "r" + std::to_string(round) + "." + zone;
      auto at = [&](const std::string& target) {
        return std::find(targets.begin(), targets.end(), target) - targets.begin();
      };
      const auto post = at(std::string("POST /REST/ARecord/") + zone + "/" + fqdn);
      EXPECT_EQ(at(std::string("PUT /REST/Zone/") + zone), post + 1);
    }
  }
}

}  // namespace
}  // namespace dyn::test
