// The plug-in's provider calls as a host sees them: the real executable, launched through the
// devhost client over automatic mutual TLS and configured against a local dyn-emulator, all calls
// on one connection, in one run:
//
//   BM_HealthCheck           the baseline: a health check round trip
//   BM_PlanUnknownType       a plan the provider service refuses at once (an unknown type name):
//                            the round trip of a provider call without the provider's work
//   BM_GetSchema             the schema call
//   BM_PlanUpdate            the plan of a dyn_record whose value changes
//   BM_ApplyUpdate           the apply of that update (four requests to the emulator)
//   BM_UpdateRequestsAlone   the same four requests made straight with the Dyn client: the
//                            emulator's own share of the apply
//   BM_PlanMemory            the plug-in's resident memory after 100 and after 10,000 plans
//
// Requests are built once and sent as they are, so the figures hold little of the client's own
// work beyond decoding the answer. The plug-in is the build's own executable.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "devhost/plugin_client.h"
#include "devhost/plugin_process.h"
#include "devhost/proposed_state.h"
#include "devhost/provider_client.h"
#include "dyn-emulator/emulator.h"
#include "dynapi/convenient_client.h"
#include "helper/logging/plain_logger.h"
#include "testing/fakes.h"
#include "values/msgpack.h"
#include "values/value_json.h"

namespace {

using values::DataValue;

[[noreturn]] void die(const char* what, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", what, message.c_str());
  std::exit(1);
}

template <class T>
T check(const char* what, base::Result<T> result) {
  if (!result) die(what, result.error().message());
  return std::move(*result);
}

void check(const char* what, const base::Status& status) {
  if (!status) die(what, status.error().message());
}

// The plug-in's resident set, in KiB, from /proc.
double residentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6));
  }
  die("resident memory", "no VmRSS in /proc/" + std::to_string(pid) + "/status");
}

// The CPU time the plug-in has used so far (user and system), in microseconds, from /proc.
double cpuMicros(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reports, as the counter "plugin_cpu_us", the plug-in's CPU time per iteration of the
// benchmark's loop: its own share of a call, whatever else the machine runs.
class PluginCpu {
 public:
  PluginCpu(benchmark::State& state, int pid) : state_(state), pid_(pid), start_(cpuMicros(pid)) {}
  ~PluginCpu() {
    state_.counters["plugin_cpu_us"] =
        benchmark::Counter(cpuMicros(pid_) - start_, benchmark::Counter::kAvgIterations);
  }
  PluginCpu(const PluginCpu&) = delete;
  PluginCpu& operator=(const PluginCpu&) = delete;

 private:
  benchmark::State& state_;
  const int pid_;
  const double start_;
};

// One emulator, one plug-in and one connection for the whole program, and a record to update.
struct Fixture {
  std::unique_ptr<dyn_emulator::Emulator> emulator;
  std::unique_ptr<devhost::PluginProcess> plugin;
  std::unique_ptr<devhost::PluginClient> client;
  std::unique_ptr<devhost::ProviderClient> provider;
  configs::configschema::Block block;
  // The plans of the record from one value to the other, and back, as a host sends them.
  vnplugin5::PlanResourceChange::Request plan_forth, plan_back;
  // Their applies, and the record's states between them.
  vnplugin5::ApplyResourceChange::Request apply_forth, apply_back;
  // What the Dyn client sends for the same update.
  std::unique_ptr<testing_vn::MapEnvironment> env;
  std::optional<dynapi::ConvenientClient> dyn;
  std::string record_id;

  static Fixture& Get() {
    if (instance == nullptr) {
      instance = new Fixture;
      instance->start();
    }
    return *instance;
  }

  // Ends the plug-in, when one was started.
  static void Stop() {
    if (instance == nullptr) return;
    check("shutdown", instance->client->Shutdown());
    if (!instance->plugin->WaitForExit(std::chrono::seconds(10))) die("shutdown", "no exit");
  }

  static inline Fixture* instance = nullptr;

  int pid() const { return static_cast<int>(plugin->process().pid()); }

  void start() {
    // The log lines would swamp the report.
    helper::logging::PlainLog().SetOutput(std::make_shared<testing_vn::NullWriter>());
    emulator = check("emulator", dyn_emulator::Emulator::Start());
    emulator->AddUser("acme", "alice", "s3cret");
    emulator->AddZone("example.com");

    devhost::LaunchOptions options;
    options.executable = VN_PLUGIN_EXECUTABLE;
    options.environment = {{"DYN_API_URL", emulator->BaseURL()},
                           {"DYN_API_CA_FILE", emulator->CAFile()},
                           {"DYN_CUSTOMER_NAME", "acme"},
                           {"DYN_USERNAME", "alice"},
                           {"DYN_PASSWORD", "s3cret"}};
    plugin = check("launch", devhost::PluginProcess::Launch(options));
    client = check("dial", plugin->Dial());
    provider =
        std::make_unique<devhost::ProviderClient>(client->channel(), std::chrono::seconds(30));
    auto schema = check("schema", provider->GetSchema());
    block = *schema.schemas.Resource("dyn_record");
    auto prepared =
        check("prepare",
              provider->PrepareProviderConfig(check(
                  "config", values::DecodeValueJSON("{}", schema.schemas.provider.ImpliedType()))));
    auto configured =
        check("configure", provider->Configure(*prepared.prepared_config.value, "1.0.0"));
    if (configured.HasErrors()) die("configure", configured.diagnostics[0].summary);

    const DataValue one = record("192.0.2.1");
    const DataValue two = record("192.0.2.2");
    const DataValue none = DataValue::Null(block.ImpliedType());
    auto created = applied(none, plannedFrom(none, "", one), one);
    record_id = created.new_state.value->GetAttribute("id").AsString();
    plan_forth = planRequest(*created.new_state.value, created.response.private_(), two);
    auto forth = applied(*created.new_state.value, planned(plan_forth), two);
    plan_back = planRequest(*forth.new_state.value, forth.response.private_(), one);
    apply_forth = forth.request;
    apply_back = applied(*forth.new_state.value, planned(plan_back), one).request;

    env = std::make_unique<testing_vn::MapEnvironment>(testing_vn::MapEnvironment{
        {"DYN_API_URL", emulator->BaseURL()}, {"DYN_API_CA_FILE", emulator->CAFile()}});
    dyn.emplace(check("dyn client", dynapi::NewConvenientClient("acme", *env)));
    check("login", dyn->Login("alice", "s3cret"));
  }

  DataValue record(std::string_view value) const {
    return check("record", values::DecodeValueJSON(
                               R"({"zone":"example.com","name":"www","type":"A","value":")" +
                                   std::string(value) + R"(","ttl":"300"})",
                               block.ImpliedType()));
  }

  vnplugin5::PlanResourceChange::Request planRequest(const DataValue& prior,
                                                     const std::string& prior_private,
                                                     const DataValue& config) const {
    const values::DataType& type = block.ImpliedType();
    vnplugin5::PlanResourceChange::Request request;
    request.set_type_name("dyn_record");
    request.mutable_prior_state()->set_msgpack(check("encode", values::EncodeMsgpack(prior, type)));
    request.mutable_proposed_new_state()->set_msgpack(check(
        "encode", values::EncodeMsgpack(devhost::ProposedNewState(block, prior, config), type)));
    request.mutable_config()->set_msgpack(check("encode", values::EncodeMsgpack(config, type)));
    request.set_prior_private(prior_private);
    return request;
  }

  devhost::PlanResourceChangeAnswer planned(const vnplugin5::PlanResourceChange::Request& request) {
    auto answer = check("plan", provider->PlanResourceChange(request));
    if (answer.HasErrors()) die("plan", answer.diagnostics[0].summary);
    return answer;
  }

  devhost::PlanResourceChangeAnswer plannedFrom(const DataValue& prior,
                                                const std::string& prior_private,
                                                const DataValue& config) {
    return planned(planRequest(prior, prior_private, config));
  }

  devhost::ApplyResourceChangeAnswer applied(const DataValue& prior,
                                             const devhost::PlanResourceChangeAnswer& plan,
                                             const DataValue& config) {
    auto answer =
        check("apply", provider->ApplyResourceChange("dyn_record", prior, *plan.planned_state.value,
                                                     config, plan.response.planned_private()));
    if (answer.HasErrors()) die("apply", answer.diagnostics[0].summary);
    return answer;
  }
};

void BM_HealthCheck(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  PluginCpu cpu(state, f.pid());
  for (auto _ : state) benchmark::DoNotOptimize(check("health", f.client->Health("plugin")));
}

void BM_PlanUnknownType(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  PluginCpu cpu(state, f.pid());
  vnplugin5::PlanResourceChange::Request request;
  request.set_type_name("dyn_nothing");
  for (auto _ : state) {
    auto answer = check("plan", f.provider->PlanResourceChange(request));
    if (!answer.HasErrors()) die("plan", "an unknown type was planned");
  }
}

void BM_GetSchema(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  PluginCpu cpu(state, f.pid());
  for (auto _ : state) benchmark::DoNotOptimize(check("schema", f.provider->GetSchema()));
}

void BM_PlanUpdate(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  PluginCpu cpu(state, f.pid());
  for (auto _ : state) benchmark::DoNotOptimize(f.planned(f.plan_forth));
}

void BM_ApplyUpdate(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  PluginCpu cpu(state, f.pid());
  bool forth = true;
  for (auto _ : state) {
    auto answer =
        check("apply", f.provider->ApplyResourceChange(forth ? f.apply_forth : f.apply_back));
    if (answer.HasErrors()) die("apply", answer.diagnostics[0].summary);
    forth = !forth;
  }
}

// The update's requests in the provider's order: update, publish, identifier lookup, read back.
void BM_UpdateRequestsAlone(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  bool forth = true;
  for (auto _ : state) {
    dynapi::Record r{.ID = f.record_id,
                     .Zone = "example.com",
                     .Name = "www",
                     .Value = forth ? "192.0.2.2" : "192.0.2.1",
                     .Type = "A",
                     .FQDN = "",
                     .TTL = "300"};
    check("update", f.dyn->UpdateRecord(r));
    check("publish", f.dyn->PublishZone(r.Zone));
    check("lookup", f.dyn->GetRecordID(r));
    dynapi::Record read{.ID = r.ID,
                        .Zone = r.Zone,
                        .Name = r.Name,
                        .Value = "",
                        .Type = "A",
                        .FQDN = "www.example.com",
                        .TTL = "300"};
    check("read", f.dyn->GetRecord(read));
    forth = !forth;
  }
}

// No growth per call: the resident set after 10,000 plans against that after the first 100.
void BM_PlanMemory(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  const int pid = f.pid();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) f.planned(f.plan_forth);
    const double after_100 = residentKiB(pid);
    for (int i = 100; i < 10000; ++i) f.planned(f.plan_forth);
    const double after_10000 = residentKiB(pid);
    state.counters["rss_after_100_KiB"] = after_100;
    state.counters["rss_after_10000_KiB"] = after_10000;
    state.counters["growth_KiB"] = after_10000 - after_100;
  }
}

BENCHMARK(BM_HealthCheck);
BENCHMARK(BM_PlanUnknownType);
BENCHMARK(BM_GetSchema);
BENCHMARK(BM_PlanUpdate);
BENCHMARK(BM_ApplyUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateRequestsAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  Fixture::Stop();
  benchmark::Shutdown();
  return 0;
}
