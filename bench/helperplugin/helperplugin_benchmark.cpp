// The adapter's own value steps on the path of one dyn_record plan and apply, against the
// MessagePack decoding and encoding of the same value that every such call does anyway, in the
// same run.
//
//   BM_PlanSteps      validateConfigNulls of the proposal, normalizeNullValues and
//                     copyTimeoutValues of the planned value, PlannedPrivateData of the diff
//   BM_ApplySteps     DecodePrivateData and RestorePlannedPrivateData of that private data,
//                     normalizeNullValues (apply) and copyTimeoutValues of the new value
//   BM_MsgpackRoundTrip  decode plus encode of the record (the baseline)
#include <benchmark/benchmark.h>

#include "configs/configschema/block.h"
#include "helper/plugin/internal/copy_timeout_values.h"
#include "helper/plugin/internal/normalize_null_values.h"
#include "helper/plugin/internal/validate_config_nulls.h"
#include "helper/plugin/private_data.h"
#include "values/msgpack.h"

namespace {

using configs::configschema::Attribute;
using configs::configschema::Block;
using values::DataType;
using values::DataValue;

// Optional is derived as the opposite of required, so exactly one of the two is set. For example,
// (false, true) gives an attribute that is both optional and computed, as id, fqdn and ttl are
// below.
Attribute stringAttr(bool required, bool computed) {
  Attribute a;
  a.Type = DataType::String();
  a.Required = required;
  a.Optional = !required;
  a.Computed = computed;
  return a;
}

// The block is built on the first call and then shared by reference, so later calls from the
// benchmarks pay nothing for assembling the schema.
const Block& dynRecordBlock() {
  static const Block block({{"id", stringAttr(false, true)},
                            {"zone", stringAttr(true, false)},
                            {"name", stringAttr(false, false)},
                            {"fqdn", stringAttr(false, true)},
                            {"type", stringAttr(true, false)},
                            {"value", stringAttr(true, false)},
                            {"ttl", stringAttr(false, true)}},
                           {});
  return block;
}

// The keys must stay in step with the seven attributes of dynRecordBlock, whose implied type the
// object is built against. id and fqdn come in as whole values rather than text so that a caller
// can pass a typed null.
DataValue record(std::string_view value, DataValue id, DataValue fqdn) {
  return DataValue::ObjectOfType(dynRecordBlock().ImpliedType(),
                                 {{"fqdn", std::move(fqdn)},
                                  {"id", std::move(id)},
                                  {"name", DataValue::String("www")},
                                  {"ttl", DataValue::String("3600")},
                                  {"type", DataValue::String("CNAME")},
                                  {"value", DataValue::String(value)},
                                  {"zone", DataValue::String("example.com")}});
}

// One changed attribute plus a Meta entry: the Meta map gives PlannedPrivateData something to
// encode, and the attribute keeps the diff from being empty.
vantor::InstanceDiff valueDiff() {
  vantor::InstanceDiff diff;
  auto attr = std::make_shared<vantor::ResourceAttrDiff>();
  attr->Old = "origin.example.net.";
  attr->New = "other.example.net.";
  diff.Attributes.emplace("value", attr);
  diff.Meta = vantor::Value::Map{{"schema_version", vantor::Value::String("0")}};
  return diff;
}

void BM_PlanSteps(benchmark::State& state) {
  const DataValue proposed = record("other.example.net", DataValue::String("123456789"),
                                    DataValue::String("www.example.com"));
  // Differs from the proposal in two places: value has the final dot, and fqdn is null where the
  // proposal holds a string. normalizeNullValues therefore meets a null on one side only.
  const DataValue planned = record("other.example.net.", DataValue::String("123456789"),
                                   DataValue::Null(DataType::String()));
  const vantor::InstanceDiff diff = valueDiff();
  // The inputs are built before the loop, so a pass times the adapter steps alone.
  for (auto _ : state) {
    benchmark::DoNotOptimize(helper::plugin::internal::validateConfigNulls(proposed));
    // The last argument is false for a plan and true for an apply. The result feeds
    // copyTimeoutValues, so the two calls run in sequence on one value.
    DataValue v = helper::plugin::internal::normalizeNullValues(planned, proposed, false);
    v = helper::plugin::internal::copyTimeoutValues(v, proposed);
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(helper::plugin::PlannedPrivateData(diff));
  }
}
BENCHMARK(BM_PlanSteps);

void BM_ApplySteps(benchmark::State& state) {
  const DataValue planned = record("other.example.net.", DataValue::String("123456789"),
                                   DataValue::String("www.example.com"));
  // Holds the same values as planned and no nulls, so this measures an apply whose result matches
  // its plan.
  const DataValue read_back = record("other.example.net.", DataValue::String("123456789"),
                                     DataValue::String("www.example.com"));
  // Encoded once outside the loop, because that cost is already counted in BM_PlanSteps; only the
  // decoding is timed here.
  const std::string planned_private = helper::plugin::PlannedPrivateData(valueDiff());
  for (auto _ : state) {
    auto private_data = helper::plugin::DecodePrivateData(planned_private);
    // Built anew in every pass, so no pass sees a diff that an earlier restore has handled. Its
    // construction is part of the measured time.
    vantor::InstanceDiff diff = valueDiff();
    benchmark::DoNotOptimize(helper::plugin::RestorePlannedPrivateData(*private_data, diff));
    DataValue v = helper::plugin::internal::normalizeNullValues(read_back, planned, true);
    v = helper::plugin::internal::copyTimeoutValues(v, planned);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ApplySteps);

void BM_MsgpackRoundTrip(benchmark::State& state) {
  const DataType& type = dynRecordBlock().ImpliedType();
  // Encoded once to supply the input. Each pass then decodes these same bytes and encodes the
  // decoded value, which makes one decode and one encode per iteration.
  const std::string bytes =
      *values::EncodeMsgpack(record("other.example.net.", DataValue::String("123456789"),
                                    DataValue::String("www.example.com")),
                             type);
  for (auto _ : state) {
    auto decoded = values::DecodeMsgpack(bytes, type);
    benchmark::DoNotOptimize(values::EncodeMsgpack(*decoded, type));
  }
}
BENCHMARK(BM_MsgpackRoundTrip);

}  // namespace
