// The provider service's own work for the calls of the end-to-end benchmark
// (bench/e2e/provider_calls_benchmark.cpp), called in-process as the gRPC runtime calls it,
// without the transport: what the adapter, the framework and the Dyn provider add to a call's
// round trip. The Dyn provider is not configured: neither call reaches Dyn.
//
//   BM_GetSchema       the schema answer
//   BM_PlanUpdate      the plan of a dyn_record whose value changes
//   BM_PlanNoChange    the plan of the same record unchanged
//   BM_ValidateAndPlan/<type>_<case>
//                      what a host asks for each record it plans: the validation of its
//                      configuration, then its plan; for a record of each kind of value, whose
//                      value changes ("update"), stays as it is ("same") or is written in another
//                      form of the same data ("form": a trailing dot, a number's leading zero),
//                      against the A record as the baseline
#include <benchmark/benchmark.h>

#include "base/format.h"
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

// The host's two calls for one record of `type` whose state holds `stored` and whose
// configuration says `configured`.
void BM_ValidateAndPlan(benchmark::State& state, std::string_view type, std::string_view stored,
                        std::string_view configured) {
  Fixture& f = fixture();
  const values::DataType& record_type = recordType(*f.provider);
  auto record = [&](std::string_view value, bool with_id) {
    return encoded(base::Sprintf(R"({%s"zone":"example.com","name":"www",%s"type":%q,)"
                                 R"("value":%q,"ttl":"300"})",
                                 with_id ? R"("id":"17",)" : "",
                                 with_id ? R"("fqdn":"www.example.com",)" : "", type, value),
                   record_type);
  };
  vnplugin5::ValidateResourceTypeConfig::Request validate;
  validate.set_type_name("dyn_record");
  validate.mutable_config()->set_msgpack(record(configured, false));
  vnplugin5::PlanResourceChange::Request plan;
  plan.set_type_name("dyn_record");
  plan.mutable_prior_state()->set_msgpack(record(stored, true));
  plan.mutable_proposed_new_state()->set_msgpack(record(configured, true));
  plan.set_prior_private("null");
  for (auto _ : state) {
    vnplugin5::ValidateResourceTypeConfig::Response validated;
    benchmark::DoNotOptimize(f.server.ValidateResourceTypeConfig(nullptr, &validate, &validated));
    vnplugin5::PlanResourceChange::Response planned;
    benchmark::DoNotOptimize(f.server.PlanResourceChange(nullptr, &plan, &planned));
    if (validated.diagnostics_size() + planned.diagnostics_size() > 0) {
      state.SkipWithError("the validation or the plan failed");
    }
  }
}

BENCHMARK(BM_GetSchema);
BENCHMARK(BM_PlanUpdate);
BENCHMARK(BM_PlanNoChange);
BENCHMARK_CAPTURE(BM_ValidateAndPlan, A_update, "A", "192.0.2.1", "192.0.2.2");
BENCHMARK_CAPTURE(BM_ValidateAndPlan, A_same, "A", "192.0.2.1", "192.0.2.1");
BENCHMARK_CAPTURE(BM_ValidateAndPlan, CNAME_form, "CNAME", "www.example.net.", "www.example.net");
BENCHMARK_CAPTURE(BM_ValidateAndPlan, MX_update, "MX", "10 mail.example.com.",
                  "20 mail.example.com.");
BENCHMARK_CAPTURE(BM_ValidateAndPlan, TXT_update, "TXT", "v=spf1 -all", "v=spf1 mx -all");
BENCHMARK_CAPTURE(BM_ValidateAndPlan, SRV_update, "SRV", "10 60 5060 sip.example.com.",
                  "20 60 5060 sip.example.com.");
BENCHMARK_CAPTURE(BM_ValidateAndPlan, SRV_same, "SRV", "10 60 5060 sip.example.com.",
                  "10 60 5060 sip.example.com.");
BENCHMARK_CAPTURE(BM_ValidateAndPlan, SRV_form, "SRV", "10 60 5060 sip.example.com.",
                  "010 60 5060 sip.example.com");
BENCHMARK_CAPTURE(BM_ValidateAndPlan, CAA_form, "CAA", R"(0 issue "ca.example.net")",
                  "0 issue ca.example.net");
BENCHMARK_CAPTURE(BM_ValidateAndPlan, NAPTR_update, "NAPTR",
                  R"(100 10 "u" "E2U+sip" "!^.*$!sip:info@example.com!" .)",
                  R"(100 20 "u" "E2U+sip" "!^.*$!sip:info@example.com!" .)");
BENCHMARK_CAPTURE(BM_ValidateAndPlan, LOC_form, "LOC", "42 21 54 N 71 6 18 W -24m 1m 10000m 10m",
                  "42 21 54.000 N 71 6 18.000 W -24.00m");
BENCHMARK_CAPTURE(BM_ValidateAndPlan, TLSA_update, "TLSA",
                  "3 1 1 0c72ac70b745ac19998811b131d662c9ac69dbdbe7cb23e5b514b56664c5d3d6",
                  "3 1 1 1c72ac70b745ac19998811b131d662c9ac69dbdbe7cb23e5b514b56664c5d3d6");
// A 4096-bit key: the longest values a zone holds.
const std::string kKey4096 = std::string(680, 'A') + "==";
BENCHMARK_CAPTURE(BM_ValidateAndPlan, DNSKEY_update, "DNSKEY", "257 3 8 " + kKey4096,
                  "256 3 8 " + kKey4096);

}  // namespace
