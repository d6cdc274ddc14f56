// What the resource lifecycle adds around the provider's functions, on the DNS record: a plan
// (simpleDiff, the protocol adapter's), an apply of the planned update and a refresh, with
// functions that only set what the API would answer. The baselines in the same run are the
// engine's diff of the same record (BM_DiffRecord) and a ResourceData doing the update's writes
// and assembling its state by hand (BM_StateRecord), both in diff_benchmark.cpp.
#include <any>
#include <memory>
#include <tuple>

#include <benchmark/benchmark.h>

#include "helper/schema/resource.h"
#include "shapes.h"

namespace helper::schema {
namespace {

Resource recordResource() {
  Resource r;
  r.Schema = bench::recordSchema();
  r.SchemaVersion = 1;
  r.Timeouts = ResourceTimeout{.Create = std::chrono::minutes(10)};
  const auto answer = [](ResourceData& d, const std::any&) {
    (void)d.Set("fqdn", "www.example.com");
    return d.Set("value", "192.0.2.2");
  };
  r.Create = r.Update = r.Read = answer;
  r.Delete = [](ResourceData&, const std::any&) { return base::Ok(); };
  return r;
}

vantor::InstanceState storedRecord() {
  vantor::InstanceState s;
  s.ID = "123456";
  s.Attributes = bench::recordState();
  return s;
}

void BM_PlanRecord(benchmark::State& st) {
  const Resource r = recordResource();
  const vantor::InstanceState state = storedRecord();
  const vantor::ResourceConfig config = bench::recordConfig();
  for (auto _ : st) {
    auto d = r.simpleDiff(&state, config, std::any());
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_PlanRecord);

void BM_ApplyRecordUpdate(benchmark::State& st) {
  const Resource r = recordResource();
  const vantor::InstanceState state = storedRecord();
  vantor::InstanceDiff diff;
  for (const auto& [key, old, planned] :
       {std::tuple{"value", "192.0.2.1", "192.0.2.2"}, std::tuple{"ttl", "3600", "300"}}) {
    auto a = std::make_shared<vantor::ResourceAttrDiff>();
    a->Old = old;
    a->New = planned;
    diff.Attributes[key] = a;
  }
  for (auto _ : st) {
    StateResult s = r.Apply(&state, diff, std::any());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ApplyRecordUpdate);

void BM_RefreshRecord(benchmark::State& st) {
  const Resource r = recordResource();
  const vantor::InstanceState state = storedRecord();
  for (auto _ : st) {
    StateResult s = r.RefreshWithoutUpgrade(&state, std::any());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_RefreshRecord);

}  // namespace
}  // namespace helper::schema
