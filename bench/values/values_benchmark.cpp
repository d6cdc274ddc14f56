// Equality of typical values: a record-shaped object (seven string attributes, one of them not
// yet known) and an object holding a list of a thousand such objects. Each pair is built
// separately, so no comparison short-cuts through shared nodes. Raw equality and the
// all-known variants run beside them as baselines.
//
// The number benchmarks show what the inline integer form saves: the same construction and
// comparison with integers held inline and with values that need MPFR.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "values/data_value.h"

namespace values {
namespace {

DataValue record(int i, bool with_unknown) {
  const std::string n = std::to_string(i);
  return DataValue::Object({
      {"id", with_unknown ? DataValue::Unknown(DataType::String()) : DataValue::String("id-" + n)},
      {"zone", DataValue::String("example.com")},
      {"name", DataValue::String("www" + n)},
      {"fqdn", DataValue::String("www" + n + ".example.com")},
      {"type", DataValue::String("CNAME")},
      {"value", DataValue::String("target" + n + ".example.net.")},
      {"ttl", DataValue::String("3600")},
  });
}

// unknowns: 0 none, 1 in every record (the first one decides), 2 only in the last record (the
// whole list is walked, with no early exit on a difference).
DataValue recordList(int unknowns) {
  std::vector<DataValue> records;
  for (int i = 0; i < 1000; ++i) {
    records.push_back(record(i, unknowns == 1 || (unknowns == 2 && i == 999)));
  }
  return DataValue::Object({{"records", DataValue::List(std::move(records))}});
}

void BM_RecordEquals(benchmark::State& state) {
  const bool with_unknown = state.range(0) != 0;
  const DataValue a = record(1, with_unknown), b = record(1, with_unknown);
  for (auto _ : state) benchmark::DoNotOptimize(a.Equals(b));
}
BENCHMARK(BM_RecordEquals)->ArgName("unknown")->Arg(1)->Arg(0);

void BM_RecordRawEquals(benchmark::State& state) {
  const DataValue a = record(1, true), b = record(1, true);
  for (auto _ : state) benchmark::DoNotOptimize(a.RawEquals(b));
}
BENCHMARK(BM_RecordRawEquals);

void BM_RecordListEquals(benchmark::State& state) {
  const int unknowns = static_cast<int>(state.range(0));
  const DataValue a = recordList(unknowns), b = recordList(unknowns);
  for (auto _ : state) benchmark::DoNotOptimize(a.Equals(b));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RecordListEquals)->ArgName("unknowns")->Arg(1)->Arg(2)->Arg(0);

void BM_RecordListRawEquals(benchmark::State& state) {
  const DataValue a = recordList(1), b = recordList(1);
  for (auto _ : state) benchmark::DoNotOptimize(a.RawEquals(b));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RecordListRawEquals);

// Builds two numbers and compares them: inline integers against values held by MPFR (integers
// above 2^63, which no int64 holds).
void BM_NumberBuildAndCompare(benchmark::State& state) {
  const bool big = state.range(0) != 0;
  uint64_t i = 0;
  for (auto _ : state) {
    const uint64_t base = big ? (uint64_t{1} << 63) : 0;
    const Number a = Number::FromUint64(base + (i & 0xffff));
    const Number b = Number::FromUint64(base + ((i + 1) & 0xffff));
    benchmark::DoNotOptimize(a == b);
    ++i;
  }
}
BENCHMARK(BM_NumberBuildAndCompare)->ArgName("mpfr")->Arg(0)->Arg(1);

void BM_NumberText(benchmark::State& state) {
  const bool big = state.range(0) != 0;
  const Number n = big ? *Number::Parse("12345.678") : Number::FromInt64(12345678);
  for (auto _ : state) benchmark::DoNotOptimize(n.ToString());
}
BENCHMARK(BM_NumberText)->ArgName("mpfr")->Arg(0)->Arg(1);

}  // namespace
}  // namespace values
