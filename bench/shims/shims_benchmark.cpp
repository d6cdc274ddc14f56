// Flat-map conversions and diff application, against MessagePack coding of the same values in
// the same run.
//
//   BM_DynRecord*         one dyn_record state: flatten plus unflatten, against msgpack encode
//                         plus decode (the target is at most 3x).
//   BM_Large*             a state of 1,000 flat-map leaves, 400 of them in a 200-element set
//                         block; and Apply of a diff that changes 10% of the leaves.
//   BM_DecodeMaps/C/F     C map attributes of 10 entries each, in a flat map that also holds F
//                         keys of attributes outside the decoded type: how decoding grows with
//                         the number of collections and with the size of the flat map.
#include <benchmark/benchmark.h>

#include "base/format.h"
#include "configs/configschema/block.h"
#include "shims/flatmap.h"
#include "values/msgpack.h"
#include "vantor/instance_diff.h"

namespace {

using configs::configschema::Attribute;
using configs::configschema::Block;
using configs::configschema::NestedBlock;
using values::DataType;
using values::DataValue;

Attribute stringAttr(bool required, bool computed) {
  Attribute a;
  a.Type = DataType::String();
  a.Required = required;
  a.Optional = !required;
  a.Computed = computed;
  return a;
}

Block dynRecordBlock() {
  return Block({{"id", stringAttr(false, true)},
                {"zone", stringAttr(true, false)},
                {"name", stringAttr(false, false)},
                {"fqdn", stringAttr(false, true)},
                {"type", stringAttr(true, false)},
                {"value", stringAttr(true, false)},
                {"ttl", stringAttr(false, true)}},
               {});
}

DataValue dynRecord() {
  return DataValue::Object({{"id", DataValue::String("123456789")},
                            {"zone", DataValue::String("example.com")},
                            {"name", DataValue::String("www")},
                            {"fqdn", DataValue::String("www.example.com")},
                            {"type", DataValue::String("CNAME")},
                            {"value", DataValue::String("origin.example.net.")},
                            {"ttl", DataValue::String("3600")}});
}

void BM_DynRecordFlatmapRoundTrip(benchmark::State& state) {
  const DataValue v = dynRecord();
  const DataType t = dynRecordBlock().ImpliedType();
  for (auto _ : state) {
    auto flat = shims::FlatmapValueFromDataValue(v);
    auto back = shims::DataValueFromFlatmap(&*flat, t);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_DynRecordFlatmapRoundTrip);

void BM_DynRecordMsgpackRoundTrip(benchmark::State& state) {
  const DataValue v = dynRecord();
  const DataType t = dynRecordBlock().ImpliedType();
  for (auto _ : state) {
    auto bytes = values::EncodeMsgpack(v, t);
    auto back = values::DecodeMsgpack(*bytes, t);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_DynRecordMsgpackRoundTrip);

// 600 top-level attributes (strings, numbers, bools) and a set block of 200 objects with two
// attributes each: 1,000 leaves.
constexpr int kTopLevel = 600;
constexpr int kSetElements = 200;

Block largeBlock() {
  Block::AttributeMap attrs;
  for (int i = 0; i < kTopLevel; ++i) {
    Attribute a;
    a.Type = i % 3 == 0 ? DataType::String() : i % 3 == 1 ? DataType::Number() : DataType::Bool();
    a.Optional = true;
    attrs.emplace(base::Sprintf("attr%03d", i), a);
  }
  Attribute port;
  port.Type = DataType::Number();
  port.Optional = true;
  Attribute proto = port;
  proto.Type = DataType::String();
  const Block rule({{"port", port}, {"proto", proto}}, {});
  return Block(attrs, {{"rule", NestedBlock(rule, configs::configschema::NestingSet)}});
}

DataValue largeValue() {
  values::ValueMap attrs;
  for (int i = 0; i < kTopLevel; ++i) {
    DataValue v = i % 3 == 0   ? DataValue::String(base::Sprintf("value-%d", i))
                  : i % 3 == 1 ? DataValue::Int(i * 7)
                               : DataValue::Bool(i % 2 == 0);
    attrs.emplace(base::Sprintf("attr%03d", i), v);
  }
  std::vector<DataValue> rules;
  for (int i = 0; i < kSetElements; ++i) {
    rules.push_back(DataValue::Object(
        {{"port", DataValue::Int(1000 + i)}, {"proto", DataValue::String(i % 2 ? "tcp" : "udp")}}));
  }
  attrs.emplace("rule", DataValue::Set(rules));
  return DataValue::Object(attrs);
}

void BM_LargeFlatten(benchmark::State& state) {
  const DataValue v = largeValue();
  for (auto _ : state) benchmark::DoNotOptimize(shims::FlatmapValueFromDataValue(v));
}
BENCHMARK(BM_LargeFlatten);

void BM_LargeUnflatten(benchmark::State& state) {
  const Block block = largeBlock();
  const auto flat = shims::FlatmapValueFromDataValue(largeValue());
  for (auto _ : state) {
    benchmark::DoNotOptimize(shims::DataValueFromFlatmap(&*flat, block.ImpliedType()));
  }
  state.counters["keys"] = static_cast<double>(flat->size());
}
BENCHMARK(BM_LargeUnflatten);

void BM_LargeMsgpackRoundTrip(benchmark::State& state) {
  const DataValue v = largeValue();
  const DataType t = largeBlock().ImpliedType();
  for (auto _ : state) {
    auto bytes = values::EncodeMsgpack(v, t);
    benchmark::DoNotOptimize(values::DecodeMsgpack(*bytes, t));
  }
}
BENCHMARK(BM_LargeMsgpackRoundTrip);

// A diff as the framework writes it for the large state: 60 primitive attributes change, and
// 20 of the set's elements are replaced (their codes change, so the diff names every element).
vantor::InstanceDiff largeDiff(const vantor::Flatmap& prior) {
  vantor::InstanceDiff diff;
  auto put = [&](std::string key, std::string old_value, std::string new_value, bool removed) {
    auto d = std::make_shared<vantor::ResourceAttrDiff>();
    d->Old = std::move(old_value);
    d->New = std::move(new_value);
    d->NewRemoved = removed;
    diff.Attributes.emplace(std::move(key), std::move(d));
  };
  for (int i = 0; i < kTopLevel; i += kTopLevel / 60) {
    const std::string key = base::Sprintf("attr%03d", i);
    put(key, prior.at(key), i % 3 == 0 ? "changed" : i % 3 == 1 ? "1" : "false", false);
  }
  put("rule.#", "200", "200", false);
  for (int i = 0; i < kSetElements; ++i) {
    const std::string port = base::Sprintf("rule.%d.port", i);
    const std::string proto = base::Sprintf("rule.%d.proto", i);
    if (i % 10 == 0) {
      put(port, prior.at(port), "", true);
      put(proto, prior.at(proto), "", true);
      put(base::Sprintf("rule.%d.port", 1000 + i), "", "99", false);
      put(base::Sprintf("rule.%d.proto", 1000 + i), "", "tcp", false);
    } else {
      put(port, prior.at(port), prior.at(port), false);
      put(proto, prior.at(proto), prior.at(proto), false);
    }
  }
  return diff;
}

void BM_LargeApply(benchmark::State& state) {
  const Block block = largeBlock();
  const auto prior = shims::FlatmapValueFromDataValue(largeValue());
  const vantor::InstanceDiff diff = largeDiff(*prior);
  for (auto _ : state) benchmark::DoNotOptimize(diff.Apply(&*prior, block));
  state.counters["diff_entries"] = static_cast<double>(diff.Attributes.size());
}
BENCHMARK(BM_LargeApply);

// C map attributes of 10 entries and F keys that the type does not name: the decoder visits each
// map's own keys only, so the time should follow C (and the log of the map size), not C x (all
// keys) as a decoder scanning the whole flat map per collection would.
void BM_DecodeMaps(benchmark::State& state) {
  const int collections = static_cast<int>(state.range(0));
  const int filler = static_cast<int>(state.range(1));
  values::AttributeTypeMap types;
  vantor::Flatmap flat;
  for (int c = 0; c < collections; ++c) {
    const std::string name = base::Sprintf("map%04d", c);
    types.emplace(name, DataType::Map(DataType::String()));
    flat.emplace(name + ".%", "10");
    for (int k = 0; k < 10; ++k) flat.emplace(base::Sprintf("%s.key%d", name, k), "v");
  }
  for (int f = 0; f < filler; ++f) flat.emplace(base::Sprintf("other%05d.%d", f / 10, f % 10), "x");
  const DataType t = DataType::Object(types);
  for (auto _ : state) benchmark::DoNotOptimize(shims::DataValueFromFlatmap(&flat, t));
  state.counters["keys"] = static_cast<double>(flat.size());
}
BENCHMARK(BM_DecodeMaps)
    ->Args({10, 0})
    ->Args({10, 1000})
    ->Args({10, 10000})
    ->Args({100, 0})
    ->Args({100, 1000})
    ->Args({100, 10000});

}  // namespace
