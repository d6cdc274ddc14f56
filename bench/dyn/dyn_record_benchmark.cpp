// A dyn_record's create, read, update and delete through the resource framework against the local
// emulator over HTTPS, each paired with the same requests made straight with the provider's own
// logged-in client: the difference is what the framework and the resource code add. Each
// benchmark reports both sides' median times ("framework_us", "raw_us"), the framework's overhead
// in percent of the straight operation ("overhead_%"), the processor time of the benchmark's own
// thread in each ("framework_cpu_us", "raw_cpu_us"; the emulator's threads are not counted) and
// the requests each side's operation sent, counted from the emulator's log ("requests",
// "raw_requests").
//
// The same pairs also run over a transport that answers at once (the "Instant" benchmarks): there
// the whole difference is the framework's own time, with warm caches.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dyn-emulator/emulator.h"
#include "dyn/provider.h"
#include "dynapi/convenient_client.h"
#include "dynapi/curl_transport.h"
#include "dynapi/transport.h"
#include "helper/logging/plain_logger.h"
#include "helper/schema/meta.h"
#include "testing/fakes.h"
#include "vantor/instance_diff.h"
#include "vantor/instance_info.h"

namespace {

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

// Answers every request at once, as the API would for the one record "www.example.com" (7).
class InstantTransport final : public dynapi::Transport {
 public:
  base::Result<dynapi::HttpResponse> RoundTrip(const dynapi::HttpRequest& request) override {
    dynapi::HttpResponse answer;
    answer.status_code = 200;
    answer.status = "200 OK";
    if (request.method == "POST" && request.url.ends_with("/Session")) {
      answer.body = R"({"status":"success","data":{"token":"t"}})";
    } else if (request.method == "GET" && request.url.find("/AllRecord/") != std::string::npos) {
      answer.body =
          R"({"status":"success","data":["/REST/ARecord/example.com/www.example.com/7"]})";
    } else if (request.method != "DELETE" && request.url.find("/ARecord/") != std::string::npos) {
      // A record's read, and its create's and update's answers, name the whole record.
      answer.body =
          R"({"status":"success","data":{"zone":"example.com","fqdn":"www.example.com",)"
          R"("record_type":"A","ttl":300,"record_id":7,"rdata":{"address":"192.0.2.1"}}})";
    } else {
      answer.body = R"({"status":"success","data":{}})";
    }
    answer.content_length = static_cast<int64_t>(answer.body.size());
    return answer;
  }
};

// A configured provider and its client (the provider's meta).
struct Stand {
  std::shared_ptr<helper::schema::Provider> provider;
  const dynapi::ConvenientClient* client = nullptr;

  std::unique_ptr<vantor::InstanceState> apply(const vantor::InstanceState* state,
                                               const vantor::ResourceConfig& config) const {
    auto diff = provider->Diff(info(), state, config);
    if (!diff) die("plan", diff.error());
    if (*diff == nullptr) die("plan", base::Error("no change"));
    helper::schema::StateResult applied = provider->Apply(info(), state, **diff);
    if (!applied.Err) die("apply", applied.Err.error());
    return std::move(applied.State);
  }

  void destroy(const vantor::InstanceState& state) const {
    vantor::InstanceDiff diff;
    diff.Destroy = true;
    helper::schema::StateResult applied = provider->Apply(info(), &state, diff);
    if (!applied.Err) die("destroy", applied.Err.error());
  }

  std::unique_ptr<vantor::InstanceState> refresh(const vantor::InstanceState& state) const {
    helper::schema::StateResult read = provider->Refresh(info(), &state);
    if (!read.Err) die("refresh", read.Err.error());
    return std::move(read.State);
  }

  static vantor::InstanceInfo info() {
    return {.Id = "dyn_record.r", .ModulePath = {}, .Type = "dyn_record", .uniqueExtra = ""};
  }
};

// One emulator for the whole program, with a provider configured against it, and a provider
// whose client answers at once.
struct Fixture {
  std::unique_ptr<dyn_emulator::Emulator> emulator;
  std::unique_ptr<testing_vn::MapEnvironment> env;
  Stand https;
  Stand instant;
  int created = 0;

  static Fixture& Get() {
    static Fixture* fixture = [] {
      // The log lines would swamp the report.
      helper::logging::PlainLog().SetOutput(std::make_shared<testing_vn::NullWriter>());
      auto* f = new Fixture;
      auto started = dyn_emulator::Emulator::Start();
      if (!started) die("emulator", started.error());
      f->emulator = std::move(*started);
      f->emulator->AddUser("acme", "alice", "s3cret");
      f->emulator->AddZone("example.com");
      f->env = std::make_unique<testing_vn::MapEnvironment>(testing_vn::MapEnvironment{
          {"DYN_API_URL", f->emulator->BaseURL()}, {"DYN_API_CA_FILE", f->emulator->CAFile()}});

      f->https.provider = dyn::Provider(*f->env);
      vantor::ResourceConfig login;
      login.Config = vantor::Value::Map{
          {"customer_name", str("acme")}, {"username", str("alice")}, {"password", str("s3cret")}};
      login.Raw = login.Config;
      if (auto s = f->https.provider->Configure(login); !s) die("configure", s.error());
      auto client = helper::schema::MetaAs<dynapi::ConvenientClient>(*f->https.provider->Meta());
      if (!client) die("meta", client.error());
      f->https.client = *client;

      f->instant.provider = dyn::Provider(*f->env);
      dynapi::ClientOptions options;
      options.base_url = "https://api.invalid/REST";
      options.transport = std::make_shared<InstantTransport>();
      auto own = std::make_shared<dynapi::ConvenientClient>("acme", std::move(options));
      if (auto s = own->Login("alice", "s3cret"); !s) die("login", s.error());
      f->instant.client = own.get();
      f->instant.provider->SetMeta(std::shared_ptr<const dynapi::ConvenientClient>(own));
      return f;
    }();
    return *fixture;
  }

  std::string nextName() { return "r" + std::to_string(created++); }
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

// The delete's requests in order: delete, publish.
void deleteRaw(const dynapi::ConvenientClient& c, dynapi::Record r) {
  check("delete", c.DeleteRecord(r));
  check("publish", c.PublishZone(r.Zone));
}

// The record an answer held, or else the record read back, as the resource takes it.
dynapi::Record readBack(const dynapi::ConvenientClient& c, const dynapi::AnsweredRecord& answered,
                        const dynapi::Record& r) {
  if (answered.Whole) return *answered.Whole;
  dynapi::Record read = record(r.ID, r.Name, "", r.FQDN);
  check("read", c.GetRecord(read));
  return read;
}

// The create's requests in the resource's order: create (whose answer holds the record), publish.
dynapi::Record createRaw(const dynapi::ConvenientClient& c, std::string name) {
  dynapi::Record r = record("", std::move(name), "192.0.2.1", "");
  dynapi::AnsweredRecord answered;
  check("create", c.CreateRecord(r, &answered));
  check("publish", c.PublishZone(r.Zone));
  return readBack(c, answered, r);
}

// The update's requests in order: update (whose answer holds the record), publish.
dynapi::Record updateRaw(const dynapi::ConvenientClient& c, const vantor::InstanceState& s,
                         std::string value) {
  dynapi::Record r = record(s.ID, s.Attributes->at("name"), std::move(value), "");
  dynapi::AnsweredRecord answered;
  check("update", c.UpdateRecord(r, &answered));
  if (!answered.ID.empty()) r.ID = answered.ID;
  check("publish", c.PublishZone(r.Zone));
  return readBack(c, answered, r);
}

dynapi::Record readRaw(const dynapi::ConvenientClient& c, const vantor::InstanceState& s) {
  dynapi::Record r = record(s.ID, s.Attributes->at("name"), "", s.Attributes->at("fqdn"));
  check("read", c.GetRecord(r));
  return r;
}

// The calling thread's processor time so far, in seconds.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The median of `samples`, in microseconds.
double medianMicros(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  return *middle * 1e6;
}

// One side of a pair: how long each of its operations took, how much of that the benchmark's
// thread worked (the emulator's threads not counted), and the requests they sent.
class Side {
 public:
  // Times `op`; the requests it sent are counted from the emulator's log afterwards.
  template <typename Op>
  double Run(Op&& op) {
    Fixture::Get().emulator->ClearRequests();
    const double cpu = threadSeconds();
    const auto start = std::chrono::steady_clock::now();
    op();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    cpu_.push_back(threadSeconds() - cpu);
    requests_ += Fixture::Get().emulator->Requests().size();
    times_.push_back(took.count());
    return took.count();
  }

  double MedianMicros() { return medianMicros(times_); }
  double MedianCpuMicros() { return medianMicros(cpu_); }

  double RequestsPerOperation() const {
    return times_.empty() ? 0 : static_cast<double>(requests_) / static_cast<double>(times_.size());
  }

 private:
  std::vector<double> times_;
  std::vector<double> cpu_;
  size_t requests_ = 0;
};

// Each iteration runs the operation once through the framework and once straight through the
// client, in turn first, so that the two meet the same emulator and the same machine: the
// emulator's speed drifts within a run and between runs far more than the difference. The
// iteration's time is the pair's; the counters give each side's median and the framework's
// overhead in percent of the straight operation's median.
class Pair {
 public:
  explicit Pair(benchmark::State& state) : state_(state) {}
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
  ~Pair() {
    const double framework = framework_.MedianMicros();
    const double raw = raw_.MedianMicros();
    state_.counters["framework_us"] = framework;
    state_.counters["raw_us"] = raw;
    state_.counters["framework_cpu_us"] = framework_.MedianCpuMicros();
    state_.counters["raw_cpu_us"] = raw_.MedianCpuMicros();
    state_.counters["overhead_%"] = raw > 0 ? 100 * (framework - raw) / raw : 0;
    state_.counters["requests"] = framework_.RequestsPerOperation();
    state_.counters["raw_requests"] = raw_.RequestsPerOperation();
  }

  template <typename Framework, typename Raw>
  void Run(Framework&& framework, Raw&& raw) {
    double took = 0;
    if (turn_++ % 2 == 0) {
      took += framework_.Run(framework);
      took += raw_.Run(raw);
    } else {
      took += raw_.Run(raw);
      took += framework_.Run(framework);
    }
    state_.SetIterationTime(took);
  }

 private:
  benchmark::State& state_;
  Side framework_;
  Side raw_;
  int turn_ = 0;
};

// Removes a record a create made, outside the measured time and the count, so that every create
// meets a zone of the same size.
void remove(dynapi::Record r) { check("delete", Fixture::Get().https.client->DeleteRecord(r)); }

void BM_Create(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  Pair pair(state);
  for (auto _ : state) {
    std::unique_ptr<vantor::InstanceState> created;
    dynapi::Record made;
    pair.Run([&] { created = f.https.apply(nullptr, recordConfig(f.nextName(), "192.0.2.1")); },
             [&] { made = createRaw(*f.https.client, f.nextName()); });
    const auto& attrs = *created->Attributes;
    remove(record(created->ID, attrs.at("name"), "", attrs.at("fqdn")));
    remove(made);
  }
}

void BM_Read(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  auto created = f.https.apply(nullptr, recordConfig(f.nextName(), "192.0.2.1"));
  Pair pair(state);
  for (auto _ : state) {
    pair.Run([&] { benchmark::DoNotOptimize(f.https.refresh(*created)); },
             [&] { benchmark::DoNotOptimize(readRaw(*f.https.client, *created)); });
  }
}

// Both sides update records of their own between two values, so that every update changes one.
void BM_Update(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  const std::string name = f.nextName();
  auto current = f.https.apply(nullptr, recordConfig(name, "192.0.2.1"));
  auto other = f.https.apply(nullptr, recordConfig(f.nextName(), "192.0.2.1"));
  const vantor::ResourceConfig configs[] = {recordConfig(name, "192.0.2.2"),
                                            recordConfig(name, "192.0.2.1")};
  const char* values[] = {"192.0.2.2", "192.0.2.1"};
  Pair pair(state);
  int turn = 0;
  for (auto _ : state) {
    pair.Run(
        [&] { current = f.https.apply(current.get(), configs[turn % 2]); },
        [&] { benchmark::DoNotOptimize(updateRaw(*f.https.client, *other, values[turn % 2])); });
    ++turn;
  }
}

// Each iteration destroys one record of each side's, made outside the measured time and count.
void BM_Delete(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  Pair pair(state);
  for (auto _ : state) {
    const auto created = f.https.apply(nullptr, recordConfig(f.nextName(), "192.0.2.1"));
    const dynapi::Record made = createRaw(*f.https.client, f.nextName());
    pair.Run([&] { f.https.destroy(*created); }, [&] { deleteRaw(*f.https.client, made); });
  }
}

// The same pairs over the transport that answers at once. Its record reads back as 192.0.2.1,
// so every update to 192.0.2.2 plans a change.
void BM_InstantCreateThroughFramework(benchmark::State& state) {
  const Stand& s = Fixture::Get().instant;
  const vantor::ResourceConfig config = recordConfig("www", "192.0.2.1");
  for (auto _ : state) benchmark::DoNotOptimize(s.apply(nullptr, config));
}

void BM_InstantCreateRaw(benchmark::State& state) {
  const Stand& s = Fixture::Get().instant;
  for (auto _ : state) benchmark::DoNotOptimize(createRaw(*s.client, "www"));
}

void BM_InstantReadThroughFramework(benchmark::State& state) {
  const Stand& s = Fixture::Get().instant;
  auto created = s.apply(nullptr, recordConfig("www", "192.0.2.1"));
  for (auto _ : state) benchmark::DoNotOptimize(s.refresh(*created));
}

void BM_InstantReadRaw(benchmark::State& state) {
  const Stand& s = Fixture::Get().instant;
  auto created = s.apply(nullptr, recordConfig("www", "192.0.2.1"));
  for (auto _ : state) benchmark::DoNotOptimize(readRaw(*s.client, *created));
}

void BM_InstantUpdateThroughFramework(benchmark::State& state) {
  const Stand& s = Fixture::Get().instant;
  auto created = s.apply(nullptr, recordConfig("www", "192.0.2.1"));
  const vantor::ResourceConfig config = recordConfig("www", "192.0.2.2");
  for (auto _ : state) benchmark::DoNotOptimize(s.apply(created.get(), config));
}

void BM_InstantUpdateRaw(benchmark::State& state) {
  const Stand& s = Fixture::Get().instant;
  auto created = s.apply(nullptr, recordConfig("www", "192.0.2.1"));
  for (auto _ : state) benchmark::DoNotOptimize(updateRaw(*s.client, *created, "192.0.2.2"));
}

BENCHMARK(BM_Create)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Read)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Delete)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_InstantCreateThroughFramework)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstantCreateRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstantReadThroughFramework)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstantReadRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstantUpdateThroughFramework)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InstantUpdateRaw)->Unit(benchmark::kMicrosecond);

}  // namespace
