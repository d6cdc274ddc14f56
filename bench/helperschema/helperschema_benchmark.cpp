// Costs of the field readers and writers on the shapes the provider meets: every attribute of a
// record read through the four merged levels a resource operation builds, and a large set of
// objects written (each element hashed). Baselines in the same run: the plain flat-map lookups
// of the same keys, and the same objects written as a list (no hashing, no read-back).
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "helper/schema/internal/field_reader_config.h"
#include "helper/schema/internal/field_reader_diff.h"
#include "helper/schema/internal/field_reader_map.h"
#include "helper/schema/internal/field_reader_multi.h"
#include "helper/schema/internal/field_writer_map.h"
#include "helper/schema/resource.h"
#include "helper/schema/set.h"
#include "shapes.h"

using helper::schema::internal::Address;
using helper::schema::internal::BasicMapReader;
using helper::schema::internal::ConfigFieldReader;
using helper::schema::internal::DiffFieldReader;
using helper::schema::internal::MapFieldReader;
using helper::schema::internal::MapFieldWriter;
using helper::schema::internal::MultiLevelFieldReader;

namespace helper::schema {
namespace {

using vantor::Value;

using bench::objects;
using bench::recordConfig;
using bench::recordSchema;
using bench::recordState;
using bench::ruleResource;

vantor::InstanceDiff recordDiff() {
  vantor::InstanceDiff d;
  auto value = std::make_shared<vantor::ResourceAttrDiff>();
  value->Old = "192.0.2.1";
  value->New = "192.0.2.2";
  d.Attributes["value"] = value;
  auto ttl = std::make_shared<vantor::ResourceAttrDiff>();
  ttl->Old = "3600";
  ttl->New = "300";
  d.Attributes["ttl"] = ttl;
  return d;
}

void BM_ReadRecordThroughMergedLevels(benchmark::State& st) {
  const SchemaMap& m = recordSchema();
  const auto config = recordConfig();
  const auto diff = recordDiff();
  MapFieldWriter setWriter(m);
  (void)setWriter.WriteField({"fqdn"}, Value::String("www.example.com"));
  const Address attributes[] = {{"zone"}, {"name"}, {"fqdn"}, {"type"}, {"value"}, {"ttl"}};
  for (auto _ : st) {
    // What one resource operation builds, then every attribute read once.
    auto state = std::make_shared<MapFieldReader>(BasicMapReader::View(&recordState()), m);
    auto configReader = std::make_shared<ConfigFieldReader>(config, m);
    auto source = std::make_shared<MultiLevelFieldReader>();
    source->Levels = {"state", "config"};
    source->Readers = {{"state", state}, {"config", configReader}};
    MultiLevelFieldReader r;
    r.Levels = {"state", "config", "diff", "set"};
    r.Readers = {
        {"state", state},
        {"config", configReader},
        {"diff", std::make_shared<DiffFieldReader>(diff, source, m)},
        {"set", std::make_shared<MapFieldReader>(BasicMapReader::View(&setWriter.Map()), m)}};
    for (const Address& a : attributes) {
      auto got = r.ReadFieldMerge(a, "set");
      benchmark::DoNotOptimize(got);
    }
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(std::size(attributes)));
}
BENCHMARK(BM_ReadRecordThroughMergedLevels);

void BM_BaselineFlatmapLookups(benchmark::State& st) {
  const vantor::Flatmap& state = recordState();
  const std::string keys[] = {"zone", "name", "fqdn", "type", "value", "ttl"};
  for (auto _ : st) {
    for (const std::string& k : keys) {
      auto it = state.find(k);
      benchmark::DoNotOptimize(it);
    }
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(std::size(keys)));
}
BENCHMARK(BM_BaselineFlatmapLookups);

void writeObjects(benchmark::State& st, ValueType kind) {
  Schema rules;
  rules.Type = kind;
  rules.Optional = true;
  rules.Elem = ruleResource();
  const SchemaMap m{{"rules", rules}};
  const Value value = objects(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    MapFieldWriter w(m);
    auto s = w.WriteField({"rules"}, value);
    benchmark::DoNotOptimize(s);
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_WriteSetOfObjects(benchmark::State& st) { writeObjects(st, TypeSet); }
BENCHMARK(BM_WriteSetOfObjects)->Arg(200);

void BM_BaselineWriteListOfObjects(benchmark::State& st) { writeObjects(st, TypeList); }
BENCHMARK(BM_BaselineWriteListOfObjects)->Arg(200);

}  // namespace
}  // namespace helper::schema
