// The memory run: what large requests cost the plug-in's resident memory, and what they leave
// behind. One plug-in process (configured against a local dyn-emulator) is sent, for each shape
// below, a batch of requests just under the 4 MiB a request may be, all at once, as a host whose
// states are that large would send them; then the batch again, to show what a second round adds.
//
//   memory_run [--concurrent N] [--plugin PATH]
//
// The shapes are the costliest inputs per byte that reach a decoder: stored JSON (an upgrade's
// raw state, a refresh's private data) of empty objects, empty lists, numbers and two-byte
// strings, a flat-map state of many short entries, and a plan of a typed value with one long
// string.
//
// Each shape runs on a plug-in of its own. For each batch it prints, in MiB, the resident set
// when idle (after configuring) and before the batch, the peak while it ran (VmHWM, reset before
// each batch through /proc/PID/clear_refs) and the resident set a second after the last answer,
// once the plug-in has given back what it freed. The figures are reported, never judged; the run
// fails only when a call fails at the gRPC level or the plug-in does not exit cleanly.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugin_host.h"

namespace {

using bench_e2e::Check;
using bench_e2e::Die;
using bench_e2e::PluginHost;

// How long after the last answer the resident set is read.
constexpr std::chrono::seconds kSettle{1};
// A request may be at most 4 MiB; this leaves room for the fields around the payload.
constexpr size_t kPayloadBytes = (size_t{4} << 20) - 1024;

struct Options {
  int concurrent = 16;
  std::string plugin = VN_PLUGIN_EXECUTABLE;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr, "memory_run: %s\nusage: memory_run [--concurrent N] [--plugin PATH]\n",
               message);
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) usage("missing value");
    if (arg == "--concurrent") {
      options.concurrent = std::atoi(argv[++i]);
      if (options.concurrent < 1) usage("--concurrent must be at least 1");
    } else if (arg == "--plugin") {
      options.plugin = argv[++i];
    } else {
      usage("unknown option");
    }
  }
  return options;
}

// A field of /proc/PID/status, in KiB.
long statusKiB(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  Die("memory", base::Sprintf("no %s in /proc/%d/status", field, pid));
}

// Resets the peak resident set (VmHWM) to the current one.
void resetPeak(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  if (!clear) Die("memory", "cannot reset the peak resident set");
}

// `element` repeated, separated by commas, inside `open` and `close`, as long as `bytes` allows.
std::string repeated(std::string_view open, std::string_view element, std::string_view close,
                     size_t bytes) {
  std::string out(open);
  out.reserve(bytes);
  while (out.size() + element.size() + 1 + close.size() <= bytes) {
    if (out.size() > open.size()) out += ',';
    out += element;
  }
  out += close;
  return out;
}

struct Shape {
  std::string_view name;
  // Sends one request of the shape; fails only at the gRPC level.
  std::function<base::Status(const PluginHost&)> send;
};

template <class Answer>
base::Status sent(const base::Result<Answer>& answer) {
  if (!answer) return base::Fail(answer.error());
  return base::Ok();
}

std::vector<Shape> shapes(const PluginHost& host) {
  auto upgradeJSON = [](std::string json) {
    return [json = std::move(json)](const PluginHost& h) {
      vnplugin5::RawState raw;
      raw.set_json(json);
      return sent(h.provider().UpgradeResourceState("dyn_record", 0, raw));
    };
  };
  vnplugin5::RawState flatmap;
  {
    auto& entries = *flatmap.mutable_flatmap();
    entries["id"] = "1";
    for (int i = 0; flatmap.ByteSizeLong() < kPayloadBytes - 64 * 1024;) {
      for (const int end = i + 1000; i < end; ++i) entries["k" + std::to_string(i)] = "v";
    }
  }
  const values::DataValue state = host.Config("www", "192.0.2.1");
  // The plan carries its value twice, in the proposed state and in the configuration.
  const values::DataValue long_value =
      host.Config("www", std::string(kPayloadBytes / 2 - 512, 'a'));
  std::string private_data = repeated("{\"a\":[", "{}", "]}", kPayloadBytes);
  return {
      {"upgrade JSON [{},...]", upgradeJSON(repeated("{\"value\":[", "{}", "]}", kPayloadBytes))},
      {"upgrade JSON [[],...]", upgradeJSON(repeated("{\"value\":[", "[]", "]}", kPayloadBytes))},
      {"upgrade JSON [0,...]", upgradeJSON(repeated("{\"value\":[", "0", "]}", kPayloadBytes))},
      {"upgrade JSON [\"ab\",...]",
       upgradeJSON(repeated("{\"value\":[", "\"ab\"", "]}", kPayloadBytes))},
      {"upgrade flat map",
       [flatmap](const PluginHost& h) {
         return sent(h.provider().UpgradeResourceState("dyn_record", 0, flatmap));
       }},
      {"read, private [{},...]",
       [state, private_data](const PluginHost& h) {
         return sent(h.provider().ReadResource("dyn_record", state, private_data));
       }},
      {"plan, a 2 MB value",
       [long_value](const PluginHost& h) {
         // A plan with an error diagnostic is still an answer.
         const base::Result<devhost::PlanResourceChangeAnswer> plan =
             h.Plan(bench_e2e::Instance{h.Null(), ""}, long_value);
         if (!plan && plan.error().message().find("plan: ") != 0) return sent(plan);
         return base::Ok();
       }},
  };
}

struct Figures {
  long before = 0;
  long peak = 0;
  long after = 0;
};

Figures batch(const PluginHost& host, const Shape& shape, int concurrent) {
  const pid_t pid = host.pid();
  Figures f;
  f.before = statusKiB(pid, "VmRSS");
  resetPeak(pid);
  std::vector<std::future<base::Status>> calls;
  for (int i = 0; i < concurrent; ++i) {
    calls.push_back(std::async(std::launch::async, [&] { return shape.send(host); }));
  }
  for (auto& call : calls) {
    const base::Status status = call.get();
    if (!status) Die(shape.name, status.error().message());
  }
  f.peak = statusKiB(pid, "VmHWM");
  // A call answers before it gives its memory back.
  std::this_thread::sleep_for(kSettle);
  f.after = statusKiB(pid, "VmRSS");
  return f;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  auto emulator = bench_e2e::StartEmulator();
  std::printf(
      "memory_run: %d concurrent requests of up to %zu bytes, each shape on a fresh plug-in\n",
      options.concurrent, kPayloadBytes);
  std::printf("%-26s %6s %9s %9s %9s %9s %14s\n", "shape", "round", "idle", "before", "peak",
              "after", "after - idle");
  bool clean = true;
  const size_t count = shapes(PluginHost(options.plugin, *emulator)).size();
  for (size_t i = 0; i < count; ++i) {
    PluginHost host(options.plugin, *emulator);
    const Shape shape = shapes(host)[i];
    const long idle = statusKiB(host.pid(), "VmRSS");
    for (int round = 1; round <= 2; ++round) {
      const Figures f = batch(host, shape, options.concurrent);
      std::printf("%-26.*s %6d %9.1f %9.1f %9.1f %9.1f %14.1f\n",
                  static_cast<int>(shape.name.size()), shape.name.data(), round, mib(idle),
                  mib(f.before), mib(f.peak), mib(f.after), mib(f.after - idle));
      std::fflush(stdout);
    }
    for (const std::string& w : host.Shutdown()) {
      std::fprintf(stderr, "memory_run: %s\n", w.c_str());
      clean = false;
    }
  }
  return clean ? 0 : 1;
}
