// GetRecord against the local emulator over HTTPS: requests per second and connections opened,
// for one thread and for eight threads sharing one client, next to the same requests made by
// the curl command line over one kept-alive connection (one invocation, many URLs).
//
// Every run is a batch of kRequests requests made by a fresh client, so the "connections"
// counter is what one client opened for its login and the batch.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/format.h"
#include "dyn-emulator/emulator.h"
#include "dynapi/convenient_client.h"
#include "dynapi/curl_transport.h"
#include "testing/fakes.h"

namespace {

constexpr int kRequests = 1000;
constexpr int kThreads = 8;

// One emulator with one record for the whole program.
struct Fixture {
  std::unique_ptr<dyn_emulator::Emulator> emulator;
  std::string record_id;

  static Fixture& Get() {
    static Fixture* fixture = [] {
      auto* f = new Fixture;
      auto started = dyn_emulator::Emulator::Start();
      if (!started) {
        std::fprintf(stderr, "emulator: %s\n", started.error().message().c_str());
        std::exit(1);
      }
      f->emulator = std::move(*started);
      f->emulator->AddUser("acme", "alice", "s3cret");
      f->emulator->AddZone("example.com");
      f->record_id =
          f->emulator
              ->AddRecord("example.com", "www.example.com", "A", {{"address", "192.0.2.1"}}, 3600)
              .value();
      return f;
    }();
    return *fixture;
  }
};

struct LoggedInClient {
  std::shared_ptr<dynapi::CurlTransport> transport;
  std::unique_ptr<dynapi::ConvenientClient> client;
};

LoggedInClient newClient() {
  Fixture& f = Fixture::Get();
  auto options = dynapi::OptionsFromEnvironment(testing_vn::MapEnvironment{
      {"DYN_API_URL", f.emulator->BaseURL()}, {"DYN_API_CA_FILE", f.emulator->CAFile()}});
  if (!options) {
    std::fprintf(stderr, "client: %s\n", options.error().message().c_str());
    std::exit(1);
  }
  LoggedInClient out;
  out.transport = std::dynamic_pointer_cast<dynapi::CurlTransport>(options->transport);
  out.client = std::make_unique<dynapi::ConvenientClient>("acme", std::move(*options));
  if (auto s = out.client->Login("alice", "s3cret"); !s) {
    std::fprintf(stderr, "login: %s\n", s.error().message().c_str());
    std::exit(1);
  }
  return out;
}

bool getRecord(const dynapi::ConvenientClient& client) {
  dynapi::Record record{.ID = Fixture::Get().record_id,
                        .Zone = "example.com",
                        .Name = "",
                        .Value = "",
                        .Type = "A",
                        .FQDN = "www.example.com",
                        .TTL = ""};
  return client.GetRecord(record).has_value() && record.Value == "192.0.2.1";
}

void report(benchmark::State& state, double connections, int64_t failures) {
  state.SetItemsProcessed(state.iterations() * kRequests);
  state.counters["connections"] =
      benchmark::Counter(connections, benchmark::Counter::kAvgIterations);
  state.counters["us_per_request"] = benchmark::Counter(
      static_cast<double>(kRequests),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (failures > 0) state.SkipWithError("some requests failed");
}

void BM_GetRecordOneThread(benchmark::State& state) {
  double connections = 0;
  int64_t failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LoggedInClient c = newClient();
    state.ResumeTiming();
    for (int i = 0; i < kRequests; ++i) {
      if (!getRecord(*c.client)) ++failures;
    }
    state.PauseTiming();
    connections += static_cast<double>(c.transport->ConnectionsOpened());
    state.ResumeTiming();
  }
  report(state, connections, failures);
}

void BM_GetRecordEightThreads(benchmark::State& state) {
  double connections = 0;
  std::atomic<int64_t> failures{0};
  for (auto _ : state) {
    state.PauseTiming();
    LoggedInClient c = newClient();
    state.ResumeTiming();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&c, &failures] {
        for (int i = 0; i < kRequests / kThreads; ++i) {
          if (!getRecord(*c.client)) ++failures;
        }
      });
    }
    for (auto& th : threads) th.join();
    state.PauseTiming();
    connections += static_cast<double>(c.transport->ConnectionsOpened());
    state.ResumeTiming();
  }
  report(state, connections, failures.load());
}

// The baseline: one curl process fetching the same URL kRequests times, which curl does over
// one kept-alive connection. Its process start and first handshake are part of the time, as the
// client's first handshake is part of its batch.
void BM_CurlCommandLineKeptAlive(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  LoggedInClient c = newClient();
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string config = (dir / "dynapi-bench-curl.conf").string();
  const std::string connects = (dir / "dynapi-bench-curl.out").string();
  {
    std::ofstream out(config);
    out << "silent\nshow-error\n";
    out << "cacert = \"" << f.emulator->CAFile() << "\"\n";
    out << "header = \"Auth-Token: " << c.client->Token() << "\"\n";
    out << "header = \"Content-Type: application/json\"\n";
    out << "write-out = \"%{http_code} %{num_connects}\\n\"\n";
    const std::string url = base::Sprintf("%s/ARecord/example.com/www.example.com/%s",
                                          f.emulator->BaseURL(), f.record_id);
    for (int i = 0; i < kRequests; ++i) {
      out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    }
  }
  const std::string command = "curl --http1.1 -K '" + config + "' > '" + connects + "'";
  double connections = 0;
  int64_t failures = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) ++failures;
    state.PauseTiming();
    std::ifstream in(connects);
    int code = 0, n = 0, answers = 0;
    while (in >> code >> n) {
      connections += n;
      if (code != 200) ++failures;
      ++answers;
    }
    if (answers != kRequests) ++failures;
    state.ResumeTiming();
  }
  std::filesystem::remove(config);
  std::filesystem::remove(connects);
  report(state, connections, failures);
}

BENCHMARK(BM_GetRecordOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GetRecordEightThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlCommandLineKeptAlive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
