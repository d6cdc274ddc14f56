// ImpliedType and CoerceValue on the two shapes the protocol calls meet: a record-sized block of
// string attributes, and a block holding a long list of nested blocks. Baselines in the same run:
// building the block (what an uncached ImpliedType would cost on every call) and ConvertValue of
// the same value to the implied type (the value library's own walk, without the schema's checks).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "configs/configschema/block.h"
#include "configs/configschema/coerce_value.h"
#include "values/convert.h"
#include "values/data_value.h"

namespace {

namespace configschema = configs::configschema;
using values::DataType;
using values::DataValue;

configschema::Attribute stringAttribute(bool required, bool optional, bool computed) {
  return {
      .Type = DataType::String(), .Required = required, .Optional = optional, .Computed = computed};
}

configschema::Block recordBlock() {
  return configschema::Block({{"zone", stringAttribute(true, false, false)},
                              {"name", stringAttribute(false, true, false)},
                              {"fqdn", stringAttribute(false, false, true)},
                              {"type", stringAttribute(true, false, false)},
                              {"value", stringAttribute(true, false, false)},
                              {"ttl", stringAttribute(false, true, true)},
                              {"id", stringAttribute(false, true, true)}},
                             {});
}

DataValue recordConfig() {
  return DataValue::Object({{"zone", DataValue::String("example.com")},
                            {"name", DataValue::String("www")},
                            {"type", DataValue::String("A")},
                            {"value", DataValue::String("192.0.2.10")},
                            {"ttl", DataValue::String("300")}});
}

constexpr int kListLength = 1000;

configschema::Block listBlock() {
  const configschema::Block item({{"name", stringAttribute(true, false, false)},
                                  {"value", stringAttribute(false, true, false)},
                                  {"ttl", {.Type = DataType::Number(), .Optional = true}}},
                                 {});
  return configschema::Block(
      {{"id", stringAttribute(false, true, true)}},
      {{"items", configschema::NestedBlock(item, configschema::NestingList)}});
}

DataValue listConfig() {
  std::vector<DataValue> items;
  items.reserve(kListLength);
  for (int i = 0; i < kListLength; ++i) {
    // Each element lacks its optional "value" and gives ttl as text, so coercion fills and
    // converts in every element.
    items.push_back(DataValue::Object({{"name", DataValue::String("n" + std::to_string(i))},
                                       {"ttl", DataValue::String(std::to_string(i))}}));
  }
  return DataValue::Object({{"items", DataValue::Tuple(std::move(items))}});
}

void BM_ImpliedType_Record(benchmark::State& state) {
  const configschema::Block block = recordBlock();
  for (auto _ : state) benchmark::DoNotOptimize(configschema::ImpliedType(block));
}
BENCHMARK(BM_ImpliedType_Record);

void BM_BuildBlock_Record(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(recordBlock());
}
BENCHMARK(BM_BuildBlock_Record);

void BM_CoerceValue_Record(benchmark::State& state) {
  const configschema::Block block = recordBlock();
  const DataValue config = recordConfig();
  for (auto _ : state) {
    auto coerced = configschema::CoerceValue(block, config);
    if (!coerced) state.SkipWithError(coerced.error().message().c_str());
    benchmark::DoNotOptimize(coerced);
  }
}
BENCHMARK(BM_CoerceValue_Record);

void BM_ImpliedType_List1000(benchmark::State& state) {
  const configschema::Block block = listBlock();
  for (auto _ : state) benchmark::DoNotOptimize(configschema::ImpliedType(block));
}
BENCHMARK(BM_ImpliedType_List1000);

void BM_CoerceValue_List1000(benchmark::State& state) {
  const configschema::Block block = listBlock();
  const DataValue config = listConfig();
  for (auto _ : state) {
    auto coerced = configschema::CoerceValue(block, config);
    if (!coerced) state.SkipWithError(coerced.error().message().c_str());
    benchmark::DoNotOptimize(coerced);
  }
  state.SetItemsProcessed(state.iterations() * kListLength);
}
BENCHMARK(BM_CoerceValue_List1000);

// Baseline: the value library converting a value of the implied shape (all attributes present,
// ttl as text) to the implied type.
void BM_ConvertValue_List1000(benchmark::State& state) {
  const configschema::Block block = listBlock();
  std::vector<DataValue> items;
  for (int i = 0; i < kListLength; ++i) {
    items.push_back(DataValue::Object({{"name", DataValue::String("n" + std::to_string(i))},
                                       {"value", DataValue::Null(DataType::String())},
                                       {"ttl", DataValue::String(std::to_string(i))}}));
  }
  const DataValue config = DataValue::Object(
      {{"id", DataValue::Null(DataType::String())}, {"items", DataValue::Tuple(std::move(items))}});
  for (auto _ : state) {
    auto converted = values::ConvertValue(config, block.ImpliedType());
    if (!converted) state.SkipWithError(converted.error().message().c_str());
    benchmark::DoNotOptimize(converted);
  }
  state.SetItemsProcessed(state.iterations() * kListLength);
}
BENCHMARK(BM_ConvertValue_List1000);

}  // namespace
