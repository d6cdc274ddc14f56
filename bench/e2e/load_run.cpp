// The load run: one plug-in process serving many dyn_record creates, then their updates, then
// their destroys, each a plan and an apply, with a fixed number of calls in flight at a time as a
// host's parallelism runs them, against a local dyn-emulator.
//
//   load_run [--records N] [--in-flight K] [--rate-limit EVERY:SECONDS] [--plugin PATH]
//
// With --rate-limit the emulator answers every request of the account with 429 for SECONDS after
// every EVERY requests, as Dyn's account-wide rate limit does; the provider and the direct client
// both wait it out.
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
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/mutex.h"
#include "dyn-emulator/emulator.h"
#include "dynapi/convenient_client.h"
#include "helper/logging/plain_logger.h"
#include "plugin_host.h"
#include "testing/fakes.h"

namespace {

using bench_e2e::Check;
using bench_e2e::Die;
using bench_e2e::Instance;
using bench_e2e::kZone;
using bench_e2e::PluginHost;
using Clock = std::chrono::steady_clock;
using values::DataValue;

struct Options {
  int records = 1000;
  int in_flight = 10;
  dyn_emulator::RateLimit rate_limit;
  std::string plugin = VN_PLUGIN_EXECUTABLE;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "load_run: %s\nusage: load_run [--records N] [--in-flight K] "
               "[--rate-limit EVERY:SECONDS] [--plugin PATH]\n",
               message);
  std::exit(2);
}

int positive(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 1 || n > 100000) usage("counts are from 1 to 100000");
  return static_cast<int>(n);
}

// "EVERY:SECONDS".
dyn_emulator::RateLimit rateLimit(const char* text) {
  const std::string_view spec = text;
  const size_t colon = spec.find(':');
  if (colon == std::string_view::npos) usage("--rate-limit takes EVERY:SECONDS");
  dyn_emulator::RateLimit limit;
  limit.every = positive(std::string(spec.substr(0, colon)).c_str());
  limit.seconds = std::chrono::seconds(positive(std::string(spec.substr(colon + 1)).c_str()));
  return limit;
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
    } else if (flag == "--rate-limit") {
      options.rate_limit = rateLimit(value);
    } else if (flag == "--plugin") {
      options.plugin = value;
    } else {
      usage("unknown flag");
    }
  }
  return options;
}

// The plug-in's resident set, in KiB, from /proc.
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  Die("resident memory", "no VmRSS in /proc/" + std::to_string(pid) + "/status");
}

// What went wrong in a phase: every failure counted, the first few kept to show.
class Failures {
 public:
  void Add(std::string message) {
    base::MutexLock lock(mu_);
    if (shown_.size() < kShown) shown_.push_back(std::move(message));
    ++count_;
  }
  int count() const {
    base::MutexLock lock(mu_);
    return count_;
  }
  void Print(std::string_view phase) const {
    base::MutexLock lock(mu_);
    for (const std::string& message : shown_) {
      std::printf("  %.*s: %s\n", static_cast<int>(phase.size()), phase.data(), message.c_str());
    }
  }

 private:
  static constexpr size_t kShown = 5;
  mutable base::Mutex mu_;
  std::vector<std::string> shown_ GUARDED_BY(mu_);
  int count_ GUARDED_BY(mu_) = 0;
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

// One phase's outcome.
struct Phase {
  std::string name;
  int errors = 0;
  double wall_s = 0;
  double direct_s = 0;
  std::vector<std::string> wrong;
};

// The three phases through the plug-in for records `prefix`0 .. count-1, each checked.
std::vector<Phase> runThroughPlugin(const PluginHost& host, const dyn_emulator::Emulator& emulator,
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

// The emulator's own time for each phase: the requests the provider sends for it, made straight
// with its Dyn client under a lock held as the provider holds its own (a read-back after a
// create or update, needed only when Dyn's answer did not hold the record, runs outside it).
// Records "direct"0 .. count-1; their checks join the report.
void runDirect(const dyn_emulator::Emulator& emulator, int count, int in_flight,
               std::vector<Phase>& report) {
  // The log lines would swamp the report.
  helper::logging::PlainLog().SetOutput(std::make_shared<testing_vn::NullWriter>());
  const testing_vn::MapEnvironment env{{"DYN_API_URL", emulator.BaseURL()},
                                       {"DYN_API_CA_FILE", emulator.CAFile()}};
  auto client = Check("dyn client", dynapi::NewConvenientClient("acme", env));
  if (base::Status in = client.Login("alice", "s3cret"); !in) Die("login", in.error().message());
  std::mutex lock;
  std::vector<dynapi::Record> records(count);
  const auto fail = [](base::Status status) {
    if (!status) Die("direct request", status.error().message());
  };
  // The answer holds the record, so there is nothing to read back; without it, the record is.
  const auto readBack = [&](const dynapi::AnsweredRecord& answered, dynapi::Record record) {
    if (!answered.Whole) fail(client.GetRecord(record));
  };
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
    dynapi::AnsweredRecord answered;
    {
      std::lock_guard held(lock);
      fail(client.CreateRecord(r, &answered));
      fail(client.PublishZone(r.Zone));
    }
    readBack(answered, r);
  });
  phase(report[1], [&](int i) {
    dynapi::Record& r = records[i];
    r.Value = address(true, i);
    r.FQDN = "";
    dynapi::AnsweredRecord answered;
    {
      std::lock_guard held(lock);
      fail(client.UpdateRecord(r, &answered));
      if (!answered.ID.empty()) r.ID = answered.ID;
      fail(client.PublishZone(r.Zone));
    }
    readBack(answered, r);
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
  if (options.rate_limit.every > 0) {
    std::printf("429 for %lld s after every %lld requests\n",
                static_cast<long long>(options.rate_limit.seconds.count()),
                static_cast<long long>(options.rate_limit.every));
  }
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
  const auto emulator = bench_e2e::StartEmulator();
  PluginHost host(options.plugin, *emulator);
  emulator->SetRateLimit(options.rate_limit);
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
