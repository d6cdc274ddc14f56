// The load run: one plug-in process serving many dyn_record creates, then their updates, then
// their destroys, each a plan and an apply, with a fixed number of calls in flight at a time as a
// host's parallelism runs them, against a local dyn-emulator.
//
//   load_run [--records N] [--in-flight K] [--plugin PATH]
//
// After each phase the emulator's records are checked: every record present exactly once with
// the value applied, then none left. The plug-in's resident memory is sampled from /proc when it
// is configured, after a warm-up (a tenth of the run, at least ten records, through all three
// phases) and after the run. Each phase's wall time is reported beside the emulator's own: the
// same Dyn requests, in the same order and under the same process-wide lock as the provider's,
// made straight with the provider's Dyn client, as many in flight. The plug-in is then shut
// down as a host does, through the controller, and must exit with status 0 and no sanitizer
// report on its standard error.
//
// Exits 0 when every call answered without an error and every check held; the memory and the
// times are reported, never judged. The plug-in is this build's own executable unless --plugin
// names another (for example a ThreadSanitizer build's).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "devhost/plugin_client.h"
#include "devhost/plugin_process.h"
#include "devhost/proposed_state.h"
#include "devhost/provider_client.h"
#include "dyn-emulator/emulator.h"
#include "dynapi/convenient_client.h"
#include "helper/logging/plain_logger.h"
#include "values/value_json.h"

namespace {

using Clock = std::chrono::steady_clock;
using values::DataValue;

constexpr std::string_view kZone = "example.com";
constexpr std::chrono::seconds kCallTimeout{120};

struct Options {
  int records = 1000;
  int in_flight = 10;
  std::string plugin = VN_PLUGIN_EXECUTABLE;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "load_run: %s\nusage: load_run [--records N] [--in-flight K] [--plugin PATH]\n",
               message);
  std::exit(2);
}

int positive(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 1 || n > 100000) usage("counts are from 1 to 100000");
  return static_cast<int>(n);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 == argc) usage("every flag takes a value");
    const char* value = argv[++i];
    if (flag == "--records") {
      options.records = positive(value);
    } else if (flag == "--in-flight") {
      options.in_flight = positive(value);
    } else if (flag == "--plugin") {
      options.plugin = value;
    } else {
      usage("unknown flag");
    }
  }
  return options;
}

[[noreturn]] void die(const char* what, const std::string& message) {
  std::fprintf(stderr, "load_run: %s: %s\n", what, message.c_str());
  std::exit(1);
}

template <class T>
T check(const char* what, base::Result<T> result) {
  if (!result) die(what, result.error().message());
  return std::move(*result);
}

// The plug-in's resident set, in KiB, from /proc.
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  die("resident memory", "no VmRSS in /proc/" + std::to_string(pid) + "/status");
}

// What went wrong in a phase: every failure counted, the first few kept to show.
class Failures {
 public:
  void Add(std::string message) {
    std::lock_guard lock(mu_);
    if (shown_.size() < kShown) shown_.push_back(std::move(message));
    ++count_;
  }
  int count() const { return count_; }
  void Print(std::string_view phase) const {
    for (const std::string& message : shown_) {
      std::printf("  %.*s: %s\n", static_cast<int>(phase.size()), phase.data(), message.c_str());
    }
  }

 private:
  static constexpr size_t kShown = 5;
  std::mutex mu_;
  std::vector<std::string> shown_;  // guarded by mu_
  int count_ = 0;                   // guarded by mu_
};

// Runs `work` for 0 .. count-1 on `in_flight` threads, each taking the next index as it finishes
// one; returns the wall time.
double runInFlight(int count, int in_flight, const std::function<void(int)>& work) {
  std::atomic<int> next{0};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < in_flight; ++t) {
    threads.emplace_back([&] {
      for (int i = next++; i < count; i = next++) work(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The record of index `i` in a run named by `prefix`, and its value in each phase.
std::string recordName(std::string_view prefix, int i) {
  return std::string(prefix) + std::to_string(i);
}
std::string fqdnOf(std::string_view prefix, int i) {
  return recordName(prefix, i) + "." + std::string(kZone);
}
// Addresses of the range set aside for benchmarks; they only ever sit in the emulator's store.
std::string address(bool updated, int i) {
  return base::Sprintf("198.%d.%d.%d", updated ? 19 : 18, i / 250, i % 250 + 1);
}

// The emulator's records checked against the phase just run: `updated` tells which value each
// must hold, and none may be left once destroyed. Returns what does not hold.
std::vector<std::string> checkRecords(const dyn_emulator::Emulator& emulator,
                                      std::string_view prefix, int count,
                                      std::optional<bool> updated) {
  std::map<std::string, std::vector<dyn_emulator::StoredRecord>> by_fqdn;
  size_t total = 0;
  for (auto& record : emulator.Records(std::string(kZone))) {
    ++total;
    by_fqdn[record.fqdn].push_back(std::move(record));
  }
  std::vector<std::string> wrong;
  if (!updated) {
    if (total != 0) wrong.push_back(base::Sprintf("%d records left after the destroys", total));
    return wrong;
  }
  for (int i = 0; i < count; ++i) {
    const auto found = by_fqdn.find(fqdnOf(prefix, i));
    const size_t copies = found == by_fqdn.end() ? 0 : found->second.size();
    if (copies != 1) {
      wrong.push_back(base::Sprintf("%s held %d times", fqdnOf(prefix, i), copies));
    } else if (found->second[0].rdata.value("address", "") != address(*updated, i)) {
      wrong.push_back(
          base::Sprintf("%s holds %s", fqdnOf(prefix, i), found->second[0].rdata.dump()));
    }
  }
  if (total != static_cast<size_t>(count)) {
    wrong.push_back(base::Sprintf("%d records in the zone, not %d", total, count));
  }
  return wrong;
}

// A dyn_record instance as the host keeps it between calls.
struct Instance {
  DataValue state;
  std::string private_data;
};

// The plug-in, launched and configured as a host does, on one connection.
class Host {
 public:
  Host(const Options& options, const dyn_emulator::Emulator& emulator) {
    devhost::LaunchOptions launch;
    launch.executable = options.plugin;
    launch.environment = {{"DYN_API_URL", emulator.BaseURL()},
                          {"DYN_API_CA_FILE", emulator.CAFile()},
                          {"DYN_CUSTOMER_NAME", "acme"},
                          {"DYN_USERNAME", "alice"},
                          {"DYN_PASSWORD", "s3cret"}};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) launch.environment[name] = value;
    }
    launch.handshake_timeout = std::chrono::seconds(30);
    plugin_ = check("launch", devhost::PluginProcess::Launch(launch));
    client_ = check("dial", plugin_->Dial());
    provider_ = std::make_unique<devhost::ProviderClient>(client_->channel(), kCallTimeout);
    const auto schema = check("schema", provider_->GetSchema());
    block_ = *schema.schemas.Resource("dyn_record");
    const auto prepared =
        check("prepare",
              provider_->PrepareProviderConfig(check(
                  "config", values::DecodeValueJSON("{}", schema.schemas.provider.ImpliedType()))));
    const auto configured =
        check("configure", provider_->Configure(*prepared.prepared_config.value, "1.0.0"));
    if (configured.HasErrors()) die("configure", configured.diagnostics[0].summary);
  }

  pid_t pid() const { return plugin_->process().pid(); }

  DataValue Null() const { return DataValue::Null(block_.ImpliedType()); }

  DataValue Config(std::string_view name, const std::string& value) const {
    return check("record", values::DecodeValueJSON(
                               base::Sprintf(R"({"zone":%q,"name":%q,"type":"A","value":%q})",
                                             kZone, name, value),
                               block_.ImpliedType()));
  }

  // The plan and apply that take `prior` to `config`; returns the new instance, or what failed.
  base::Result<Instance> Change(const Instance& prior, const DataValue& config) const {
    const DataValue proposed = devhost::ProposedNewState(block_, prior.state, config);
    ASSIGN_OR_RETURN(auto plan, provider_->PlanResourceChange("dyn_record", prior.state, proposed,
                                                              config, prior.private_data));
    RETURN_IF_ERROR(firstError("plan", plan));
    if (!plan.planned_state.ok()) return base::Failf("plan: %s", plan.planned_state.error);
    if (!prior.state.IsNull() && !config.IsNull() && !plan.requires_replace.empty()) {
      return base::Fail("plan: a replacement, not an update");
    }
    ASSIGN_OR_RETURN(auto applied, provider_->ApplyResourceChange("dyn_record", prior.state,
                                                                  *plan.planned_state.value, config,
                                                                  plan.response.planned_private()));
    RETURN_IF_ERROR(firstError("apply", applied));
    if (!applied.new_state.ok()) return base::Failf("apply: %s", applied.new_state.error);
    return Instance{*applied.new_state.value, applied.response.private_()};
  }

  // Ends the plug-in through the controller; returns what went wrong, if anything.
  std::vector<std::string> Shutdown() {
    std::vector<std::string> wrong;
    if (base::Status sent = client_->Shutdown(); !sent) wrong.push_back(sent.error().message());
    const auto status = plugin_->WaitForExit(std::chrono::seconds(30));
    if (!status || *status != devhost::ExitStatus::Code(0)) {
      wrong.push_back("the plug-in ended with " + (status ? status->ToString() : "no exit"));
    }
    if (!plugin_->process().WaitForOutputClosed(std::chrono::seconds(30))) {
      wrong.push_back("the plug-in's standard error stayed open");
    }
    const std::string log = plugin_->process().StandardError();
    for (const char* report : {"Sanitizer", "runtime error:"}) {
      const size_t at = log.find(report);
      if (at != std::string::npos) wrong.push_back("a sanitizer report: " + log.substr(at, 2000));
    }
    return wrong;
  }

 private:
  template <class Answer>
  static base::Status firstError(const char* call, const Answer& answer) {
    for (const auto& d : answer.diagnostics) {
      if (d.severity == plugin::convert::HostDiagnostic::Severity::kError) {
        return base::Failf("%s: %s: %s", call, d.summary, d.detail);
      }
    }
    return base::Ok();
  }

  std::unique_ptr<devhost::PluginProcess> plugin_;
  std::unique_ptr<devhost::PluginClient> client_;
  std::unique_ptr<devhost::ProviderClient> provider_;
  configs::configschema::Block block_;
};

// One phase's outcome.
struct Phase {
  std::string name;
  int errors = 0;
  double wall_s = 0;
  double direct_s = 0;
  std::vector<std::string> wrong;
};

// The three phases through the plug-in for records `prefix`0 .. count-1, each checked.
std::vector<Phase> runThroughPlugin(const Host& host, const dyn_emulator::Emulator& emulator,
                                    std::string_view prefix, int count, int in_flight) {
  std::vector<Phase> report;
  std::vector<Instance> instances(count, Instance{host.Null(), ""});
  const auto phase = [&](const char* name, std::optional<bool> updated) {
    Failures failures;
    const double wall = runInFlight(count, in_flight, [&](int i) {
      const DataValue config =
          updated ? host.Config(recordName(prefix, i), address(*updated, i)) : host.Null();
      auto changed = host.Change(instances[i], config);
      if (!changed) return failures.Add(recordName(prefix, i) + ": " + changed.error().message());
      instances[i] = std::move(*changed);
    });
    failures.Print(name);
    report.push_back(
        {name, failures.count(), wall, 0, checkRecords(emulator, prefix, count, updated)});
  };
  phase("create", false);
  phase("update", true);
  phase("destroy", std::nullopt);
  return report;
}

// The environment of the direct Dyn client: the emulator's address and CA.
class MapEnv final : public platform::Environment {
 public:
  explicit MapEnv(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
  std::optional<std::string> Lookup(std::string_view name) const override {
    const auto it = vars_.find(std::string(name));
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> vars_;
};

// The Dyn client's own log lines would swamp the report.
class NullWriter final : public platform::Writer {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
};

// The emulator's own time for each phase: the requests the provider sends for it, made straight
// with its Dyn client under a lock held as the provider holds its own (the read-back after a
// create or update runs outside it). Records "direct"0 .. count-1; their checks join the report.
void runDirect(const dyn_emulator::Emulator& emulator, int count, int in_flight,
               std::vector<Phase>& report) {
  helper::logging::PlainLog().SetOutput(std::make_shared<NullWriter>());
  const MapEnv env({{"DYN_API_URL", emulator.BaseURL()}, {"DYN_API_CA_FILE", emulator.CAFile()}});
  auto client = check("dyn client", dynapi::NewConvenientClient("acme", env));
  if (base::Status in = client.Login("alice", "s3cret"); !in) die("login", in.error().message());
  std::mutex lock;
  std::vector<dynapi::Record> records(count);
  const auto fail = [](base::Status status) {
    if (!status) die("direct request", status.error().message());
  };
  const auto readBack = [&](dynapi::Record record) { fail(client.GetRecord(record)); };
  const auto phase = [&](Phase& timed, const std::function<void(int)>& work) {
    timed.direct_s = runInFlight(count, in_flight, work);
  };
  phase(report[0], [&](int i) {
    dynapi::Record& r = records[i];
    r = {.ID = "",
         .Zone = std::string(kZone),
         .Name = recordName("direct", i),
         .Value = address(false, i),
         .Type = "A",
         .FQDN = "",
         .TTL = ""};
    {
      std::lock_guard held(lock);
      fail(client.CreateRecord(r));
      fail(client.PublishZone(r.Zone));
      fail(client.GetRecordID(r));
    }
    readBack(r);
  });
  phase(report[1], [&](int i) {
    dynapi::Record& r = records[i];
    r.Value = address(true, i);
    r.FQDN = "";
    {
      std::lock_guard held(lock);
      fail(client.UpdateRecord(r));
      fail(client.PublishZone(r.Zone));
      fail(client.GetRecordID(r));
    }
    readBack(r);
  });
  phase(report[2], [&](int i) {
    std::lock_guard held(lock);
    fail(client.DeleteRecord(records[i]));
    fail(client.PublishZone(records[i].Zone));
  });
  for (const auto& wrong : checkRecords(emulator, "direct", 0, std::nullopt)) {
    report[2].wrong.push_back("direct: " + wrong);
  }
}

void printReport(const Options& options, const std::vector<Phase>& phases) {
  std::printf("%d records, %d in flight, plug-in %s\n", options.records, options.in_flight,
              options.plugin.c_str());
  std::printf("%-8s %7s %10s %10s %7s\n", "phase", "errors", "plugin_s", "emulator_s", "ratio");
  for (const Phase& p : phases) {
    std::printf("%-8s %7d %10.3f %10.3f %7.2f\n", p.name.c_str(), p.errors, p.wall_s, p.direct_s,
                p.direct_s > 0 ? p.wall_s / p.direct_s : 0.0);
    for (size_t i = 0; i < p.wrong.size() && i < 5; ++i) {
      std::printf("  %s: %s\n", p.name.c_str(), p.wrong[i].c_str());
    }
    if (p.wrong.size() > 5) std::printf("  %s: %zu more\n", p.name.c_str(), p.wrong.size() - 5);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  auto emulator = check("emulator", dyn_emulator::Emulator::Start());
  emulator->AddUser("acme", "alice", "s3cret");
  emulator->AddZone(std::string(kZone));

  Host host(options, *emulator);
  const long rss_start = residentKiB(host.pid());
  const std::vector<Phase> warm_up = runThroughPlugin(
      host, *emulator, "warm", std::max(10, options.records / 10), options.in_flight);
  const long rss_warm = residentKiB(host.pid());
  std::vector<Phase> phases =
      runThroughPlugin(host, *emulator, "r", options.records, options.in_flight);
  const long rss_end = residentKiB(host.pid());
  const std::vector<std::string> shutdown = host.Shutdown();

  runDirect(*emulator, options.records, options.in_flight, phases);
  printReport(options, phases);
  std::printf(
      "resident KiB: %ld configured, %ld after the warm-up, %ld after the run "
      "(%+ld since the warm-up, %+ld since configured)\n",
      rss_start, rss_warm, rss_end, rss_end - rss_warm, rss_end - rss_start);
  for (const std::string& wrong : shutdown) std::printf("  shutdown: %s\n", wrong.c_str());

  bool passed = shutdown.empty();
  for (const Phase& p : warm_up) {
    if (p.errors == 0 && p.wrong.empty()) continue;
    std::printf("  warm-up %s: %d errors, %zu checks failed\n", p.name.c_str(), p.errors,
                p.wrong.size());
    passed = false;
  }
  for (const Phase& p : phases) passed = passed && p.errors == 0 && p.wrong.empty();
  std::printf("%s\n", passed ? "PASS" : "FAIL");
  return passed ? 0 : 1;
}
