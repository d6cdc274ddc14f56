// The value encodings on the values the provider exchanges most: a dyn_record instance (seven
// string attributes, one of them unknown, as in a plan) and an object holding a list of N small
// objects. The raw msgpack-cxx pack and unpack of the same bytes, which builds no typed values,
// runs in the same program as the ceiling to compare against.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include "values/data_type.h"
#include "values/data_value.h"
#include "values/msgpack.h"
#include "values/value_json.h"

namespace {

using values::DataType;
using values::DataValue;

const DataType& RecordType() {
  static const DataType kType = [] {
    const DataType str = DataType::String();
    return DataType::Object({{"fqdn", str},
                             {"id", str},
                             {"name", str},
                             {"ttl", str},
                             {"type", str},
                             {"value", str},
                             {"zone", str}});
  }();
  return kType;
}

DataValue Record() {
  return DataValue::Object({{"fqdn", DataValue::String("www.example.com")},
                            {"id", DataValue::Unknown(DataType::String())},
                            {"name", DataValue::String("www")},
                            {"ttl", DataValue::String("3600")},
                            {"type", DataValue::String("A")},
                            {"value", DataValue::String("192.0.2.1")},
                            {"zone", DataValue::String("example.com")}});
}

DataType ListHolderType() {
  return DataType::Object(
      {{"items", DataType::List(DataType::Object(
                     {{"name", DataType::String()}, {"ttl", DataType::Number()}}))}});
}

DataValue ListHolder(int n) {
  std::vector<DataValue> items;
  items.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    items.push_back(DataValue::Object({{"name", DataValue::String("host-" + std::to_string(i))},
                                       {"ttl", DataValue::Int(300 + i)}}));
  }
  return DataValue::Object({{"items", DataValue::List(std::move(items))}});
}

std::string Encoded(const DataValue& value, const DataType& type) {
  return *values::EncodeMsgpack(value, type);
}

void BM_MsgpackDecodeRecord(benchmark::State& state) {
  const std::string bytes = Encoded(Record(), RecordType());
  for (auto _ : state) benchmark::DoNotOptimize(values::DecodeMsgpack(bytes, RecordType()));
}
BENCHMARK(BM_MsgpackDecodeRecord);

void BM_MsgpackEncodeRecord(benchmark::State& state) {
  const DataValue record = Record();
  for (auto _ : state) benchmark::DoNotOptimize(values::EncodeMsgpack(record, RecordType()));
}
BENCHMARK(BM_MsgpackEncodeRecord);

// What a provider call does with its value: decode it, then encode the answer.
void BM_MsgpackDecodeEncodeRecord(benchmark::State& state) {
  const std::string bytes = Encoded(Record(), RecordType());
  for (auto _ : state) {
    base::Result<DataValue> value = values::DecodeMsgpack(bytes, RecordType());
    benchmark::DoNotOptimize(values::EncodeMsgpack(*value, RecordType()));
  }
}
BENCHMARK(BM_MsgpackDecodeEncodeRecord);

// Only building the decoded record through the value constructors, without reading anything:
// the part of decoding that lies outside the decoder.
void BM_BuildRecordValue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Record());
}
BENCHMARK(BM_BuildRecordValue);

// The same record built as the decoder builds it: on the known record type, attributes in name
// order, so no type is built or sorted.
void BM_BuildRecordValueOfType(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        DataValue::ObjectOfType(RecordType(), {{"fqdn", DataValue::String("www.example.com")},
                                               {"id", DataValue::Unknown(DataType::String())},
                                               {"name", DataValue::String("www")},
                                               {"ttl", DataValue::String("3600")},
                                               {"type", DataValue::String("A")},
                                               {"value", DataValue::String("192.0.2.1")},
                                               {"zone", DataValue::String("example.com")}}));
  }
}
BENCHMARK(BM_BuildRecordValueOfType);

// The ceiling: msgpack-cxx unpacks the same bytes into its own object tree and packs it again.
void BM_RawMsgpackCxxUnpackPackRecord(benchmark::State& state) {
  const std::string bytes = Encoded(Record(), RecordType());
  for (auto _ : state) {
    msgpack::object_handle handle = msgpack::unpack(bytes.data(), bytes.size());
    msgpack::sbuffer out;
    msgpack::pack(out, handle.get());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RawMsgpackCxxUnpackPackRecord);

void BM_MsgpackDecodeList(benchmark::State& state) {
  const DataType type = ListHolderType();
  const std::string bytes = Encoded(ListHolder(static_cast<int>(state.range(0))), type);
  for (auto _ : state) benchmark::DoNotOptimize(values::DecodeMsgpack(bytes, type));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MsgpackDecodeList)->Arg(1)->Arg(1000);

void BM_MsgpackEncodeList(benchmark::State& state) {
  const DataType type = ListHolderType();
  const DataValue value = ListHolder(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(values::EncodeMsgpack(value, type));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MsgpackEncodeList)->Arg(1)->Arg(1000);

void BM_RawMsgpackCxxUnpackPackList(benchmark::State& state) {
  const std::string bytes = Encoded(ListHolder(static_cast<int>(state.range(0))), ListHolderType());
  for (auto _ : state) {
    msgpack::object_handle handle = msgpack::unpack(bytes.data(), bytes.size());
    msgpack::sbuffer out;
    msgpack::pack(out, handle.get());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RawMsgpackCxxUnpackPackList)->Arg(1)->Arg(1000);

// The JSON form of the same record, known throughout (JSON has no unknowns), as state upgrade
// reads it.
void BM_JSONDecodeEncodeRecord(benchmark::State& state) {
  const DataValue record =
      values::DataValue::Object({{"fqdn", DataValue::String("www.example.com")},
                                 {"id", DataValue::String("12345")},
                                 {"name", DataValue::String("www")},
                                 {"ttl", DataValue::String("3600")},
                                 {"type", DataValue::String("A")},
                                 {"value", DataValue::String("192.0.2.1")},
                                 {"zone", DataValue::String("example.com")}});
  const std::string text = *values::EncodeValueJSON(record, RecordType());
  for (auto _ : state) {
    base::Result<DataValue> value = values::DecodeValueJSON(text, RecordType());
    benchmark::DoNotOptimize(values::EncodeValueJSON(*value, RecordType()));
  }
}
BENCHMARK(BM_JSONDecodeEncodeRecord);

}  // namespace
