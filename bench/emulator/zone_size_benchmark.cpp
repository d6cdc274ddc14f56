// The emulator's record operations in a zone of 10 records and in one of 10,000, over HTTPS
// through one kept-alive client: a create, a listing of its name, a read, an update, a delete
// and a publish. The records are indexed by identifier and by name, so the two sizes should
// cost the same; the "per_op_us" counter is the time of one request.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "dyn-emulator/emulator.h"
#include "dynapi/convenient_client.h"
#include "testing/fakes.h"

namespace {

struct Zone {
  std::unique_ptr<dyn_emulator::Emulator> emulator;
  std::unique_ptr<dynapi::ConvenientClient> client;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// An emulator whose zone holds `records` records, at names of their own, and a logged-in client.
Zone zoneOf(int records) {
  Zone zone;
  auto started = dyn_emulator::Emulator::Start();
  if (!started) die(started.error().message());
  zone.emulator = std::move(*started);
  zone.emulator->AddUser("acme", "alice", "s3cret");
  zone.emulator->AddZone("example.com");
  for (int i = 0; i < records; ++i) {
    const std::string fqdn = "r" + std::to_string(i) + ".example.com";
    if (!zone.emulator->AddRecord("example.com", fqdn, "A", {{"address", "192.0.2.1"}})) {
      die("seeding failed");
    }
  }
  auto options = dynapi::OptionsFromEnvironment(testing_vn::MapEnvironment{
      {"DYN_API_URL", zone.emulator->BaseURL()}, {"DYN_API_CA_FILE", zone.emulator->CAFile()}});
  if (!options) die(options.error().message());
  zone.client = std::make_unique<dynapi::ConvenientClient>("acme", std::move(*options));
  if (auto s = zone.client->Login("alice", "s3cret"); !s) die(s.error().message());
  return zone;
}

constexpr int kRequestsPerCycle = 6;

void BM_RecordCycle(benchmark::State& state) {
  Zone zone = zoneOf(static_cast<int>(state.range(0)));
  const dynapi::ConvenientClient& c = *zone.client;
  for (auto _ : state) {
    dynapi::Record record;
    record.Zone = "example.com";
    record.Name = "www";
    record.Value = "192.0.2.9";
    record.Type = "A";
    bool ok = c.CreateRecord(record).has_value();
    ok = ok && c.GetRecordIDs(record).has_value();
    ok = ok && c.GetRecord(record).has_value();
    record.Value = "192.0.2.8";
    ok = ok && c.UpdateRecord(record).has_value();
    ok = ok && c.DeleteRecord(record).has_value();
    ok = ok && c.PublishZone("example.com").has_value();
    if (!ok) {
      state.SkipWithError("a request failed");
      break;
    }
  }
  state.counters["per_op_us"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kRequestsPerCycle),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_RecordCycle)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
