// The figures of the plug-in's provider calls, each a ratio against a baseline measured in the
// same run, pair by pair: the subject and its baseline take turns (which of the two goes first
// alternates), a round's ratio is the median of its subjects over the median of its baselines,
// and each figure prints the least, median and greatest ratio of its rounds. This machine's
// absolute times drift far more than these ratios.
//
//   call_figures [--rounds R] [--pairs N] [--plugin PATH] [--baseline PATH] [--only TEXT]
//
// Against the real executable, launched as a host launches it, once over automatic mutual TLS
// and once over plain TCP, configured against a local dyn-emulator:
//
//   plan create, plan update, GetSchema, a plan of an unknown type (the call's round trip
//       without the provider's work)           against a health Check on the same connection
//   gRPC's own floor: a synchronous and a callback echo of 100 bytes by a minimal server of the
//       same libraries (the start-up baseline)  against a health Check on that server
//   apply of a create and of an update, ReadResource: wall time against the same Dyn requests
//       made by the plug-in's own Dyn client in this process (plus one health round trip for an
//       apply), and against curl's, on one kept-alive connection, where curl is installed;
//       the plug-in's processor time against the Dyn client's for the same requests
//   the emulator's update in a zone of 4,000 records against one in a zone of 1,000
//
// The processor time of the plug-in is that of all its threads (from /proc, in nanoseconds); the
// Dyn client's is that of the thread making the requests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "devhost/proposed_state.h"
#include "dyn-emulator/emulator.h"
#include "dynapi/convenient_client.h"
#include "health.grpc.pb.h"
#include "helper/logging/plain_logger.h"
#include "plugin_host.h"
#include "testing/fakes.h"
#include "values/msgpack.h"
#include "vnplugin5.grpc.pb.h"

namespace {

using bench_e2e::Check;
using bench_e2e::Die;
using bench_e2e::Instance;
using bench_e2e::kZone;
using bench_e2e::PluginHost;
using Clock = std::chrono::steady_clock;
using values::DataValue;

struct Options {
  int rounds = 5;
  int pairs = 40;
  std::string plugin = VN_PLUGIN_EXECUTABLE;
  std::string baseline = VN_BASELINE_EXECUTABLE;
  // Only the figures whose name or baseline holds this text (for profiling one of them).
  std::string only;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "call_figures: %s\nusage: call_figures [--rounds R] [--pairs N] [--plugin PATH] "
               "[--baseline PATH] [--only TEXT]\n",
               message);
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (i + 1 == argc) usage("every flag takes a value");
    const char* value = argv[++i];
    const auto count = [&] {
      const int n = std::atoi(value);
      if (n < 1 || n > 10000) usage("counts are from 1 to 10000");
      return n;
    };
    if (flag == "--rounds") {
      options.rounds = count();
    } else if (flag == "--pairs") {
      options.pairs = count();
    } else if (flag == "--plugin") {
      options.plugin = value;
    } else if (flag == "--baseline") {
      options.baseline = value;
    } else if (flag == "--only") {
      options.only = value;
    } else {
      usage("unknown flag");
    }
  }
  return options;
}

// What one operation cost: its wall time and the processor time it is charged with, in
// microseconds; a negative processor time is not known.
struct Cost {
  double wall_us = 0;
  double cpu_us = -1;
};

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double threadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The processor time of every thread of process `pid` so far, in microseconds.
double processCpuMicros(pid_t pid) {
  double total = 0;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream stat(task.path() / "schedstat");
    double nanos = 0;
    if (stat >> nanos) total += nanos / 1e3;
  }
  return total;
}

// Times `op` and charges it with process `pid`'s processor time.
Cost processCost(pid_t pid, const std::function<void()>& op) {
  const double cpu = processCpuMicros(pid);
  const Clock::time_point start = Clock::now();
  op();
  const double wall = microsSince(start);
  return {wall, processCpuMicros(pid) - cpu};
}

// Times `op` and charges it with this thread's processor time.
Cost threadCost(const std::function<void()>& op) {
  const double cpu = threadCpuMicros();
  const Clock::time_point start = Clock::now();
  op();
  return {microsSince(start), threadCpuMicros() - cpu};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One figure: its rounds' ratios of wall time and of processor time, and the medians of both
// sides over every pair.
struct Figure {
  std::string name;
  std::string baseline;
  std::vector<double> wall_ratios;
  std::vector<double> cpu_ratios;
  double subject_us = 0;
  double baseline_us = 0;
  // The medians of the processor times, when both sides have one.
  double subject_cpu_us = -1;
  double baseline_cpu_us = -1;
};

// The measurement of one pair's sides; `between` runs after each pair, untimed.
struct Pair {
  std::function<Cost()> subject;
  std::function<Cost()> baseline;
  std::function<void()> between = [] {};
};

bool selected(const Figure& figure, const Options& options) {
  return (figure.name + " " + figure.baseline).find(options.only) != std::string::npos;
}

Figure measure(std::string name, std::string baseline, const Options& options, const Pair& pair) {
  Figure figure{std::move(name), std::move(baseline), {}, {}, 0, 0};
  if (!selected(figure, options)) return figure;
  std::vector<double> all_subjects, all_baselines, all_subject_cpu, all_baseline_cpu;
  for (int round = 0; round < options.rounds; ++round) {
    std::vector<double> subject_wall, baseline_wall, subject_cpu, baseline_cpu;
    for (int i = 0; i < options.pairs; ++i) {
      const auto subject = [&] {
        const Cost cost = pair.subject();
        subject_wall.push_back(cost.wall_us);
        if (cost.cpu_us >= 0) subject_cpu.push_back(cost.cpu_us);
      };
      const auto base = [&] {
        const Cost cost = pair.baseline();
        baseline_wall.push_back(cost.wall_us);
        if (cost.cpu_us >= 0) baseline_cpu.push_back(cost.cpu_us);
      };
      if (i % 2 == 0) {
        subject();
        base();
      } else {
        base();
        subject();
      }
      pair.between();
    }
    figure.wall_ratios.push_back(median(subject_wall) / median(baseline_wall));
    if (!subject_cpu.empty() && !baseline_cpu.empty()) {
      figure.cpu_ratios.push_back(median(subject_cpu) / median(baseline_cpu));
      all_subject_cpu.insert(all_subject_cpu.end(), subject_cpu.begin(), subject_cpu.end());
      all_baseline_cpu.insert(all_baseline_cpu.end(), baseline_cpu.begin(), baseline_cpu.end());
    }
    all_subjects.insert(all_subjects.end(), subject_wall.begin(), subject_wall.end());
    all_baselines.insert(all_baselines.end(), baseline_wall.begin(), baseline_wall.end());
  }
  figure.subject_us = median(all_subjects);
  figure.baseline_us = median(all_baselines);
  if (!all_subject_cpu.empty()) {
    figure.subject_cpu_us = median(all_subject_cpu);
    figure.baseline_cpu_us = median(all_baseline_cpu);
  }
  return figure;
}

// A figure whose baseline runs as a block of `pairs` measurements at a time (curl's, one process
// each, whose start would disturb a subject measured right after it): each round measures a
// block of subjects and a block of baselines, which of the two first alternating by round.
Figure measureBlocks(std::string name, std::string baseline, const Options& options,
                     const std::function<Cost()>& subject,
                     const std::function<std::vector<double>(int)>& baselines) {
  Figure figure{std::move(name), std::move(baseline), {}, {}, 0, 0};
  if (!selected(figure, options)) return figure;
  std::vector<double> all_subjects, all_baselines;
  for (int round = 0; round < options.rounds; ++round) {
    std::vector<double> subjects, bases;
    const auto subjectBlock = [&] {
      for (int i = 0; i < options.pairs; ++i) subjects.push_back(subject().wall_us);
    };
    if (round % 2 == 0) subjectBlock();
    bases = baselines(options.pairs);
    if (round % 2 == 1) subjectBlock();
    figure.wall_ratios.push_back(median(subjects) / median(bases));
    all_subjects.insert(all_subjects.end(), subjects.begin(), subjects.end());
    all_baselines.insert(all_baselines.end(), bases.begin(), bases.end());
  }
  figure.subject_us = median(all_subjects);
  figure.baseline_us = median(all_baselines);
  return figure;
}

std::string ratios(const std::vector<double>& r) {
  if (r.empty()) return "-";
  const auto [least, most] = std::minmax_element(r.begin(), r.end());
  return base::Sprintf("%s / %s / %s", base::Sprintf("%.2f", *least),
                       base::Sprintf("%.2f", median(r)), base::Sprintf("%.2f", *most));
}

void print(const Figure& f) {
  if (f.wall_ratios.empty()) return;  // left out
  const auto cpu = [](double us) { return us < 0 ? std::string("-") : base::Sprintf("%.1f", us); };
  std::printf("%-44s %-40s %-20s %-20s %9.1f %9.1f %9s %9s\n", f.name.c_str(), f.baseline.c_str(),
              ratios(f.wall_ratios).c_str(), ratios(f.cpu_ratios).c_str(), f.subject_us,
              f.baseline_us, cpu(f.subject_cpu_us).c_str(), cpu(f.baseline_cpu_us).c_str());
  std::fflush(stdout);
}

// A plug-in, or the baseline server, as the figures call it: prebuilt requests on the raw stub,
// so that the client's own work is the same small amount on both sides.
class Calls {
 public:
  explicit Calls(const std::shared_ptr<grpc::Channel>& channel)
      : stub_(vnplugin5::Provider::NewStub(channel)),
        health_(grpc::health::v1::Health::NewStub(channel)) {
    health_request_.set_service("plugin");
  }

  Cost Health(pid_t pid) const {
    return processCost(pid, [&] {
      grpc::ClientContext context;
      grpc::health::v1::HealthCheckResponse response;
      const grpc::Status status = health_->Check(&context, health_request_, &response);
      if (!status.ok()) Die("health", status.error_message());
    });
  }

  template <class Request, class Response>
  using Method = grpc::Status (vnplugin5::Provider::Stub::*)(grpc::ClientContext*, const Request&,
                                                             Response*);
  template <class Request, class Response>
  Cost Call(pid_t pid, Method<Request, Response> method, const Request& request) const {
    return processCost(pid, [&] {
      grpc::ClientContext context;
      Response response;
      const grpc::Status status = ((*stub_).*method)(&context, request, &response);
      if (!status.ok()) Die("call", status.error_message());
    });
  }

 private:
  std::unique_ptr<vnplugin5::Provider::Stub> stub_;
  std::unique_ptr<grpc::health::v1::Health::Stub> health_;
  grpc::health::v1::HealthCheckRequest health_request_;
};

// The Dyn requests of the provider's operations, made straight with its Dyn client.
class DirectRequests {
 public:
  explicit DirectRequests(const dyn_emulator::Emulator& emulator)
      : env_{{"DYN_API_URL", emulator.BaseURL()}, {"DYN_API_CA_FILE", emulator.CAFile()}},
        client_(Check("dyn client", dynapi::NewConvenientClient("acme", env_))) {
    if (base::Status in = client_.Login("alice", "s3cret"); !in) Die("login", in.error().message());
  }

  const dynapi::ConvenientClient& client() const { return client_; }

  // Create, publish, identifier lookup and read back, as the provider's create sends them.
  void Create(dynapi::Record& r) const {
    ok("create", client_.CreateRecord(r));
    ok("publish", client_.PublishZone(r.Zone));
    ok("lookup", client_.GetRecordID(r));
    Read(r);
  }
  // Update, publish, identifier lookup and read back.
  void Update(dynapi::Record& r) const {
    r.FQDN = "";
    ok("update", client_.UpdateRecord(r));
    ok("publish", client_.PublishZone(r.Zone));
    ok("lookup", client_.GetRecordID(r));
    Read(r);
  }
  void Read(dynapi::Record r) const { ok("read", client_.GetRecord(r)); }
  void Delete(dynapi::Record& r) const {
    ok("delete", client_.DeleteRecord(r));
    ok("publish", client_.PublishZone(r.Zone));
  }

 private:
  static void ok(std::string_view what, const base::Status& status) {
    if (!status) Die(what, status.error().message());
  }

  const testing_vn::MapEnvironment env_;
  dynapi::ConvenientClient client_;
};

dynapi::Record aRecord(std::string zone, std::string name, std::string value) {
  return {.ID = "",
          .Zone = std::move(zone),
          .Name = std::move(name),
          .Value = std::move(value),
          .Type = "A",
          .FQDN = "",
          .TTL = ""};
}

// curl, when installed: one process per block of measurements, timed by curl itself.
class Curl {
 public:
  Curl(const dyn_emulator::Emulator& emulator, std::string token)
      : base_(emulator.BaseURL()), ca_(emulator.CAFile()), token_(std::move(token)) {
    available_ = std::system("command -v curl >/dev/null 2>&1") == 0;
    char path[] = "/tmp/call_figures_curl_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) Die("curl", "no temporary file");
    close(fd);
    config_ = path;
  }
  ~Curl() { std::filesystem::remove(config_); }
  Curl(const Curl&) = delete;
  Curl& operator=(const Curl&) = delete;

  bool available() const { return available_; }

  struct Transfer {
    std::string method;
    std::string endpoint;
    std::string body;  // none when empty
  };

  // The wall time of each group of transfers, in microseconds, all made by one curl process on
  // one kept-alive connection, which a first GET of `warm_up` opens (the TLS handshake is not
  // counted).
  std::vector<double> Times(const std::string& warm_up,
                            const std::vector<std::vector<Transfer>>& groups) const {
    std::vector<Transfer> transfers = {{"GET", warm_up, ""}};
    for (const auto& group : groups) transfers.insert(transfers.end(), group.begin(), group.end());
    const std::vector<double> seconds = run(transfers);
    std::vector<double> times;
    size_t next = 1;
    for (const auto& group : groups) {
      double total = 0;
      for (size_t i = 0; i < group.size(); ++i) total += seconds[next++] * 1e6;
      times.push_back(total);
    }
    return times;
  }

 private:
  // The time of each transfer, in seconds.
  std::vector<double> run(const std::vector<Transfer>& transfers) const {
    {
      std::ofstream out(config_);
      for (const Transfer& t : transfers) {
        if (&t != &transfers.front()) out << "next\n";
        out << "url = \"" << base_ << "/" << t.endpoint << "\"\n"
            << "request = " << t.method << "\n"
            << "header = \"Auth-Token: " << token_ << "\"\n"
            << "header = \"Content-Type: application/json\"\n"
            << "cacert = \"" << ca_ << "\"\n"
            << "output = /dev/null\nsilent\nshow-error\n"
            << "write-out = \"%{time_total}\\n\"\n";
        if (!t.body.empty()) out << "data = " << quoted(t.body) << "\n";
      }
    }
    FILE* pipe = popen(("curl -K " + config_).c_str(), "r");
    if (pipe == nullptr) Die("curl", "cannot run");
    std::vector<double> seconds;
    for (double s = 0; std::fscanf(pipe, "%lf", &s) == 1;) seconds.push_back(s);
    if (pclose(pipe) != 0 || seconds.size() != transfers.size()) Die("curl", "failed");
    return seconds;
  }

  static std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  std::string base_, ca_, token_, config_;
  bool available_ = false;
};

// The plug-in's figures over one kind of connection.
void planFigures(const Options& options, const PluginHost& host, std::string_view over) {
  const Calls calls(host.client().channel());
  const pid_t pid = host.pid();
  const values::DataType& type = host.block().ImpliedType();
  const auto request = [&](const Instance& prior, const DataValue& config) {
    vnplugin5::PlanResourceChange::Request r;
    r.set_type_name("dyn_record");
    r.mutable_prior_state()->set_msgpack(Check("encode", values::EncodeMsgpack(prior.state, type)));
    r.mutable_proposed_new_state()->set_msgpack(Check(
        "encode",
        values::EncodeMsgpack(devhost::ProposedNewState(host.block(), prior.state, config), type)));
    r.mutable_config()->set_msgpack(Check("encode", values::EncodeMsgpack(config, type)));
    r.set_prior_private(prior.private_data);
    return r;
  };
  const Instance none{host.Null(), ""};
  const DataValue one = host.Config("plan", "192.0.2.1");
  const Instance created = Check("create", host.Change(none, one));
  const auto create = request(none, one);
  const auto update = request(created, host.Config("plan", "192.0.2.2"));
  vnplugin5::PlanResourceChange::Request unknown;
  unknown.set_type_name("dyn_nothing");
  const vnplugin5::GetProviderSchema::Request schema;

  const auto health = [&] { return calls.Health(pid); };
  const auto plan = [&](const vnplugin5::PlanResourceChange::Request& r) {
    return [&calls, pid, &r] {
      return calls.Call(pid, &vnplugin5::Provider::Stub::PlanResourceChange, r);
    };
  };
  const std::string check = base::Sprintf("health Check, %s", over);
  print(measure(base::Sprintf("PlanResourceChange, create (%s)", over), check, options,
                {plan(create), health}));
  print(measure(base::Sprintf("PlanResourceChange, update (%s)", over), check, options,
                {plan(update), health}));
  print(measure(
      base::Sprintf("GetSchema (%s)", over), check, options,
      {[&] { return calls.Call(pid, &vnplugin5::Provider::Stub::GetSchema, schema); }, health}));
  print(measure(base::Sprintf("plan of an unknown type (%s)", over), check, options,
                {plan(unknown), health}));
  (void)Check("destroy", host.Change(created, host.Null()));
}

// gRPC's own floor: the baseline server's echoes against its health Check.
void floorFigures(const Options& options, const dyn_emulator::Emulator&) {
  devhost::LaunchOptions launch;
  launch.executable = options.baseline;
  launch.environment = {{"VN_BASELINE_ECHO", "1"}};
  auto server = Check("baseline", devhost::PluginProcess::Launch(launch));
  auto client = Check("dial baseline", server->Dial());
  const Calls calls(client->channel());
  const pid_t pid = server->process().pid();
  const std::string bytes(100, 'x');
  vnplugin5::PlanResourceChange::Request sync;
  sync.set_prior_private(bytes);
  vnplugin5::ReadResource::Request callback;
  callback.set_private_(bytes);
  const auto health = [&] { return calls.Health(pid); };
  print(measure(
      "gRPC's synchronous echo of 100 bytes (TLS)", "health Check, same server", options,
      {[&] { return calls.Call(pid, &vnplugin5::Provider::Stub::PlanResourceChange, sync); },
       health}));
  print(
      measure("gRPC's callback echo of 100 bytes (TLS)", "health Check, same server", options,
              {[&] { return calls.Call(pid, &vnplugin5::Provider::Stub::ReadResource, callback); },
               health}));
  (void)client->Shutdown();
  (void)server->WaitForExit(std::chrono::seconds(10));
}

// The applies and the read against the Dyn client's requests and curl's.
void applyFigures(const Options& options, const PluginHost& host,
                  const dyn_emulator::Emulator& emulator) {
  const DirectRequests direct(emulator);
  const Curl curl(emulator, direct.client().Token());
  const Calls calls(host.client().channel());
  const pid_t pid = host.pid();
  const std::string zone(kZone);
  int serial = 0;

  // Creates: the plug-in's and the client's records are destroyed between pairs, so that the
  // zone keeps its size.
  Instance made{host.Null(), ""};
  dynapi::Record direct_made;
  const auto planned = [&](const Instance& prior, const DataValue& config) {
    return Check("plan", host.Plan(prior, config));
  };
  std::optional<devhost::PlanResourceChangeAnswer> plan;
  std::optional<DataValue> config;
  const auto prepareCreate = [&] {
    config = host.Config("c" + std::to_string(++serial), "198.18.0.1");
    plan = planned({host.Null(), ""}, *config);
  };
  const auto applyCreate = [&] {
    return processCost(pid, [&] {
      auto applied = Check("apply", host.Apply({host.Null(), ""}, *plan, *config));
      if (base::Status ok = bench_e2e::FirstError(applied); !ok) Die("apply", ok.error().message());
      made = {*applied.new_state.value, applied.response.private_()};
    });
  };
  const auto cleanUp = [&] {
    (void)Check("destroy", host.Change(made, host.Null()));
    direct.Delete(direct_made);
    prepareCreate();
  };
  prepareCreate();
  print(measure("apply of a create, wall", "Dyn client's requests + health Check", options,
                {applyCreate,
                 [&] {
                   direct_made = aRecord(zone, "d" + std::to_string(++serial), "198.18.0.1");
                   const Cost requests = threadCost([&] { direct.Create(direct_made); });
                   const Cost health = calls.Health(pid);
                   return Cost{requests.wall_us + health.wall_us, -1};
                 },
                 cleanUp}));
  print(measure("apply of a create, plug-in processor time", "Dyn client's, same requests", options,
                {[&] {
                   const Cost c = applyCreate();
                   return Cost{c.cpu_us, -1};
                 },
                 [&] {
                   direct_made = aRecord(zone, "d" + std::to_string(++serial), "198.18.0.1");
                   const Cost c = threadCost([&] { direct.Create(direct_made); });
                   return Cost{c.cpu_us, -1};
                 },
                 cleanUp}));

  // Updates and reads of one record each, back and forth.
  Instance record = Check("create", host.Change({host.Null(), ""}, host.Config("u", "198.18.0.1")));
  dynapi::Record direct_record = aRecord(zone, "du", "198.18.0.1");
  direct.Create(direct_record);
  bool forth = true;
  const auto updatePlan = [&] {
    config = host.Config("u", forth ? "198.18.0.2" : "198.18.0.1");
    plan = planned(record, *config);
  };
  const auto applyUpdate = [&] {
    return processCost(pid, [&] {
      auto applied = Check("apply", host.Apply(record, *plan, *config));
      if (base::Status ok = bench_e2e::FirstError(applied); !ok) Die("apply", ok.error().message());
      record = {*applied.new_state.value, applied.response.private_()};
    });
  };
  const auto directUpdate = [&] {
    direct_record.Value = forth ? "198.18.0.2" : "198.18.0.1";
    return threadCost([&] { direct.Update(direct_record); });
  };
  const auto next = [&] {
    forth = !forth;
    updatePlan();
  };
  updatePlan();
  print(measure("apply of an update, wall", "Dyn client's requests + health Check", options,
                {applyUpdate,
                 [&] {
                   const Cost requests = directUpdate();
                   return Cost{requests.wall_us + calls.Health(pid).wall_us, -1};
                 },
                 next}));
  print(measure("apply of an update, plug-in processor time", "Dyn client's, same requests",
                options,
                {[&] {
                   return Cost{applyUpdate().cpu_us, -1};
                 },
                 [&] {
                   return Cost{directUpdate().cpu_us, -1};
                 },
                 next}));

  vnplugin5::ReadResource::Request read;
  read.set_type_name("dyn_record");
  read.mutable_current_state()->set_msgpack(
      Check("encode", values::EncodeMsgpack(record.state, host.block().ImpliedType())));
  read.set_private_(record.private_data);
  const auto readCall = [&] {
    return calls.Call(pid, &vnplugin5::Provider::Stub::ReadResource, read);
  };
  const auto directRead = [&] { return threadCost([&] { direct.Read(direct_record); }); };
  print(measure("ReadResource, wall", "Dyn client's GET", options, {readCall, directRead}));
  print(measure("ReadResource, plug-in processor time", "Dyn client's, same GET", options,
                {[&] {
                   return Cost{readCall().cpu_us, -1};
                 },
                 [&] {
                   return Cost{directRead().cpu_us, -1};
                 }}));

  if (!curl.available()) {
    std::printf("(curl is not installed: its figures are left out)\n");
    return;
  }
  const std::string record_path =
      "ARecord/" + zone + "/u." + zone + "/" + record.state.GetAttribute("id").AsString();
  print(measureBlocks("ReadResource, wall", "curl's GET, kept-alive connection", options, readCall,
                      [&](int count) {
                        return curl.Times(record_path, std::vector<std::vector<Curl::Transfer>>(
                                                           count, {{"GET", record_path, ""}}));
                      }));
  print(measureBlocks(
      "apply of a create, wall", "curl's four requests, one connection", options,
      [&] {
        const Cost cost = applyCreate();
        (void)Check("destroy", host.Change(made, host.Null()));
        prepareCreate();
        return cost;
      },
      [&](int count) {
        std::vector<std::vector<Curl::Transfer>> groups;
        std::vector<std::string> fqdns;
        for (int i = 0; i < count; ++i) {
          const std::string& fqdn = fqdns.emplace_back("k" + std::to_string(++serial) + "." + zone);
          groups.push_back(
              {{"POST", "ARecord/" + zone + "/" + fqdn, R"({"rdata":{"address":"198.18.0.1"}})"},
               {"PUT", "Zone/" + zone, R"({"publish":true})"},
               {"GET", "AllRecord/" + zone + "/" + fqdn, ""},
               {"GET", record_path, ""}});
        }
        std::vector<double> times = curl.Times(record_path, groups);
        for (const std::string& fqdn : fqdns) {
          dynapi::Record r = aRecord(zone, "", "");
          r.FQDN = fqdn;
          if (base::Status found = direct.client().GetRecordID(r); !found) {
            Die("curl's record", found.error().message());
          }
          direct.Delete(r);
        }
        return times;
      }));
}

// The emulator's own update cost in a large zone against a small one.
void emulatorFigure(const Options& options, dyn_emulator::Emulator& emulator) {
  const DirectRequests direct(emulator);
  const auto fill = [&](const std::string& zone, int count) {
    emulator.AddZone(zone);
    for (int i = 0; i < count; ++i) {
      (void)Check("record", emulator.AddRecord(zone, base::Sprintf("f%d.%s", i, zone), "A",
                                               {{"address", "198.18.1.1"}}));
    }
    dynapi::Record r = aRecord(zone, "www", "198.18.0.1");
    direct.Create(r);
    return r;
  };
  dynapi::Record small = fill("z1000.example", 1000);
  dynapi::Record large = fill("z4000.example", 4000);
  bool forth = true;
  const auto update = [&](dynapi::Record& r) {
    return [&] {
      r.Value = forth ? "198.18.0.2" : "198.18.0.1";
      return threadCost([&] { direct.Update(r); });
    };
  };
  print(measure("emulator: update in a zone of 4,000 records", "the same in a zone of 1,000",
                options, {update(large), update(small), [&] { forth = !forth; }}));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  // The Dyn client's log lines would swamp the report.
  helper::logging::PlainLog().SetOutput(std::make_shared<testing_vn::NullWriter>());
  const auto emulator = bench_e2e::StartEmulator();
  std::printf(
      "%d rounds of %d pairs; ratios least / median / greatest; medians in us: wall time, then "
      "processor time\n",
      options.rounds, options.pairs);
  std::printf("%-44s %-40s %-20s %-20s %9s %9s %9s %9s\n", "figure", "baseline", "wall ratio",
              "cpu ratio", "subject", "baseline", "subj cpu", "base cpu");
  {
    PluginHost tls(options.plugin, *emulator, true);
    planFigures(options, tls, "TLS");
    applyFigures(options, tls, *emulator);
    for (const std::string& wrong : tls.Shutdown()) Die("shutdown", wrong);
  }
  {
    PluginHost plain(options.plugin, *emulator, false);
    planFigures(options, plain, "plain TCP");
    for (const std::string& wrong : plain.Shutdown()) Die("shutdown", wrong);
  }
  floorFigures(options, *emulator);
  emulatorFigure(options, *emulator);
  return 0;
}
