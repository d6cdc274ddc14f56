// How soon the plug-in lets go when a host ends its work, each case on a fresh plug-in and
// emulator, repeated:
//
//   stop, stalled request   one apply held in a record create that Dyn never answers; the time
//                           from the provider's Stop to the apply's answer
//   stop, endless job       one apply whose publish became a job that stays incomplete; the same
//   shutdown, ten applies   ten applies in flight, the first held as above and nine waiting
//                           behind it; the time from the controller's Shutdown to the exit, and
//                           to the last apply's end (an answer or the connection closed)
//   stop + shutdown         the same ten ended as a host ends them: Stop, then, once every apply
//                           has answered, Shutdown; the time to the last answer and to the exit
//
//   stop_latency [--repetitions N] [--plugin PATH]
//
// Prints the least, median and greatest time of each case in milliseconds. Exits 1 when a case
// goes wrong: an apply that does not end, an exit other than status 0, a sanitizer's report.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
using bench_e2e::Instance;
using bench_e2e::PluginHost;
using Clock = std::chrono::steady_clock;
using dyn_emulator::Endpoint;
using Apply = std::future<base::Result<devhost::ApplyResourceChangeAnswer>>;

// Longer than any case may take: what still waits on it at the end has hung.
constexpr std::chrono::seconds kBound{30};

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts the applies of `count` creates, each planned first.
std::vector<Apply> startApplies(const PluginHost& host, int count) {
  std::vector<Apply> applies;
  const Instance none{host.Null(), ""};
  for (int i = 0; i < count; ++i) {
    const values::DataValue config = host.Config("r" + std::to_string(i), "192.0.2.1");
    const auto plan = Check("plan", host.Plan(none, config));
    applies.push_back(std::async(std::launch::async, [&host, none, plan, config] {
      return host.Apply(none, plan, config);
    }));
  }
  return applies;
}

// Waits until the emulator has seen a request to `endpoint`.
void awaitRequest(const dyn_emulator::Emulator& emulator, Endpoint endpoint) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    for (const auto& r : emulator.Requests()) {
      const std::string path = r.target.substr(0, r.target.find('?'));
      if (dyn_emulator::EndpointOf(r.method, path) == endpoint) return;
    }
    if (Clock::now() - start > kBound) Die("setup", "the plug-in sent no request to Dyn");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Waits for every apply to end; fails the program when one does not within kBound.
void awaitApplies(std::vector<Apply>& applies, bool must_answer) {
  for (Apply& apply : applies) {
    if (apply.wait_for(kBound) != std::future_status::ready) Die("apply", "no answer");
    const auto applied = apply.get();
    if (must_answer && !applied) Die("apply", applied.error().message());
    if (applied && !applied->HasErrors()) Die("apply", "succeeded although stopped");
  }
}

void shutDown(PluginHost& host) {
  for (const std::string& wrong : host.Shutdown()) Die("shutdown", wrong);
}

void stallCreates(dyn_emulator::Emulator& emulator) {
  dyn_emulator::FaultBehaviour stall;
  stall.match.endpoint = Endpoint::kRecordCreate;
  stall.kind = dyn_emulator::FaultKind::kStall;
  stall.stall = std::chrono::minutes(5);
  if (base::Status added = emulator.AddFault(stall); !added) Die("fault", added.error().message());
}

void endlessPublishJobs(dyn_emulator::Emulator& emulator) {
  dyn_emulator::JobBehaviour job;
  job.match.endpoint = Endpoint::kPublish;
  job.incomplete_polls = 1 << 30;
  if (base::Status added = emulator.AddJob(job); !added) Die("job", added.error().message());
}

// One run of a case: the times it measures, by name.
using Times = std::vector<std::pair<std::string, double>>;

Times stopOne(PluginHost& host, dyn_emulator::Emulator& emulator, Endpoint held_at) {
  std::vector<Apply> applies = startApplies(host, 1);
  awaitRequest(emulator, held_at);
  const Clock::time_point stop = Clock::now();
  Check("stop", host.provider().Stop());
  awaitApplies(applies, true);
  const double answered = millisSince(stop);
  shutDown(host);
  return {{"stop to answer", answered}};
}

Times shutdownTen(PluginHost& host, dyn_emulator::Emulator& emulator) {
  std::vector<Apply> applies = startApplies(host, 10);
  awaitRequest(emulator, Endpoint::kRecordCreate);
  const Clock::time_point start = Clock::now();
  // The server may close the connection before the answer: the exit is what counts.
  (void)host.client().Shutdown();
  const auto status = host.plugin().WaitForExit(kBound);
  const double exited = millisSince(start);
  if (status != devhost::ExitStatus::Code(0)) {
    Die("shutdown", "the plug-in ended with " + (status ? status->ToString() : "no exit"));
  }
  awaitApplies(applies, false);
  return {{"shutdown to exit", exited}, {"shutdown to last apply's end", millisSince(start)}};
}

Times stopThenShutdownTen(PluginHost& host, dyn_emulator::Emulator& emulator) {
  std::vector<Apply> applies = startApplies(host, 10);
  awaitRequest(emulator, Endpoint::kRecordCreate);
  const Clock::time_point start = Clock::now();
  Check("stop", host.provider().Stop());
  awaitApplies(applies, true);
  const double answered = millisSince(start);
  const Clock::time_point shutdown = Clock::now();
  shutDown(host);
  return {{"stop to last answer", answered}, {"then shutdown to exit", millisSince(shutdown)}};
}

struct Case {
  const char* name;
  std::function<void(dyn_emulator::Emulator&)> prepare;
  std::function<Times(PluginHost&, dyn_emulator::Emulator&)> run;
};

void report(const char* name, std::vector<Times>& runs) {
  for (size_t m = 0; m < runs[0].size(); ++m) {
    std::vector<double> ms;
    for (const Times& t : runs) ms.push_back(t[m].second);
    std::sort(ms.begin(), ms.end());
    std::printf("%-22s %-30s %9.1f %9.1f %9.1f\n", m == 0 ? name : "", runs[0][m].first.c_str(),
                ms.front(), ms[ms.size() / 2], ms.back());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 5;
  std::string plugin = VN_PLUGIN_EXECUTABLE;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--repetitions") {
      repetitions = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--plugin") {
      plugin = argv[i + 1];
    } else {
      Die("usage", "stop_latency [--repetitions N] [--plugin PATH]");
    }
  }
  const std::vector<Case> cases = {
      {"stop, stalled request", stallCreates,
       [](PluginHost& h, dyn_emulator::Emulator& e) {
         return stopOne(h, e, Endpoint::kRecordCreate);
       }},
      {"stop, endless job", endlessPublishJobs,
       [](PluginHost& h, dyn_emulator::Emulator& e) { return stopOne(h, e, Endpoint::kJob); }},
      {"shutdown, ten applies", stallCreates, shutdownTen},
      {"stop + shutdown, ten", stallCreates, stopThenShutdownTen},
  };
  std::printf("%-22s %-30s %9s %9s %9s\n", "case", "time (ms)", "least", "median", "greatest");
  for (const Case& c : cases) {
    std::vector<Times> runs;
    for (int r = 0; r < repetitions; ++r) {
      const auto emulator = bench_e2e::StartEmulator();
      PluginHost host(plugin, *emulator);
      c.prepare(*emulator);
      runs.push_back(c.run(host, *emulator));
    }
    report(c.name, runs);
  }
  return 0;
}
