// A dyn_record's create, read and update through the resource framework against the local
// emulator over HTTPS, each beside the same requests made straight with the provider's own
// logged-in client in the same run: the difference is what the framework and the resource code
// add. The "requests" counter is what one operation sent, counted from the emulator's log.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "dyn-emulator/emulator.h"
#include "dyn/provider.h"
#include "dynapi/convenient_client.h"
#include "dynapi/curl_transport.h"
#include "helper/logging/plain_logger.h"
#include "helper/schema/meta.h"
#include "vantor/instance_info.h"

namespace {

class MapEnv final : public platform::Environment {
 public:
  MapEnv(std::string url, std::string ca) : url_(std::move(url)), ca_(std::move(ca)) {}
  std::optional<std::string> Lookup(std::string_view name) const override {
    if (name == dynapi::kEnvAPIURL) return url_;
    if (name == dynapi::kEnvCAFile) return ca_;
    return std::nullopt;
  }

 private:
  std::string url_, ca_;
};

// The provider's log lines would swamp the report.
class NullWriter final : public platform::Writer {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
};

[[noreturn]] void die(const char* what, const base::Error& error) {
  std::fprintf(stderr, "%s: %s\n", what, error.message().c_str());
  std::exit(1);
}

vantor::Value str(std::string s) { return vantor::Value::String(std::move(s)); }

vantor::ResourceConfig recordConfig(const std::string& name, const std::string& value) {
  vantor::ResourceConfig c;
  c.Config = vantor::Value::Map{{"zone", str("example.com")},
                                {"name", str(name)},
                                {"type", str("A")},
                                {"value", str(value)},
                                {"ttl", str("300")}};
  c.Raw = c.Config;
  return c;
}

// One emulator and one configured provider for the whole program.
struct Fixture {
  std::unique_ptr<dyn_emulator::Emulator> emulator;
  std::unique_ptr<MapEnv> env;
  std::shared_ptr<helper::schema::Provider> provider;
  const dynapi::ConvenientClient* client = nullptr;  // the provider's meta
  int created = 0;

  static Fixture& Get() {
    static Fixture* fixture = [] {
      helper::logging::PlainLog().SetOutput(std::make_shared<NullWriter>());
      auto* f = new Fixture;
      auto started = dyn_emulator::Emulator::Start();
      if (!started) die("emulator", started.error());
      f->emulator = std::move(*started);
      f->emulator->AddUser("acme", "alice", "s3cret");
      f->emulator->AddZone("example.com");
      f->env = std::make_unique<MapEnv>(f->emulator->BaseURL(), f->emulator->CAFile());
      f->provider = dyn::Provider(*f->env);
      vantor::ResourceConfig login;
      login.Config = vantor::Value::Map{
          {"customer_name", str("acme")}, {"username", str("alice")}, {"password", str("s3cret")}};
      login.Raw = login.Config;
      if (auto s = f->provider->Configure(login); !s) die("configure", s.error());
      auto client = helper::schema::MetaAs<dynapi::ConvenientClient>(*f->provider->Meta());
      if (!client) die("meta", client.error());
      f->client = *client;
      return f;
    }();
    return *fixture;
  }

  std::string nextName() { return "r" + std::to_string(created++); }

  std::unique_ptr<vantor::InstanceState> apply(const vantor::InstanceState* state,
                                               const vantor::ResourceConfig& config) const {
    const vantor::InstanceInfo info{
        .Id = "dyn_record.r", .ModulePath = {}, .Type = "dyn_record", .uniqueExtra = ""};
    auto diff = provider->Diff(info, state, config);
    if (!diff) die("plan", diff.error());
    if (*diff == nullptr) die("plan", base::Error("no change"));
    helper::schema::StateResult applied = provider->Apply(info, state, **diff);
    if (!applied.Err) die("apply", applied.Err.error());
    return std::move(applied.State);
  }

  std::unique_ptr<vantor::InstanceState> refresh(const vantor::InstanceState& state) const {
    helper::schema::StateResult read = provider->Refresh(
        {.Id = "dyn_record.r", .ModulePath = {}, .Type = "dyn_record", .uniqueExtra = ""}, &state);
    if (!read.Err) die("refresh", read.Err.error());
    return std::move(read.State);
  }
};

dynapi::Record record(std::string id, std::string name, std::string value, std::string fqdn) {
  return {.ID = std::move(id),
          .Zone = "example.com",
          .Name = std::move(name),
          .Value = std::move(value),
          .Type = "A",
          .FQDN = std::move(fqdn),
          .TTL = "300"};
}

void check(const char* what, const base::Status& s) {
  if (!s) die(what, s.error());
}

// Counts the requests of the measured iterations only.
class RequestCounter {
 public:
  explicit RequestCounter(benchmark::State& state) : state_(state) {
    Fixture::Get().emulator->ClearRequests();
  }
  ~RequestCounter() {
    Take();
    state_.counters["requests"] =
        benchmark::Counter(static_cast<double>(requests_), benchmark::Counter::kAvgIterations);
  }
  RequestCounter(const RequestCounter&) = delete;
  RequestCounter& operator=(const RequestCounter&) = delete;

  // Counts what was sent so far, and then forgets it.
  void Take() {
    requests_ += Fixture::Get().emulator->Requests().size();
    Fixture::Get().emulator->ClearRequests();
  }

 private:
  benchmark::State& state_;
  size_t requests_ = 0;
};

// Removes a record a create made, outside the measured time and the count, so that every create
// meets a zone of the same size.
void removeUntimed(benchmark::State& state, RequestCounter& counter, dynapi::Record r) {
  state.PauseTiming();
  counter.Take();
  check("delete", Fixture::Get().client->DeleteRecord(r));
  Fixture::Get().emulator->ClearRequests();
  state.ResumeTiming();
}

void BM_CreateThroughFramework(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  RequestCounter counter(state);
  for (auto _ : state) {
    auto created = f.apply(nullptr, recordConfig(f.nextName(), "192.0.2.1"));
    const auto& attrs = *created->Attributes;
    removeUntimed(state, counter, record(created->ID, attrs.at("name"), "", attrs.at("fqdn")));
  }
}

// The create's requests in the same order: create, publish, identifier lookup, read back.
void BM_CreateRaw(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  RequestCounter counter(state);
  for (auto _ : state) {
    dynapi::Record r = record("", f.nextName(), "192.0.2.1", "");
    check("create", f.client->CreateRecord(r));
    check("publish", f.client->PublishZone(r.Zone));
    check("lookup", f.client->GetRecordID(r));
    dynapi::Record read = record(r.ID, r.Name, "", "");
    check("read", f.client->GetRecord(read));
    removeUntimed(state, counter, read);
  }
}

void BM_ReadThroughFramework(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  auto created = f.apply(nullptr, recordConfig(f.nextName(), "192.0.2.1"));
  RequestCounter counter(state);
  for (auto _ : state) benchmark::DoNotOptimize(f.refresh(*created));
}

void BM_ReadRaw(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  auto created = f.apply(nullptr, recordConfig(f.nextName(), "192.0.2.1"));
  const auto& attrs = *created->Attributes;
  RequestCounter counter(state);
  for (auto _ : state) {
    dynapi::Record r = record(created->ID, attrs.at("name"), "", attrs.at("fqdn"));
    check("read", f.client->GetRecord(r));
    benchmark::DoNotOptimize(r);
  }
}

void BM_UpdateThroughFramework(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  const std::string name = f.nextName();
  auto current = f.apply(nullptr, recordConfig(name, "192.0.2.1"));
  const vantor::ResourceConfig configs[] = {recordConfig(name, "192.0.2.2"),
                                            recordConfig(name, "192.0.2.1")};
  RequestCounter counter(state);
  int turn = 0;
  for (auto _ : state) current = f.apply(current.get(), configs[turn++ % 2]);
}

// The update's requests in the same order: update, publish, identifier lookup, read back.
void BM_UpdateRaw(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  auto created = f.apply(nullptr, recordConfig(f.nextName(), "192.0.2.1"));
  const auto& attrs = *created->Attributes;
  const char* values[] = {"192.0.2.2", "192.0.2.1"};
  RequestCounter counter(state);
  int turn = 0;
  for (auto _ : state) {
    dynapi::Record r = record(created->ID, attrs.at("name"), values[turn++ % 2], "");
    check("update", f.client->UpdateRecord(r));
    check("publish", f.client->PublishZone(r.Zone));
    check("lookup", f.client->GetRecordID(r));
    dynapi::Record read = record(r.ID, r.Name, "", r.FQDN);
    check("read", f.client->GetRecord(read));
    benchmark::DoNotOptimize(read);
  }
}

BENCHMARK(BM_CreateThroughFramework)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CreateRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadThroughFramework)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_UpdateThroughFramework)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_UpdateRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
