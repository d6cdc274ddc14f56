// Faults at Dyn through the real plug-in. For each endpoint the provider calls and each way it can
// fail there, the call that uses it runs once with the fault: it ends in an error with the step's
// message and a state that tells the truth, or it recovers. A host's next run, without the fault,
// then converges: the zone holds exactly the configured record, once, and the state names it.
//
// Each group (one operation, one endpoint) shares a plug-in and an emulator; its faults run one
// after the other, each on a record of its own, and each case leaves the zone empty again. Every
// group runs against both of the emulator's changeset models: one per session, as the API has,
// and one per zone.
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/dyn_fixture.h"

namespace dyn_emulator {
// Records in failure messages: "id fqdn rdata".
void PrintTo(const StoredRecord& record, std::ostream* out) {
  *out << record.id << " " << record.fqdn << " " << record.rdata.dump();
}
}  // namespace dyn_emulator

namespace e2e {
namespace {

using dyn_emulator::Endpoint;
using dyn_emulator::FaultBehaviour;
using dyn_emulator::FaultKind;
using dyn_emulator::JobBehaviour;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;
using values::DataValue;

enum class Operation { kConfigure, kCreate, kUpdate, kReplace, kDestroy, kRefresh, kImport };

// k429 is answered once and waited out; k429Throughout outlasts the wait the plug-in is given.
// kDone500 is a 500 answered after Dyn carried the request out.
enum class Fault {
  k500,
  k503,
  k429,
  k429Throughout,
  kJobFails,
  kDone500,
  kCutShort,
  kReset,
  kStall
};

// What the host holds for the record after the faulted call, and what Dyn holds then.
enum class After {
  // No instance, and no record of the configuration at Dyn (an import: the record made outside
  // is there as it was).
  kNothing,
  // The instance as it was, and Dyn's record as it says.
  kPrior,
  // The instance as it was; Dyn deleted the record, but its deletion may not be published.
  kPriorDeleted,
  // An instance naming Dyn's one record, with the configured value.
  kConfigured,
};

struct Outcome {
  // The message of the failed step that the error starts with, followed by the fault's own text;
  // nullopt: the call succeeds.
  std::optional<std::string_view> step;
  After after;
};

struct Group {
  std::string_view name;
  Operation operation;
  // kJob: the record create is a job, and its first poll is spoilt.
  Endpoint endpoint;
  // A 500 or 503, a 429 past the wait, or a job that fails: the request was not carried out.
  Outcome refused;
  // A body cut short or a stall past the time limit, each after Dyn carried the request out.
  Outcome lost;
  // A connection reset after Dyn carried the request out. The transport sends an idempotent
  // request again on a new connection; a POST it does not.
  Outcome reset;
  // A 500 after Dyn carried the request out. A create, an update and a delete look for what they
  // did; a job's poll is polled again.
  Outcome done;
};

constexpr std::string_view kCreateStep = "Failed to create Dyn record: ";
constexpr std::string_view kUpdateStep = "Failed to update Dyn record: ";
constexpr std::string_view kDeleteStep = "Failed to delete Dyn record: ";
constexpr std::string_view kPublishStep = "Failed to publish Dyn zone: ";
constexpr std::string_view kLookupStep = "Failed to find Dyn record id: ";
constexpr std::string_view kReadStep = "Couldn't find Dyn record: ";
constexpr Outcome kMade = {std::nullopt, After::kConfigured};

const Group kGroups[] = {
    {"configure_session",
     Operation::kConfigure,
     Endpoint::kSession,
     {"Error setting up Dyn client: ", After::kNothing},
     {"Error setting up Dyn client: ", After::kNothing},
     {"Error setting up Dyn client: ", After::kNothing},
     {"Error setting up Dyn client: ", After::kNothing}},
    // A create whose answer was lost finds the record it made.
    {"create_record_create",
     Operation::kCreate,
     Endpoint::kRecordCreate,
     {kCreateStep, After::kNothing},
     kMade,
     kMade,
     kMade},
    {"create_job",
     Operation::kCreate,
     Endpoint::kJob,
     {kCreateStep, After::kNothing},
     kMade,
     kMade,
     kMade},
    // A create that made the record but failed after keeps it, tainted.
    {"create_publish",
     Operation::kCreate,
     Endpoint::kPublish,
     {kPublishStep, After::kConfigured},
     {kPublishStep, After::kConfigured},
     kMade,
     {kPublishStep, After::kConfigured}},
    {"create_record_read",
     Operation::kCreate,
     Endpoint::kRecordRead,
     {kReadStep, After::kConfigured},
     {kReadStep, After::kConfigured},
     kMade,
     {kReadStep, After::kConfigured}},
    // An update whose answer was lost, or that Dyn answered with a failure of its own after it
    // carried it out, finds the record changed.
    {"update_record_update",
     Operation::kUpdate,
     Endpoint::kRecordUpdate,
     {kUpdateStep, After::kPrior},
     kMade,
     kMade,
     kMade},
    {"update_publish",
     Operation::kUpdate,
     Endpoint::kPublish,
     {kPublishStep, After::kConfigured},
     {kPublishStep, After::kConfigured},
     kMade,
     {kPublishStep, After::kConfigured}},
    {"update_record_read",
     Operation::kUpdate,
     Endpoint::kRecordRead,
     {kReadStep, After::kConfigured},
     {kReadStep, After::kConfigured},
     kMade,
     {kReadStep, After::kConfigured}},
    // A delete whose answer was lost, or that meets a record already gone, succeeds.
    {"replace_record_delete",
     Operation::kReplace,
     Endpoint::kRecordDelete,
     {kDeleteStep, After::kPrior},
     kMade,
     kMade,
     kMade},
    {"replace_publish",
     Operation::kReplace,
     Endpoint::kPublish,
     {kPublishStep, After::kPriorDeleted},
     {kPublishStep, After::kPriorDeleted},
     kMade,
     {kPublishStep, After::kPriorDeleted}},
    {"replace_record_create",
     Operation::kReplace,
     Endpoint::kRecordCreate,
     {kCreateStep, After::kNothing},
     kMade,
     kMade,
     kMade},
    {"destroy_record_delete",
     Operation::kDestroy,
     Endpoint::kRecordDelete,
     {kDeleteStep, After::kPrior},
     {std::nullopt, After::kNothing},
     {std::nullopt, After::kNothing},
     {std::nullopt, After::kNothing}},
    {"destroy_publish",
     Operation::kDestroy,
     Endpoint::kPublish,
     {kPublishStep, After::kPriorDeleted},
     {kPublishStep, After::kPriorDeleted},
     {std::nullopt, After::kNothing},
     {kPublishStep, After::kPriorDeleted}},
    {"refresh_record_read",
     Operation::kRefresh,
     Endpoint::kRecordRead,
     {kReadStep, After::kPrior},
     {kReadStep, After::kPrior},
     {std::nullopt, After::kPrior},
     {kReadStep, After::kPrior}},
    // An import's lookups fail with the lookup's own message.
    {"import_listing",
     Operation::kImport,
     Endpoint::kListing,
     {kLookupStep, After::kNothing},
     {kLookupStep, After::kNothing},
     kMade,
     {kLookupStep, After::kNothing}},
    {"import_record_read",
     Operation::kImport,
     Endpoint::kRecordRead,
     {"", After::kNothing},
     {"", After::kNothing},
     kMade,
     {"", After::kNothing}},
};

void PrintTo(const std::tuple<Group, bool>& c, std::ostream* out) {
  *out << std::get<0>(c).name << (std::get<1>(c) ? " (a changeset per session)" : " (per zone)");
}

constexpr std::string_view kJobFailure = "emulator: the job failed as asked";

bool refused(Fault fault) {
  return fault == Fault::k500 || fault == Fault::k503 || fault == Fault::k429Throughout ||
         fault == Fault::kJobFails;
}

// What a call ends in when its fault is waited out: what it ends in without one.
Outcome succeeded(Operation operation) {
  switch (operation) {
    case Operation::kConfigure:
    case Operation::kDestroy:
      return {std::nullopt, After::kNothing};
    case Operation::kRefresh:
      return {std::nullopt, After::kPrior};
    default:
      return kMade;
  }
}

// What the call with `fault` at the group's endpoint ends in.
Outcome expectedOf(const Group& group, Fault fault) {
  // A poll that Dyn fails is polled again, and a 429 waited out.
  const bool polled_again =
      group.endpoint == Endpoint::kJob && (fault == Fault::k500 || fault == Fault::k503);
  if (fault == Fault::k429 || polled_again) return succeeded(group.operation);
  if (fault == Fault::kDone500) return group.done;
  if (refused(fault)) return group.refused;
  return fault == Fault::kReset ? group.reset : group.lost;
}

// The faults of a group: a login and a job poll are never jobs themselves.
std::vector<Fault> faultsOf(const Group& group) {
  std::vector<Fault> faults = {Fault::k500,           Fault::k503,     Fault::k429,
                               Fault::k429Throughout, Fault::kDone500, Fault::kCutShort,
                               Fault::kReset,         Fault::kStall};
  if (group.endpoint != Endpoint::kSession && group.endpoint != Endpoint::kJob) {
    faults.push_back(Fault::kJobFails);
  }
  return faults;
}

std::string_view faultName(Fault fault) {
  switch (fault) {
    case Fault::k500:
      return "500";
    case Fault::k503:
      return "503";
    case Fault::k429:
      return "429";
    case Fault::k429Throughout:
      return "429 past the wait";
    case Fault::kJobFails:
      return "a job that fails";
    case Fault::kDone500:
      return "a 500 after the work";
    case Fault::kCutShort:
      return "a body cut short";
    case Fault::kReset:
      return "a connection reset";
    case Fault::kStall:
      return "a stall";
  }
  return "";
}

// The fault's own text in the error. A job poll answered with a failure status reads as the
// job's failure, whose messages quote the emulator's.
std::string faultText(Fault fault, Endpoint endpoint) {
  const bool poll = endpoint == Endpoint::kJob;
  switch (fault) {
    case Fault::k500:
      return poll ? "answering 500 as asked" : "server responded with 500";
    case Fault::k503:
      return poll ? "answering 503 as asked" : "server responded with 503";
    case Fault::k429:
      return "";
    case Fault::k429Throughout:
      return "too many requests: Dyn still answered 429 after 2 s of waiting";
    case Fault::kJobFails:
      return std::string(kJobFailure);
    case Fault::kDone500:
      return "server responded with 500";
    case Fault::kCutShort:
      return "Could not read response body";
    case Fault::kReset:
      return "Connection reset by peer";
    case Fault::kStall:
      return "timed out: no byte received for 1 s (the stall timeout, DYN_API_STALL_TIMEOUT)";
  }
  return "";
}

// The error a fault leaves in the step's message. Under Wine a reset of the login's connection (a
// fresh one; the other requests reuse theirs) reaches libcurl as the connection's end, and it
// reports an empty reply instead, as was seen every time with Wine 8.
::testing::Matcher<const std::string&> faultError(Fault fault, Endpoint endpoint) {
  if (fault == Fault::kReset && !PluginLauncher().empty()) {
    return ::testing::AnyOf(HasSubstr(faultText(fault, endpoint)),
                            HasSubstr("Empty reply from server"));
  }
  return HasSubstr(faultText(fault, endpoint));
}

std::string text(const DataValue& state, std::string_view name) {
  const DataValue& value = state.GetAttribute(name);
  return value.IsKnown() && !value.IsNull() ? value.AsString() : "";
}

// What the host holds for the record between calls: an instance or none, marked tainted after a
// create that made the record but failed.
struct Held {
  std::optional<Instance> instance;
  bool tainted = false;
};

// A group, and whether the emulator keeps a changeset per session (else one per zone).
using Case = std::tuple<Group, bool>;

class DynFaultE2eTest : public DynE2eTest, public ::testing::WithParamInterface<Case> {
 protected:
  const Group& group() const { return std::get<0>(GetParam()); }

  void SetUp() override {
    emulator_options_.session_changesets = std::get<1>(GetParam());
    // A stall costs a second or two rather than a minute, and a 429 past the wait two.
    plugin_environment_["DYN_API_STALL_TIMEOUT"] = "1";
    plugin_environment_["DYN_API_RATE_LIMIT_WAIT"] = "2";
    DynE2eTest::SetUp();
  }

  // The case's record, its configuration after the call and the instance before it.
  struct Scene {
    std::string fqdn;
    std::string import_id;
    DataValue config;
    Held prior;
  };

  Scene arrange(int index) {
    const std::string name = "r" + std::to_string(index);
    Scene scene{name + "." + std::string(kZone), "", RecordConfig(name, "A", "192.0.2.1"), {}};
    switch (group().operation) {
      case Operation::kConfigure:
      case Operation::kCreate:
        break;
      case Operation::kUpdate:
        scene.prior.instance = Create(scene.config);
        scene.config = RecordConfig(name, "A", "192.0.2.2");
        break;
      case Operation::kReplace:
        scene.prior.instance = Create(scene.config);
        scene.config = RecordConfig("n" + std::to_string(index), "A", "192.0.2.1");
        break;
      case Operation::kDestroy:
        scene.prior.instance = Create(scene.config);
        scene.config = Null();
        break;
      case Operation::kRefresh:
        scene.prior.instance = Create(scene.config);
        break;
      case Operation::kImport: {
        // A record made outside the host, to be taken into its state.
        auto id =
            emulator_->AddRecord(std::string(kZone), scene.fqdn, "A", {{"address", "192.0.2.1"}});
        EXPECT_TRUE(id.has_value()) << id.error().message();
        scene.import_id = "A/" + std::string(kZone) + "/" + scene.fqdn;
        if (group().endpoint == Endpoint::kRecordRead) scene.import_id += "/" + id.value_or("");
        break;
      }
    }
    // The read after a create or an update goes out only when Dyn's answer did not hold the
    // whole record.
    emulator_->SetTerseAnswers(
        group().endpoint == Endpoint::kRecordRead &&
        (group().operation == Operation::kCreate || group().operation == Operation::kUpdate));
    emulator_->ClearRequests();
    return scene;
  }

  void inject(Fault fault) {
    const Endpoint endpoint = group().endpoint;
    if (fault == Fault::kJobFails) {
      JobBehaviour job;
      job.match.endpoint = endpoint;
      job.fail = true;
      job.messages = {{.info = std::string(kJobFailure),
                       .error_code = "SERVICE_UNAVAILABLE",
                       .level = "ERROR"}};
      job.times = 1;
      ASSERT_TRUE(emulator_->AddJob(job).has_value());
      return;
    }
    if (endpoint == Endpoint::kJob) {
      JobBehaviour job;
      job.match.endpoint = Endpoint::kRecordCreate;
      job.times = 1;
      ASSERT_TRUE(emulator_->AddJob(job).has_value());
    }
    FaultBehaviour spoil;
    spoil.match.endpoint = endpoint;
    // The session's fault is the login's (not the logout of the plug-in before).
    if (endpoint == Endpoint::kSession) spoil.match.method = "POST";
    spoil.times = 1;
    // A 429 is never carried out either.
    spoil.carry_out = !refused(fault) && fault != Fault::k429;
    switch (fault) {
      case Fault::k500:
      case Fault::kDone500:
        spoil.status = 500;
        break;
      case Fault::k503:
        spoil.status = 503;
        break;
      case Fault::k429:
        spoil.status = 429;
        break;
      case Fault::k429Throughout:
        // Waited out for 1 s and 1 s; the third is the error.
        spoil.status = 429;
        spoil.times = 3;
        break;
      case Fault::kCutShort:
        spoil.kind = FaultKind::kCutShort;
        break;
      case Fault::kReset:
        spoil.kind = FaultKind::kReset;
        break;
      case Fault::kStall:
        spoil.kind = FaultKind::kStall;
        spoil.stall = std::chrono::seconds(10);
        break;
      case Fault::kJobFails:
        break;
    }
    ASSERT_TRUE(emulator_->AddFault(spoil).has_value());
  }

  Held held(const devhost::DecodedValue& state, const std::string& private_data, bool tainted) {
    EXPECT_TRUE(state.ok()) << state.error;
    if (!state.ok() || state.value->IsNull()) return {};
    return {Instance{*state.value, private_data}, tainted};
  }

  // The faulted call, as a host makes it; its errors and what the host holds afterwards.
  Held run(const Scene& scene, std::vector<std::string>& errors) {
    const Instance none{Null(), ""};
    const auto create = [&] {
      const auto applied = Apply(none, Plan(none, scene.config), scene.config);
      errors = ErrorSummaries(applied.diagnostics);
      return held(applied.new_state, applied.response.private_(), !errors.empty());
    };
    switch (group().operation) {
      case Operation::kConfigure:
        ShutdownPlugin();
        LaunchPlugin();
        errors = ErrorSummaries(ConfigureProvider().diagnostics);
        return {};
      case Operation::kCreate:
        return create();
      case Operation::kUpdate: {
        const Instance& prior = *scene.prior.instance;
        const auto applied = Apply(prior, Plan(prior, scene.config), scene.config);
        errors = ErrorSummaries(applied.diagnostics);
        return held(applied.new_state, applied.response.private_(), false);
      }
      case Operation::kReplace: {
        // Destroy before create: the new record is made only once the old one is gone.
        EXPECT_THAT(Plan(*scene.prior.instance, scene.config).requires_replace, Not(IsEmpty()));
        const auto destroyed = Destroy(*scene.prior.instance);
        errors = ErrorSummaries(destroyed.diagnostics);
        if (!errors.empty()) return held(destroyed.new_state, destroyed.response.private_(), false);
        return create();
      }
      case Operation::kDestroy: {
        const auto destroyed = Destroy(*scene.prior.instance);
        errors = ErrorSummaries(destroyed.diagnostics);
        return held(destroyed.new_state, destroyed.response.private_(), false);
      }
      case Operation::kRefresh: {
        const auto read = Read(*scene.prior.instance);
        errors = ErrorSummaries(read.diagnostics);
        // A read that fails leaves the host's state as it was.
        if (!read.response.has_new_state()) return scene.prior;
        return held(read.new_state, read.response.private_(), false);
      }
      case Operation::kImport: {
        // The host reads what it imported.
        const auto imported = Import(scene.import_id);
        errors = ErrorSummaries(imported.diagnostics);
        if (imported.imported.empty()) return {};
        const Held taken =
            held(imported.imported[0].state, imported.imported[0].private_data, false);
        if (!taken.instance) return {};
        const auto read = Read(*taken.instance);
        EXPECT_THAT(ErrorSummaries(read.diagnostics), IsEmpty());
        return held(read.new_state, read.response.private_(), false);
      }
    }
    return {};
  }

  // What the host holds and what Dyn holds agree, as `after` says.
  void expectTruth(const Scene& scene, const Held& now, After after) {
    const auto records = emulator_->Records(std::string(kZone));
    switch (after) {
      case After::kNothing:
        EXPECT_FALSE(now.instance.has_value());
        EXPECT_THAT(records, SizeIs(group().operation == Operation::kImport ? 1 : 0));
        return;
      case After::kPrior:
        ASSERT_TRUE(now.instance.has_value());
        EXPECT_EQ(now.instance->state, scene.prior.instance->state);
        ASSERT_THAT(records, SizeIs(1));
        EXPECT_EQ(records[0].id, text(now.instance->state, "id"));
        EXPECT_EQ(records[0].rdata["address"], text(now.instance->state, "value"));
        return;
      case After::kPriorDeleted:
        ASSERT_TRUE(now.instance.has_value());
        EXPECT_EQ(now.instance->state, scene.prior.instance->state);
        EXPECT_THAT(records, IsEmpty());
        return;
      case After::kConfigured:
        ASSERT_TRUE(now.instance.has_value());
        expectConfigured(scene, *now.instance);
        return;
    }
  }

  // Dyn holds the configured record, once and nothing else, and `instance` names it; with
  // `published`, also in the zone it serves, and not only in the session's changes.
  void expectConfigured(const Scene& scene, const Instance& instance, bool published = false) {
    if (published) {
      EXPECT_EQ(emulator_->PublishedRecords(std::string(kZone)),
                emulator_->Records(std::string(kZone)));
    }
    const auto records = emulator_->Records(std::string(kZone));
    ASSERT_THAT(records, SizeIs(1));
    EXPECT_EQ(records[0].fqdn, text(scene.config, "name") + "." + std::string(kZone));
    EXPECT_EQ(records[0].rdata["address"], text(scene.config, "value"));
    EXPECT_EQ(text(instance.state, "id"), records[0].id);
    EXPECT_EQ(text(instance.state, "value"), text(scene.config, "value"));
  }

  // A host's next run without the fault: a new plug-in after a failed login, the import again,
  // a refresh, then the plan and its apply (a tainted instance replaced).
  void converge(const Scene& scene, Held now) {
    if (group().operation == Operation::kConfigure) {
      ShutdownPlugin();
      ASSERT_NO_FATAL_FAILURE(LaunchPlugin());
      ASSERT_THAT(ErrorSummaries(ConfigureProvider().diagnostics), IsEmpty());
    }
    if (group().operation == Operation::kImport) {
      const auto imported = Import(scene.import_id);
      ASSERT_THAT(ErrorSummaries(imported.diagnostics), IsEmpty());
      ASSERT_THAT(imported.imported, SizeIs(1));
      now = held(imported.imported[0].state, imported.imported[0].private_data, false);
    }
    if (now.instance) {
      const auto read = Read(*now.instance);
      ASSERT_THAT(ErrorSummaries(read.diagnostics), IsEmpty());
      now.instance = held(read.new_state, read.response.private_(), now.tainted).instance;
    }
    if (now.instance && now.tainted) {
      ASSERT_THAT(ErrorSummaries(Destroy(*now.instance).diagnostics), IsEmpty());
      now.instance.reset();
    }
    if (scene.config.IsNull()) {
      if (now.instance) {
        ASSERT_THAT(ErrorSummaries(Destroy(*now.instance).diagnostics), IsEmpty());
      }
      EXPECT_THAT(emulator_->Records(std::string(kZone)), IsEmpty());
      // Nothing is left live either, a delete whose publish failed included.
      EXPECT_THAT(emulator_->PublishedRecords(std::string(kZone)), IsEmpty());
      return;
    }
    if (!now.instance) {
      now.instance = Create(scene.config);
    } else if (const auto plan = Plan(*now.instance, scene.config);
               !plan.requires_replace.empty()) {
      ASSERT_THAT(ErrorSummaries(Destroy(*now.instance).diagnostics), IsEmpty());
      now.instance = Create(scene.config);
    } else if (*plan.planned_state.value != now.instance->state) {
      const auto applied = Apply(*now.instance, plan, scene.config);
      ASSERT_THAT(ErrorSummaries(applied.diagnostics), IsEmpty());
      now.instance = held(applied.new_state, applied.response.private_(), false).instance;
      ASSERT_TRUE(now.instance.has_value());
    }
    expectConfigured(scene, *now.instance, /*published=*/true);
    // The zone is left empty for the next case.
    ASSERT_THAT(ErrorSummaries(Destroy(*now.instance).diagnostics), IsEmpty());
    EXPECT_THAT(emulator_->Records(std::string(kZone)), IsEmpty());
    EXPECT_THAT(emulator_->PublishedRecords(std::string(kZone)), IsEmpty());
  }

  // The endpoints of the requests the emulator saw since it last looked.
  std::vector<Endpoint> takeEndpoints() {
    std::vector<Endpoint> endpoints;
    for (const auto& request : emulator_->Requests()) {
      const std::string& target = request.target;
      endpoints.push_back(
          dyn_emulator::EndpointOf(request.method, target.substr(0, target.find('?'))));
    }
    emulator_->ClearRequests();
    return endpoints;
  }
};

TEST_P(DynFaultE2eTest, EndsInTheStepsErrorAndTheNextRunConverges) {
  const Group& group = this->group();
  int index = 0;
  for (const Fault fault : faultsOf(group)) {
    SCOPED_TRACE(faultName(fault));
    const Scene scene = arrange(index++);
    ASSERT_NO_FATAL_FAILURE(inject(fault));
    std::vector<std::string> errors;
    const Held after = run(scene, errors);
    EXPECT_THAT(takeEndpoints(), Contains(group.endpoint)) << "the fault's endpoint was not called";
    emulator_->ClearBehaviours();

    const Outcome expected = expectedOf(group, fault);
    if (expected.step) {
      EXPECT_THAT(errors, ElementsAre(AllOf(StartsWith(std::string(*expected.step)),
                                            faultError(fault, group.endpoint))));
    } else {
      EXPECT_THAT(errors, IsEmpty());
    }
    expectTruth(scene, after, expected.after);
    converge(scene, after);
    // A case that failed may have left records behind that would blur the next ones.
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, DynFaultE2eTest,
                         ::testing::Combine(::testing::ValuesIn(kGroups), ::testing::Bool()),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) +
                                  (std::get<1>(test.param) ? "_session_changesets"
                                                           : "_zone_changesets");
                         });

}  // namespace
}  // namespace e2e
