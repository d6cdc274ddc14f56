// Start-up figures of plug-in executables, measured the way a host sees them: time from exec to
// the handshake line and to the first answered health check (what a host waits for before its
// first call), each over plain TCP and automatic mutual TLS; resident memory once idle; and the
// round trip of a health check through the devhost client. Every figure is a median over the
// runs; the executables are run in turn (A B A B ...) so that drift of the machine's speed
// affects them alike. Ratios are printed against each executable named by --baseline.
// --launcher COMMAND runs each as COMMAND EXECUTABLE ("wine" for Windows executables); the
// memory is then that of the launched process, the launcher's own code included.
//
// usage: startup_bench [--runs N] [--calls N] [--launcher COMMAND] [--baseline NAME]...
//                      NAME=EXECUTABLE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "devhost/plugin_client.h"
#include "devhost/plugin_process.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Subject {
  std::string name;
  std::string executable;
  std::vector<std::string> launcher;
  std::vector<double> line_plain_ms, ready_plain_ms, line_mtls_ms, ready_mtls_ms, rss_mib,
      health_us;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib / 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

[[noreturn]] void die(const std::string& who, const base::Error& error) {
  std::cerr << who << ": " << error.message() << "\n";
  std::exit(1);
}

struct RunResult {
  double line_ms = 0;   // exec to the handshake line
  double ready_ms = 0;  // exec to the first answered health check
  double rss_mib = 0;
  double health_us = 0;
};

// One launch: the start-up times always; idle memory and the health round trip when `calls` > 0.
RunResult runOnce(const Subject& s, const std::optional<devhost::CertificateKeyPair>& identity,
                  int calls) {
  devhost::LaunchOptions options;
  options.executable = s.executable;
  options.launcher = s.launcher;
  options.auto_mtls = identity.has_value();
  options.client_identity = identity;  // generated once, outside the timed part
  const auto begin = Clock::now();
  auto plugin = devhost::PluginProcess::Start(options);
  if (!plugin) die(s.name, plugin.error());
  if (auto line = (*plugin)->ReadHandshake(); !line) die(s.name, line.error());
  RunResult r;
  r.line_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  auto client = (*plugin)->Dial();
  if (!client) die(s.name, client.error());
  if (auto status = (*client)->Health("plugin"); !status) die(s.name, status.error());
  r.ready_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  if (calls > 0) {
    constexpr int kWarmup = 10;
    std::vector<double> rtts;
    for (int i = 0; i < calls + kWarmup; ++i) {
      const auto t0 = Clock::now();
      auto status = (*client)->Health("plugin");
      const auto t1 = Clock::now();
      if (!status) die(s.name, status.error());
      if (i >= kWarmup) rtts.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    r.health_us = median(rtts);
    // Idle: connected, and nothing asked for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    r.rss_mib = residentMiB((*plugin)->process().pid());
  }
  (void)(*plugin)->process().Kill(SIGKILL);
  (void)(*plugin)->WaitForExit(std::chrono::seconds(10));
  return r;
}

// The medians of one executable, in the order of the printed columns.
std::vector<double> medians(const Subject& s) {
  return {median(s.line_plain_ms), median(s.ready_plain_ms), median(s.line_mtls_ms),
          median(s.ready_mtls_ms), median(s.rss_mib),        median(s.health_us)};
}

void printRow(const std::string& name, const std::vector<double>& values, bool ratio) {
  std::printf("%-20s", name.c_str());
  for (size_t i = 0; i < values.size(); ++i) {
    const bool coarse = !ratio && i >= 4;  // memory and round trip need no hundredths
    std::printf(coarse ? " %11.1f" : " %11.2f", values[i]);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15, calls = 200;
  std::vector<std::string> baselines;
  std::vector<std::string> launcher;
  std::vector<Subject> subjects;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (arg == "--calls" && i + 1 < argc) {
      calls = std::atoi(argv[++i]);
    } else if (arg == "--launcher" && i + 1 < argc) {
      launcher = devhost::LauncherWords(argv[++i]);
    } else if (arg == "--baseline" && i + 1 < argc) {
      baselines.push_back(argv[++i]);
    } else if (const size_t eq = arg.find('='); eq != std::string::npos && eq > 0) {
      Subject subject;
      subject.name = arg.substr(0, eq);
      subject.executable = arg.substr(eq + 1);
      subject.launcher = launcher;
      subjects.push_back(std::move(subject));
    } else {
      std::cerr << "usage: startup_bench [--runs N] [--calls N] [--launcher COMMAND] "
                   "[--baseline NAME]... NAME=EXECUTABLE...\n";
      return 2;
    }
  }
  if (subjects.empty() || runs <= 0 || calls <= 0) return 2;
  auto identity = devhost::GenerateClientCertificate();
  if (!identity) die("client certificate", identity.error());
  for (Subject& s : subjects) {  // warms the page cache; not counted
    (void)runOnce(s, std::nullopt, 0);
    (void)runOnce(s, *identity, 0);
  }
  for (int run = 0; run < runs; ++run) {
    for (Subject& s : subjects) {
      const RunResult plain = runOnce(s, std::nullopt, calls);
      s.line_plain_ms.push_back(plain.line_ms);
      s.ready_plain_ms.push_back(plain.ready_ms);
      s.rss_mib.push_back(plain.rss_mib);
      s.health_us.push_back(plain.health_us);
      const RunResult mtls = runOnce(s, *identity, 0);
      s.line_mtls_ms.push_back(mtls.line_ms);
      s.ready_mtls_ms.push_back(mtls.ready_ms);
    }
  }

  std::printf("medians of %d runs (health: median of %d calls per run, plain TCP)\n", runs, calls);
  std::printf(
      "times from exec: to the handshake line (line) and to the first answered health "
      "check (ready)\n");
  std::printf("%-20s %11s %11s %11s %11s %11s %11s\n", "executable", "line ms", "ready ms",
              "mTLS line", "mTLS ready", "idle MiB", "health us");
  for (const Subject& s : subjects) printRow(s.name, medians(s), false);
  for (const std::string& name : baselines) {
    const auto base = std::find_if(subjects.begin(), subjects.end(),
                                   [&](const Subject& s) { return s.name == name; });
    if (base == subjects.end()) {
      std::cerr << "no executable named " << name << "\n";
      return 2;
    }
    std::printf("\nratio to %s\n", base->name.c_str());
    const std::vector<double> denominators = medians(*base);
    for (const Subject& s : subjects) {
      if (&s == &*base) continue;
      std::vector<double> ratios = medians(s);
      for (size_t i = 0; i < ratios.size(); ++i) ratios[i] /= denominators[i];
      printRow(s.name, ratios, true);
    }
  }
  return 0;
}
