/*
 * Starts an emulator, launches the plug-in against it and turns each provider call into an
 * expectation plus a plain value the test can go on with. The order in SetUp matters: the launch
 * needs the emulator's URL and CA file, and later calls go through provider_ and the schemas it
 * fetched. Plan feeds Apply and Import feeds Read, while the longer helpers chain these and carry
 * state and private data from one answer to the next call as an Instance. The call wrappers record
 * a failed call without ending the test and return a default answer.
 */
#include "e2e/dyn_fixture.h"

#include <nlohmann/json.hpp>

#include "devhost/proposed_state.h"
#include "values/msgpack.h"
#include "values/value_json.h"

namespace e2e {

using values::DataValue;

void DynE2eTest::SetUp() {
  auto started = dyn_emulator::Emulator::Start(emulator_options_);
  ASSERT_TRUE(started.has_value()) << started.error().message();
  emulator_ = std::move(*started);
  emulator_->AddUser(std::string(kCustomer), std::string(kUser), std::string(kPassword));
  emulator_->AddZone(std::string(kZone));
  // A fatal failure inside LaunchPlugin returns only from LaunchPlugin, so this wrapper is what
  // stops SetUp before it uses a null provider_.
  ASSERT_NO_FATAL_FAILURE(LaunchPlugin());
  const auto configured = ConfigureProvider();
  ASSERT_FALSE(configured.HasErrors()) << configured.diagnostics[0].summary;
  // Drops the requests made while configuring, so that a test's first TakeRequests shows only its
  // own.
  emulator_->ClearRequests();
}

void DynE2eTest::TearDown() {
  // Runs even when SetUp failed, when client_ may still be null. It is null as well after a test
  // has called ShutdownPlugin itself, which keeps the shutdown from running twice. The zero
  // timeout asks whether the process has already ended without waiting for it.
  if (client_ && !plugin_->WaitForExit(std::chrono::milliseconds(0))) ShutdownPlugin();
}

void DynE2eTest::LaunchPlugin() {
  devhost::LaunchOptions options = PlainOptions();
  options.environment["DYN_API_URL"] = emulator_->BaseURL();
  options.environment["DYN_API_CA_FILE"] = emulator_->CAFile();
  options.environment["DYN_CUSTOMER_NAME"] = kCustomer;
  options.environment["DYN_USERNAME"] = kUser;
  options.environment["DYN_PASSWORD"] = kPassword;
  // Comes after the assignments above because operator[] overwrites: a test that sets DYN_PASSWORD
  // here replaces the emulator's password.
  for (const auto& [name, value] : plugin_environment_) options.environment[name] = value;
  plugin_ = LaunchOrFail(options);
  ASSERT_NE(plugin_, nullptr);
  auto client = plugin_->Dial();
  ASSERT_TRUE(client.has_value()) << client.error().message();
  client_ = std::move(*client);
  provider_ = std::make_unique<devhost::ProviderClient>(client_->channel(), kTimeout);
  auto schema = provider_->GetSchema();
  // The answer is only checked here; ConfigureProvider and RecordBlock read the schemas through
  // provider_->schemas().
  ASSERT_TRUE(schema.has_value()) << schema.error().message();
}

devhost::ConfigureAnswer DynE2eTest::ConfigureProvider() {
  // An empty object leaves the provider's attributes null, so the login comes from the environment
  // variables set at launch.
  auto prepared = provider_->PrepareProviderConfig(
      *values::DecodeValueJSON("{}", provider_->schemas()->provider.ImpliedType()));
  // ASSERT macros need a function that returns void, so the helpers that return a value use EXPECT
  // and then leave with a default result.
  EXPECT_TRUE(prepared.has_value()) << prepared.error().message();
  if (!prepared) return {};
  EXPECT_TRUE(prepared->prepared_config.ok()) << prepared->prepared_config.error;
  if (!prepared->prepared_config.ok()) return {};
  auto configured = provider_->Configure(*prepared->prepared_config.value, "1.0.0");
  EXPECT_TRUE(configured.has_value()) << configured.error().message();
  return configured ? std::move(*configured) : devhost::ConfigureAnswer();
}

void DynE2eTest::ShutdownPlugin() {
  ShutdownAndExpectCleanExit(*plugin_, *client_);
  // provider_ works over client_'s channel, so it goes before client_, and the process handle goes
  // last.
  provider_.reset();
  client_.reset();
  plugin_.reset();
}

const configs::configschema::Block& DynE2eTest::RecordBlock() const {
  // provider_ is null before LaunchPlugin and after ShutdownPlugin, so Record, Null and Msgpack,
  // which take their type from here, cannot be called then.
  return *provider_->schemas()->Resource(kRecord);
}

DataValue DynE2eTest::Record(std::string_view json) const {
  auto value = values::DecodeValueJSON(json, RecordBlock().ImpliedType());
  EXPECT_TRUE(value.has_value()) << json << ": " << value.error().message();
  return value ? *value : Null();
}

DataValue DynE2eTest::Null() const { return DataValue::Null(RecordBlock().ImpliedType()); }

DataValue DynE2eTest::RecordConfig(std::string_view name, std::string_view type,
                                   std::string_view value) const {
  return Record(
      nlohmann::json{{"zone", kZone}, {"name", name}, {"type", type}, {"value", value}}.dump());
}

std::string DynE2eTest::Msgpack(const DataValue& value) const {
  auto bytes = values::EncodeMsgpack(value, RecordBlock().ImpliedType());
  EXPECT_TRUE(bytes.has_value()) << bytes.error().message();
  return bytes ? *bytes : "";
}

devhost::PlanResourceChangeAnswer DynE2eTest::Plan(const Instance& prior, const DataValue& config) {
  // A null prior state plans a create and a null config plans a destroy; Create and Destroy rely
  // on this.
  const DataValue proposed = devhost::ProposedNewState(RecordBlock(), prior.state, config);
  auto plan =
      provider_->PlanResourceChange(kRecord, prior.state, proposed, config, prior.private_data);
  EXPECT_TRUE(plan.has_value()) << plan.error().message();
  return plan ? std::move(*plan) : devhost::PlanResourceChangeAnswer();
}

devhost::ApplyResourceChangeAnswer DynE2eTest::Apply(const Instance& prior,
                                                     const devhost::PlanResourceChangeAnswer& plan,
                                                     const DataValue& config) {
  EXPECT_TRUE(plan.planned_state.ok()) << plan.planned_state.error;
  // The private data sent is the plan's, not the prior instance's. Without a usable planned state
  // the call still goes out with a null one, after the failure above is recorded.
  auto applied = provider_->ApplyResourceChange(
      kRecord, prior.state, plan.planned_state.ok() ? *plan.planned_state.value : Null(), config,
      plan.response.planned_private());
  EXPECT_TRUE(applied.has_value()) << applied.error().message();
  return applied ? std::move(*applied) : devhost::ApplyResourceChangeAnswer();
}

devhost::ReadResourceAnswer DynE2eTest::Read(const Instance& current) {
  auto read = provider_->ReadResource(kRecord, current.state, current.private_data);
  EXPECT_TRUE(read.has_value()) << read.error().message();
  return read ? std::move(*read) : devhost::ReadResourceAnswer();
}

devhost::ImportResourceStateAnswer DynE2eTest::Import(std::string_view id) {
  auto imported = provider_->ImportResourceState(kRecord, id);
  EXPECT_TRUE(imported.has_value()) << imported.error().message();
  return imported ? std::move(*imported) : devhost::ImportResourceStateAnswer();
}

Instance DynE2eTest::Create(const DataValue& config) {
  const Instance none{Null(), ""};
  const auto plan = Plan(none, config);
  EXPECT_THAT(ErrorSummaries(plan.diagnostics), ::testing::IsEmpty());
  const auto applied = Apply(none, plan, config);
  EXPECT_THAT(ErrorSummaries(applied.diagnostics), ::testing::IsEmpty());
  EXPECT_TRUE(applied.new_state.ok()) << applied.new_state.error;
  return {applied.new_state.ok() ? *applied.new_state.value : Null(), applied.response.private_()};
}

Instance DynE2eTest::TakeZonesSOA(const DataValue& config) {
  const std::string zone = config.GetAttribute("zone").AsString();
  // The zone is its own fqdn here, giving "SOA/example.com/example.com".
  const auto imported = Import("SOA/" + zone + "/" + zone);
  EXPECT_THAT(ErrorSummaries(imported.diagnostics), ::testing::IsEmpty());
  // Callers learn of a failed step from the null state, so they check IsNull before reading
  // attributes.
  if (imported.imported.size() != 1 || !imported.imported[0].state.ok()) return {Null(), ""};
  const auto read = Read({*imported.imported[0].state.value, imported.imported[0].private_data});
  EXPECT_THAT(ErrorSummaries(read.diagnostics), ::testing::IsEmpty());
  if (!read.new_state.ok()) return {Null(), ""};
  const Instance taken{*read.new_state.value, read.response.private_()};
  const auto plan = Plan(taken, config);
  EXPECT_THAT(ErrorSummaries(plan.diagnostics), ::testing::IsEmpty());
  EXPECT_THAT(plan.requires_replace, ::testing::IsEmpty());
  // Equal bytes mean there is nothing to update, so no apply is made and the emulator sees no
  // write.
  if (!plan.planned_state.ok() || Msgpack(*plan.planned_state.value) == Msgpack(taken.state)) {
    return taken;
  }
  const auto applied = Apply(taken, plan, config);
  EXPECT_THAT(ErrorSummaries(applied.diagnostics), ::testing::IsEmpty());
  if (!applied.new_state.ok()) return {Null(), ""};
  return {*applied.new_state.value, applied.response.private_()};
}

void DynE2eTest::ExpectImportsBothWays(const Instance& made, const DataValue& config) {
  auto attribute = [&](const char* name) { return made.state.GetAttribute(name).AsString(); };
  const std::string by_name = attribute("type") + "/" + attribute("zone") + "/" + attribute("fqdn");
  // For an A record at rt.example.com the first id is "A/example.com/rt.example.com" and the
  // second adds "/" and the record's id. A failed ASSERT in the loop returns, so the second form
  // is then not tried.
  for (const std::string& id : {by_name, by_name + "/" + attribute("id")}) {
    SCOPED_TRACE(id);
    const auto imported = Import(id);
    EXPECT_THAT(ErrorSummaries(imported.diagnostics), ::testing::IsEmpty());
    ASSERT_EQ(imported.imported.size(), 1u);
    ASSERT_TRUE(imported.imported[0].state.ok()) << imported.imported[0].state.error;
    const auto read = Read({*imported.imported[0].state.value, imported.imported[0].private_data});
    EXPECT_THAT(ErrorSummaries(read.diagnostics), ::testing::IsEmpty());
    ASSERT_TRUE(read.new_state.ok()) << read.new_state.error;
    EXPECT_EQ(*read.new_state.value, made.state);
    const Instance taken{*read.new_state.value, read.response.private_()};
    const auto plan = Plan(taken, config);
    EXPECT_THAT(ErrorSummaries(plan.diagnostics), ::testing::IsEmpty());
    ASSERT_TRUE(plan.planned_state.ok()) << plan.planned_state.error;
    EXPECT_EQ(Msgpack(*plan.planned_state.value), Msgpack(taken.state));
    EXPECT_THAT(plan.requires_replace, ::testing::IsEmpty());
  }
}

devhost::ApplyResourceChangeAnswer DynE2eTest::Destroy(const Instance& instance) {
  const auto plan = Plan(instance, Null());
  EXPECT_THAT(ErrorSummaries(plan.diagnostics), ::testing::IsEmpty());
  // Apply errors are left in the answer for the test to judge, while plan errors fail it above.
  return Apply(instance, plan, Null());
}

std::vector<std::string> DynE2eTest::TakeRequests() {
  std::vector<std::string> out;
  for (const auto& r : emulator_->Requests()) out.push_back(r.method + " " + r.target);
  emulator_->ClearRequests();
  return out;
}

std::vector<dyn_emulator::StoredRecord> DynE2eTest::RecordsAt(std::string_view fqdn) const {
  std::vector<dyn_emulator::StoredRecord> found;
  for (auto& record : emulator_->Records(std::string(kZone))) {
    // An exact string match, so the name is written in full and without a final dot, as in
    // "rt.example.com".
    if (record.fqdn == fqdn) found.push_back(std::move(record));
  }
  return found;
}

std::vector<std::string> ErrorSummaries(const plugin::convert::Diagnostics& diagnostics) {
  std::vector<std::string> summaries;
  for (const auto& d : diagnostics) {
    // Warnings are skipped, so an expectation of an empty result still passes when an answer
    // carries them.
    if (d.severity == plugin::convert::HostDiagnostic::Severity::kError) {
      summaries.push_back(d.summary);
    }
  }
  return summaries;
}

}  // namespace e2e
