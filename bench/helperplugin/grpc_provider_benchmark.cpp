// The provider service's own work for the calls of the end-to-end benchmark
// (bench/e2e/provider_calls_benchmark.cpp), called in-process as the gRPC runtime calls it,
// without the transport: what the adapter, the framework and the Dyn provider add to a call's
// round trip. The Dyn provider is not configured: neither call reaches Dyn.
//
//   BM_GetSchema       the schema answer
//   BM_PlanUpdate      the plan of a dyn_record whose value changes
//   BM_PlanNoChange    the plan of the same record unchanged
#include <benchmark/benchmark.h>

#include "dyn/provider.h"
#include "helper/plugin/grpc_provider.h"
#include "values/msgpack.h"
#include "values/value_json.h"

namespace {

using values::DataValue;

const values::DataType& recordType(const helper::schema::Provider& provider) {
  static const values::DataType type =
      provider.ResourcesMap.at("dyn_record").CoreConfigSchema().ImpliedType();
  return type;
}

std::string encoded(std::string_view json, const values::DataType& type) {
  return *values::EncodeMsgpack(*values::DecodeValueJSON(json, type), type);
}

struct Fixture {
  std::shared_ptr<helper::schema::Provider> provider = dyn::Provider();
  helper::plugin::GRPCProviderServer server{provider};

  vnplugin5::PlanResourceChange::Request plan(std::string_view proposed_value) const {
    const values::DataType& type = recordType(*provider);
    vnplugin5::PlanResourceChange::Request request;
    request.set_type_name("dyn_record");
    request.mutable_prior_state()->set_msgpack(encoded(
        R"({"id":"17","zone":"example.com","name":"www","fqdn":"www.example.com","type":"A",
            "value":"192.0.2.1","ttl":"300"})",
        type));
    request.mutable_proposed_new_state()->set_msgpack(
        encoded(std::string(R"({"id":"17","zone":"example.com","name":"www",
            "fqdn":"www.example.com","type":"A","ttl":"300","value":")") +
                    std::string(proposed_value) + "\"}",
                type));
    request.set_prior_private("null");
    return request;
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

void BM_GetSchema(benchmark::State& state) {
  Fixture& f = fixture();
  const vnplugin5::GetProviderSchema::Request request;
  for (auto _ : state) {
    vnplugin5::GetProviderSchema::Response response;
    benchmark::DoNotOptimize(f.server.GetSchema(nullptr, &request, &response));
  }
}

void runPlan(benchmark::State& state, std::string_view value) {
  Fixture& f = fixture();
  const vnplugin5::PlanResourceChange::Request request = f.plan(value);
  for (auto _ : state) {
    vnplugin5::PlanResourceChange::Response response;
    benchmark::DoNotOptimize(f.server.PlanResourceChange(nullptr, &request, &response));
    if (response.diagnostics_size() > 0) state.SkipWithError("the plan failed");
  }
}

void BM_PlanUpdate(benchmark::State& state) { runPlan(state, "192.0.2.2"); }
void BM_PlanNoChange(benchmark::State& state) { runPlan(state, "192.0.2.1"); }

BENCHMARK(BM_GetSchema);
BENCHMARK(BM_PlanUpdate);
BENCHMARK(BM_PlanNoChange);

}  // namespace
