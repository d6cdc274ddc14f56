// Costs of planning and of assembling a new state. The diff of a DNS record against a changed
// configuration is on the path of every plan a host asks for; the resource of n attributes
// (two fifths top-level strings and ints, the rest the fields of a set of n/5 nested blocks)
// shows how the engine grows. The baseline in the same run is BM_ReadRecordThroughMergedLevels
// (helperschema_benchmark.cpp): every attribute of the same record read through the four levels.
#include <any>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

#include <benchmark/benchmark.h>

#include "base/format.h"
#include "helper/schema/diff.h"
#include "helper/schema/internal/field_writer_map.h"
#include "helper/schema/resource_data.h"
#include "shapes.h"

using helper::schema::internal::MapFieldWriter;

namespace helper::schema {
namespace {

using vantor::Value;

vantor::InstanceState storedRecord() {
  vantor::InstanceState s;
  s.ID = "123456";
  s.Attributes = bench::recordState();
  return s;
}

void BM_DiffRecord(benchmark::State& st) {
  const SchemaMap& m = bench::recordSchema();
  const vantor::InstanceState state = storedRecord();
  const vantor::ResourceConfig config = bench::recordConfig();
  for (auto _ : st) {
    auto d = Diff(m, &state, config, nullptr, std::any(), false);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DiffRecord);

// The planned change of the record's value and time to live.
vantor::InstanceDiff recordChange() {
  vantor::InstanceDiff d;
  for (const auto& [key, old, planned] :
       {std::tuple{"value", "192.0.2.1", "192.0.2.2"}, std::tuple{"ttl", "3600", "300"}}) {
    auto a = std::make_shared<vantor::ResourceAttrDiff>();
    a->Old = old;
    a->New = planned;
    d.Attributes[key] = a;
  }
  return d;
}

void BM_StateRecord(benchmark::State& st) {
  const SchemaMap& m = bench::recordSchema();
  const vantor::InstanceState state = storedRecord();
  const vantor::InstanceDiff diff = recordChange();
  for (auto _ : st) {
    // What an update leaves: the values read back from the API, then the new state.
    ResourceData d(m, &state, &diff);
    (void)d.Set("fqdn", "www.example.com");
    (void)d.Set("value", "192.0.2.2");
    auto s = d.State();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StateRecord);

// A resource of `n` attributes: its schema, a stored state, and a configuration that changes a
// tenth of the top-level attributes and one of the nested blocks.
struct Wide {
  SchemaMap schema;
  vantor::InstanceState state;
  vantor::ResourceConfig config;
};

Wide wide(int n) {
  Wide w;
  const int primitives = n * 2 / 5;
  Value::Map stored;
  Value::Map configured;
  for (int i = 0; i < primitives; ++i) {
    const std::string key = base::Sprintf("attr_%04d", i);
    Schema s;
    s.Type = i % 2 == 0 ? TypeString : TypeInt;
    s.Optional = true;
    w.schema.emplace(key, s);
    const Value v =
        s.Type == TypeString ? Value::String("value-" + std::to_string(i)) : Value::Int(i);
    stored.emplace(key, v);
    const bool changes = i % 10 == 0;
    configured.emplace(key, !changes               ? v
                            : s.Type == TypeString ? Value::String("changed-" + std::to_string(i))
                                                   : Value::Int(-i));
  }
  Schema rules;
  rules.Type = TypeSet;
  rules.Optional = true;
  rules.Elem = bench::ruleResource();
  w.schema.emplace("rules", rules);
  const int count = n / 5;
  stored.emplace("rules", bench::objects(count));
  Value::List changedRules = bench::objects(count, 1000, false).list();
  changedRules.back() =
      Value::FromMap({{"port", Value::Int(1)}, {"protocol", Value::String("icmp")}});
  configured.emplace("rules", Value::FromList(std::move(changedRules)));

  MapFieldWriter writer(w.schema);
  if (!writer.WriteField({}, Value::FromMap(std::move(stored)))) std::abort();
  w.state.ID = "wide-1";
  w.state.Attributes = writer.Map();
  w.config.Config = std::move(configured);
  w.config.Raw = w.config.Config;
  return w;
}

void BM_DiffWide(benchmark::State& st) {
  const Wide w = wide(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    auto d = Diff(w.schema, &w.state, w.config, nullptr, std::any(), false);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DiffWide)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_StateWide(benchmark::State& st) {
  const Wide w = wide(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    ResourceData d(w.schema, &w.state, nullptr);
    auto s = d.State();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StateWide)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace helper::schema
