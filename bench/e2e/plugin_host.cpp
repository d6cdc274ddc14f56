/*
 * Launches a provider plug-in against a local Dyn emulator and drives it as a host would. The
 * constructor leaves it configured; after that a change runs as a plan followed by an apply, and
 * the resulting state and private data are the prior for the next change. Setup failures end the
 * process, while plan and apply failures go back to the caller. The change methods are const and
 * only read the members set by the constructor, which lets the load run call them from several
 * threads. Shutdown comes last, since it stops the plug-in.
 */
#include "plugin_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "devhost/proposed_state.h"
#include "values/value_json.h"

namespace bench_e2e {
namespace {

using values::DataValue;

constexpr std::chrono::seconds kCallTimeout{120};
constexpr std::chrono::seconds kWait{30};

}  // namespace

// Exits through std::exit, so destructors of objects on the callers' stacks do not run. The
// explicit precision is needed because a string_view need not end in a null byte.
void Die(std::string_view what, const std::string& message) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(), message.c_str());
  std::exit(1);
}

// The account added here must match the credentials the PluginHost constructor puts in the
// plug-in's environment, and the zone is the one Config writes into its records.
std::unique_ptr<dyn_emulator::Emulator> StartEmulator() {
  auto emulator = Check("emulator", dyn_emulator::Emulator::Start());
  emulator->AddUser("acme", "alice", "s3cret");
  emulator->AddZone(std::string(kZone));
  return emulator;
}

PluginHost::PluginHost(const std::string& executable, const dyn_emulator::Emulator& emulator,
                       bool mutual_tls) {
  devhost::LaunchOptions launch;
  launch.executable = executable;
  launch.auto_mtls = mutual_tls;
  launch.environment = {{"DYN_API_URL", emulator.BaseURL()},
                        {"DYN_API_CA_FILE", emulator.CAFile()},
                        {"DYN_CUSTOMER_NAME", "acme"},
                        {"DYN_USERNAME", "alice"},
                        {"DYN_PASSWORD", "s3cret"}};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) launch.environment[name] = value;
  }
  launch.handshake_timeout = kWait;
  plugin_ = Check("launch", devhost::PluginProcess::Launch(launch));
  client_ = Check("dial", plugin_->Dial());
  provider_ = std::make_unique<devhost::ProviderClient>(client_->channel(), kCallTimeout);
  const auto schema = Check("schema", provider_->GetSchema());
  block_ = *schema.schemas.Resource("dyn_record");
  // The provider block is left empty because the settings reach the plug-in through the
  // environment above.
  const DataValue empty =
      Check("config", values::DecodeValueJSON("{}", schema.schemas.provider.ImpliedType()));
  const auto prepared = Check("prepare", provider_->PrepareProviderConfig(empty));
  const auto configured =
      Check("configure", provider_->Configure(*prepared.prepared_config.value, "1.0.0"));
  // An answered call can still carry error diagnostics, which Check on the call does not cover.
  if (base::Status ok = FirstError(configured); !ok) Die("configure", ok.error().message());
}

// As the prior state this null makes a change a create; as the configuration it makes it a
// destroy.
DataValue PluginHost::Null() const { return DataValue::Null(block_.ImpliedType()); }

DataValue PluginHost::Config(std::string_view name, const std::string& value) const {
  return Check("record", values::DecodeValueJSON(
                             base::Sprintf(R"({"zone":%q,"name":%q,"type":"A","value":%q})", kZone,
                                           name, value),
                             block_.ImpliedType()));
}

base::Result<devhost::PlanResourceChangeAnswer> PluginHost::Plan(const Instance& prior,
                                                                 const DataValue& config) const {
  const DataValue proposed = devhost::ProposedNewState(block_, prior.state, config);
  ASSIGN_OR_RETURN(auto plan, provider_->PlanResourceChange("dyn_record", prior.state, proposed,
                                                            config, prior.private_data));
  // The "plan: " prefix matters: the memory run uses it to tell an answered plan with errors from
  // a failed call, which the macro above returns without the prefix.
  if (base::Status ok = FirstError(plan); !ok) return base::Failf("plan: %s", ok.error());
  if (!plan.planned_state.ok()) return base::Failf("plan: %s", plan.planned_state.error);
  return plan;
}

// Needs a plan whose planned state decoded, as Plan ensures, because it is dereferenced here.
// Diagnostics in the answer are left for the caller to check.
base::Result<devhost::ApplyResourceChangeAnswer> PluginHost::Apply(
    const Instance& prior, const devhost::PlanResourceChangeAnswer& plan,
    const DataValue& config) const {
  return provider_->ApplyResourceChange("dyn_record", prior.state, *plan.planned_state.value,
                                        config, plan.response.planned_private());
}

base::Result<Instance> PluginHost::Change(const Instance& prior, const DataValue& config) const {
  ASSIGN_OR_RETURN(const auto plan, Plan(prior, config));
  if (!prior.state.IsNull() && !config.IsNull() && !plan.requires_replace.empty()) {
    return base::Fail("plan: a replacement, not an update");
  }
  ASSIGN_OR_RETURN(const auto applied, Apply(prior, plan, config));
  if (base::Status ok = FirstError(applied); !ok) return base::Failf("apply: %s", ok.error());
  if (!applied.new_state.ok()) return base::Failf("apply: %s", applied.new_state.error);
  return Instance{*applied.new_state.value, applied.response.private_()};
}

// Problems are collected, not fatal, so one run can report several; an empty result means no check
// failed.
std::vector<std::string> PluginHost::Shutdown() {
  std::vector<std::string> wrong;
  if (base::Status sent = client_->Shutdown(); !sent) wrong.push_back(sent.error().message());
  const auto status = plugin_->WaitForExit(kWait);
  if (!status || *status != devhost::ExitStatus::Code(0)) {
    wrong.push_back("the plug-in ended with " + (status ? status->ToString() : "no exit"));
  }
  // Sanitizers may write their reports while the process exits, so the log is read after this
  // wait.
  if (!plugin_->process().WaitForOutputClosed(kWait)) {
    wrong.push_back("the plug-in's standard error stayed open");
  }
  const std::string log = plugin_->process().StandardError();
  for (const char* report : {"Sanitizer", "runtime error:"}) {
    const size_t at = log.find(report);
    if (at != std::string::npos) wrong.push_back("a sanitizer report: " + log.substr(at, 2000));
  }
  return wrong;
}

}  // namespace bench_e2e
