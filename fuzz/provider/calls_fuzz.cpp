// Hostile requests to the provider service: one of the twelve calls of GRPCProviderServer, made
// in-process as the gRPC runtime makes it, on the Dyn provider whose client talks to a scripted
// Dyn API (scripted_api.h).
//
// Input layout: byte 0 picks the call (kCalls, modulo 12). Byte 1 holds the flags: bit 0 builds
// a structured request (requests.h) instead of parsing the rest as the call's request message,
// bit 1 configures the provider before the call, bit 2 stops it before the call, bits 3-5 give
// the length of the script. The script follows, one answer kind per byte (modulo 11); then the
// request. An Apply's structured request starts with a byte whose bit 0 has the request planned
// first, as a host does, and applied as planned.
//
// What must hold whatever the request:
//  - the call returns: no exception escapes, and none is caught on the way (an "abandoned" call
//    is a programming error that outside input reached);
//  - every diagnostic is an ERROR or a WARNING with a summary, and its texts (the names of its
//    path included) are UTF-8 a host can read;
//  - a call without an ERROR answers its result, and every value answered decodes as its type
//    (one that only echoes an ill-formed request aside);
//  - without an ERROR: a configure leaves a client as the provider's meta; a read, an apply of
//    a change and an import answer states with an identifier, a destroy answers null; the
//    private data of an apply and of an import reads back;
//  - the same plan request plans the same, byte for byte;
//  - every request to the API addresses a path below its base made of whole segments, none goes
//    out after the provider was stopped, and their number stays bounded.
// Leaks are LeakSanitizer's to find.
//
// VN_FUZZ_CALLS, a comma-separated list of call names, keeps a run to those calls; VN_FUZZ_TRACE
// set prints every diagnostic and request to the API, to see what an input does.
#include <any>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "base/format.h"
#include "base/outside_text.h"
#include "common/fuzz_target.h"
#include "dyn/provider.h"
#include "dynapi/convenient_client.h"
#include "helper/logging/plain_logger.h"
#include "helper/plugin/grpc_provider.h"
#include "helper/plugin/private_data.h"
#include "helper/schema/meta.h"
#include "helper/schema/schema.h"
#include "provider/requests.h"
#include "provider/scripted_api.h"
#include "values/msgpack.h"

namespace {

using provider_fuzz::Answer;
using provider_fuzz::Builder;
using provider_fuzz::Input;
using provider_fuzz::ScriptedAPI;

constexpr std::string_view kCalls[] = {
    "GetSchema",
    "PrepareProviderConfig",
    "ValidateResourceTypeConfig",
    "ValidateDataSourceConfig",
    "UpgradeResourceState",
    "Configure",
    "ReadResource",
    "PlanResourceChange",
    "ApplyResourceChange",
    "ImportResourceState",
    "ReadDataSource",
    "Stop",
};
constexpr uint8_t kStructured = 1 << 0;
constexpr uint8_t kConfigured = 1 << 1;
constexpr uint8_t kStopped = 1 << 2;

// The calls VN_FUZZ_CALLS allows; all when it is unset.
bool allowed(std::string_view call) {
  static const std::string calls = [] {
    const char* env = std::getenv("VN_FUZZ_CALLS");
    return env == nullptr ? std::string() : "," + std::string(env) + ",";
  }();
  return calls.empty() || calls.find("," + std::string(call) + ",") != std::string::npos;
}

bool tracing() {
  static const bool trace = std::getenv("VN_FUZZ_TRACE") != nullptr;
  return trace;
}

// What the provider and the framework log during one input.
class LogBuffer final : public platform::Writer {
 public:
  base::Status Write(std::string_view text) override {
    text_.append(text);
    return base::Ok();
  }
  std::string Take() { return std::exchange(text_, {}); }

 private:
  std::string text_;
};

// The log of the provider and the framework, set up once. The protocol library's complaints about
// requests it cannot parse are dropped: the input is skipped then.
LogBuffer& logBuffer() {
  static LogBuffer* buffer = [] {
    auto* b = new LogBuffer;
    helper::logging::PlainLog().SetOutput(std::shared_ptr<platform::Writer>(b, [](auto*) {}));
    google::protobuf::SetLogHandler(nullptr);
    return b;
  }();
  return *buffer;
}

// The first line of `log` in which a call reports that it was abandoned, or "". Each line starts
// with the logger's date and time ("2006/01/02 15:04:05 ").
std::string abandonedLine(std::string_view log) {
  constexpr size_t kPrefix = 20;
  while (!log.empty()) {
    const size_t end = log.find('\n');
    const std::string_view line = log.substr(0, end);
    log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
    if (line.size() <= kPrefix || !line.substr(kPrefix).starts_with("[ERROR] ")) continue;
    for (std::string_view call : kCalls) {
      if (line.substr(kPrefix + 8).starts_with(std::string(call) + " abandoned: ")) {
        return std::string(line);
      }
    }
  }
  return "";
}

// One setting of the three comes from the environment, so both ways are taken.
class FuzzEnvironment final : public platform::Environment {
 public:
  std::optional<std::string> Lookup(std::string_view name) const override {
    if (name == dyn::kEnvCustomerName) return "acme";
    return std::nullopt;
  }
};

class NoSleeper final : public dynapi::Sleeper {
 public:
  void Sleep(std::chrono::milliseconds) override {}
};

// The provider's stop context as the client's stop signal, without real waits between polls.
class ContextStop final : public dynapi::StopSignal {
 public:
  explicit ContextStop(std::shared_ptr<const base::Cancellation> context)
      : context_(std::move(context)) {}
  bool Stopped() const override { return context_->Cancelled(); }
  bool WaitFor(std::chrono::milliseconds) const override { return Stopped(); }

 private:
  std::shared_ptr<const base::Cancellation> context_;
};

std::shared_ptr<dynapi::ConvenientClient> scriptedClient(
    std::string customer, std::shared_ptr<ScriptedAPI> api,
    std::shared_ptr<const base::Cancellation> stop) {
  static std::ostream discard(nullptr);
  dynapi::ClientOptions options;
  options.base_url = std::string(provider_fuzz::kBaseURL);
  options.transport = std::move(api);
  options.sleeper = std::make_shared<NoSleeper>();
  options.stop = std::make_shared<ContextStop>(std::move(stop));
  options.output = &discard;
  return std::make_shared<dynapi::ConvenientClient>(std::move(customer), std::move(options));
}

// The Dyn provider, its configure logging in a client of the scripted API as the real one does
// through libcurl.
std::shared_ptr<helper::schema::Provider> scriptedProvider(std::shared_ptr<ScriptedAPI> api) {
  static const FuzzEnvironment env;
  auto p = dyn::Provider(env);
  std::weak_ptr<helper::schema::Provider> weak = p;
  p->ConfigureFunc = [weak, api](helper::schema::ResourceData& d, std::any& meta) -> base::Status {
    auto self = weak.lock();
    if (self == nullptr) return base::Fail("the provider is gone");
    auto client = scriptedClient(d.Get("customer_name").string_value(), api, self->StopContext());
    if (base::Status login =
            client->Login(d.Get("username").string_value(), d.Get("password").string_value());
        !login) {
      return base::Failf("Error setting up Dyn client: %s", login.error());
    }
    meta = std::shared_ptr<const dynapi::ConvenientClient>(std::move(client));
    return base::Ok();
  };
  return p;
}

struct Types {
  values::DataType provider;
  values::DataType record;
};

const Types& types() {
  static const Types* t = [] {
    auto p = dyn::Provider();
    return new Types{helper::schema::CoreConfigSchema(p->Schema).ImpliedType(),
                     p->ResourcesMap.at("dyn_record").CoreConfigSchema().ImpliedType()};
  }();
  return *t;
}

// The checks of one answer of the call `call`.
class Answered {
 public:
  Answered(std::string_view call, bool well_formed) : call_(call), well_formed_(well_formed) {}

  // Checks every diagnostic; true when one of them is an ERROR.
  template <class Diagnostics>
  bool Diagnosed(const Diagnostics& diagnostics) {
    for (const vnplugin5::Diagnostic& d : diagnostics) {
      if (tracing()) {
        std::fprintf(stderr, "%s: %s %s (%s)\n", std::string(call_).c_str(),
                     vnplugin5::Diagnostic::Severity_Name(d.severity()).c_str(),
                     d.summary().c_str(), d.detail().c_str());
      }
      if (d.severity() != vnplugin5::Diagnostic::ERROR &&
          d.severity() != vnplugin5::Diagnostic::WARNING) {
        fail("a diagnostic of severity INVALID", d.summary());
      }
      if (d.summary().empty()) fail("a diagnostic without summary", d.detail());
      if (!base::IsValidUTF8(d.summary()) || !base::IsValidUTF8(d.detail())) {
        fail("a diagnostic that is not UTF-8", base::Sprintf("%q", d.summary()));
      }
      for (const vnplugin5::AttributePath::Step& step : d.attribute().steps()) {
        if (!base::IsValidUTF8(step.attribute_name()) ||
            !base::IsValidUTF8(step.element_key_string())) {
          fail("a diagnostic's path that is not UTF-8", base::Sprintf("%q", d.summary()));
        }
      }
      if (d.severity() == vnplugin5::Diagnostic::ERROR) error_ = true;
    }
    return error_;
  }

  // A value the call answers: required without an ERROR, and decoding as `type` when present
  // (a value that only echoes an ill-formed request may not).
  values::DataValue Value(std::string_view what, const vnplugin5::DynamicValue& value,
                          const values::DataType& type, bool required = true) {
    if (value.msgpack().empty()) {
      if (required && !error_) fail(base::Sprintf("no %s and no error", what));
      return values::DataValue::Null(type);
    }
    auto decoded = values::DecodeMsgpack(value.msgpack(), type);
    if (!decoded) {
      if (!error_ || well_formed_) {
        fail(base::Sprintf("a %s that does not decode", what), decoded.error().message());
      }
      return values::DataValue::Null(type);
    }
    return *decoded;
  }

  bool error() const { return error_; }

  // A state the host keeps: an object with an identifier. One that is the flat maps'
  // unknown-value marker reads back as unknown.
  void Identified(std::string_view what, const values::DataValue& state) const {
    const values::DataValue& id = state.IsNull() ? state : state.GetAttribute("id");
    if (id.IsNull() || (id.IsKnown() && id.AsString().empty())) {
      fail(base::Sprintf("a %s without identifier", what));
    }
  }

  // Private data the host hands back on the next call, which must read it.
  void Private(std::string_view what, std::string_view bytes) const {
    if (auto decoded = helper::plugin::DecodePrivateData(bytes); !decoded) {
      fail(base::Sprintf("%s that does not decode", what), decoded.error().message());
    }
  }

  [[noreturn]] void fail(std::string_view what, std::string_view detail = {}) const {
    fuzz_support::Fail(base::Sprintf("%s answered %s", call_, what), detail);
  }

 private:
  std::string_view call_;
  bool well_formed_;
  bool error_ = false;
};

// One input's provider, service and API.
class Stand {
 public:
  Stand(std::vector<Answer> script, bool configured)
      : api_(std::make_shared<ScriptedAPI>(std::move(script))),
        provider_(scriptedProvider(api_)),
        server_(provider_) {
    if (configured) {
      auto client = scriptedClient("acme", api_, provider_->StopContext());
      if (!client->Login("alice", "s3cret")) fuzz_support::Fail("the scripted login failed");
      provider_->SetMeta(std::shared_ptr<const dynapi::ConvenientClient>(std::move(client)));
    }
    api_->Arm();
  }

  void Stop() {
    vnplugin5::Stop::Response response;
    server_.Stop(nullptr, nullptr, &response);
    stopped_at_ = api_->requests().size();
  }

  // Runs call number `index` with a request from `in`: parsed, or structured.
  // Returns false when the bytes are no request.
  bool Run(size_t index, Input& in, bool structured) {
    switch (index) {
      case 0:
        return run<vnplugin5::GetProviderSchema>(index, in, structured);
      case 1:
        return run<vnplugin5::PrepareProviderConfig>(index, in, structured);
      case 2:
        return run<vnplugin5::ValidateResourceTypeConfig>(index, in, structured);
      case 3:
        return run<vnplugin5::ValidateDataSourceConfig>(index, in, structured);
      case 4:
        return run<vnplugin5::UpgradeResourceState>(index, in, structured);
      case 5:
        return run<vnplugin5::Configure>(index, in, structured);
      case 6:
        return run<vnplugin5::ReadResource>(index, in, structured);
      case 7:
        return run<vnplugin5::PlanResourceChange>(index, in, structured);
      case 8:
        return run<vnplugin5::ApplyResourceChange>(index, in, structured);
      case 9:
        return run<vnplugin5::ImportResourceState>(index, in, structured);
      case 10:
        return run<vnplugin5::ReadDataSource>(index, in, structured);
      default:
        return run<vnplugin5::Stop>(index, in, structured);
    }
  }

  // Every request the API saw addressed a path below its base, made of whole segments.
  void CheckRequests() const {
    const std::vector<std::string>& urls = api_->requests();
    if (urls.size() > provider_fuzz::kRequestLimit) {
      fuzz_support::Fail(base::Sprintf("%d requests to the API", urls.size()), urls.back());
    }
    if (stopped_at_ && urls.size() > *stopped_at_) {
      fuzz_support::Fail("a request after the stop", urls[*stopped_at_]);
    }
    for (std::string_view url : urls) {
      if (tracing()) std::fprintf(stderr, "request: %s\n", std::string(url).c_str());
      if (!url.starts_with(provider_fuzz::kBaseURL) ||
          url.find_first_of("?#") != std::string_view::npos ||
          url.find("/../") != std::string_view::npos || url.find("/./") != std::string_view::npos ||
          url.ends_with("/..") || url.ends_with("/.")) {
        fuzz_support::Fail("a request outside the API's endpoints", url);
      }
    }
  }

 private:
  template <class Call>
  bool run(size_t index, Input& in, bool structured) {
    typename Call::Request request;
    Builder builder(in, types().provider, types().record);
    if (structured) {
      build(builder, request);
    } else {
      const std::string_view bytes = in.Rest();
      if (!request.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return false;
    }
    if constexpr (std::is_same_v<Call, vnplugin5::ApplyResourceChange>) {
      if (structured && (builder.Byte() & 1) && !planned(request, builder)) return true;
    }
    typename Call::Response response;
    serve(request, response);
    check(Answered(kCalls[index], structured && builder.well_formed()), request, response);
    return true;
  }

  // The calls.
  void serve(const vnplugin5::GetProviderSchema::Request& q,
             vnplugin5::GetProviderSchema::Response& r) {
    server_.GetSchema(nullptr, &q, &r);
  }
  void serve(const vnplugin5::PrepareProviderConfig::Request& q,
             vnplugin5::PrepareProviderConfig::Response& r) {
    server_.PrepareProviderConfig(nullptr, &q, &r);
  }
  void serve(const vnplugin5::ValidateResourceTypeConfig::Request& q,
             vnplugin5::ValidateResourceTypeConfig::Response& r) {
    server_.ValidateResourceTypeConfig(nullptr, &q, &r);
  }
  void serve(const vnplugin5::ValidateDataSourceConfig::Request& q,
             vnplugin5::ValidateDataSourceConfig::Response& r) {
    server_.ValidateDataSourceConfig(nullptr, &q, &r);
  }
  void serve(const vnplugin5::UpgradeResourceState::Request& q,
             vnplugin5::UpgradeResourceState::Response& r) {
    server_.UpgradeResourceState(nullptr, &q, &r);
  }
  void serve(const vnplugin5::Configure::Request& q, vnplugin5::Configure::Response& r) {
    server_.Configure(nullptr, &q, &r);
  }
  void serve(const vnplugin5::ReadResource::Request& q, vnplugin5::ReadResource::Response& r) {
    server_.ReadResource(nullptr, &q, &r);
  }
  void serve(const vnplugin5::PlanResourceChange::Request& q,
             vnplugin5::PlanResourceChange::Response& r) {
    server_.PlanResourceChange(nullptr, &q, &r);
  }
  void serve(const vnplugin5::ApplyResourceChange::Request& q,
             vnplugin5::ApplyResourceChange::Response& r) {
    server_.ApplyResourceChange(nullptr, &q, &r);
  }
  void serve(const vnplugin5::ImportResourceState::Request& q,
             vnplugin5::ImportResourceState::Response& r) {
    server_.ImportResourceState(nullptr, &q, &r);
  }
  void serve(const vnplugin5::ReadDataSource::Request& q, vnplugin5::ReadDataSource::Response& r) {
    server_.ReadDataSource(nullptr, &q, &r);
  }
  void serve(const vnplugin5::Stop::Request& q, vnplugin5::Stop::Response& r) {
    server_.Stop(nullptr, &q, &r);
  }

  // The structured requests.
  static void build(Builder&, vnplugin5::GetProviderSchema::Request&) {}
  static void build(Builder& b, vnplugin5::PrepareProviderConfig::Request& q) {
    *q.mutable_config() = b.ProviderValue();
  }
  static void build(Builder& b, vnplugin5::ValidateResourceTypeConfig::Request& q) {
    q.set_type_name(b.TypeName());
    *q.mutable_config() = b.RecordValue();
  }
  static void build(Builder& b, vnplugin5::ValidateDataSourceConfig::Request& q) {
    q.set_type_name(b.TypeName());
    *q.mutable_config() = b.RecordValue();
  }
  static void build(Builder& b, vnplugin5::UpgradeResourceState::Request& q) {
    q.set_type_name(b.TypeName());
    q.set_version(static_cast<int8_t>(b.Byte()));
    *q.mutable_raw_state() = b.RawState();
  }
  static void build(Builder& b, vnplugin5::Configure::Request& q) {
    q.set_vantor_version(b.Word());
    *q.mutable_config() = b.ProviderValue();
  }
  static void build(Builder& b, vnplugin5::ReadResource::Request& q) {
    q.set_type_name(b.TypeName());
    *q.mutable_current_state() = b.RecordValue();
    q.set_private_(b.Private());
  }
  static void build(Builder& b, vnplugin5::PlanResourceChange::Request& q) {
    q.set_type_name(b.TypeName());
    *q.mutable_prior_state() = b.RecordValue();
    *q.mutable_proposed_new_state() = b.RecordValue();
    *q.mutable_config() = b.RecordValue();
    q.set_prior_private(b.Private());
  }
  static void build(Builder& b, vnplugin5::ApplyResourceChange::Request& q) {
    q.set_type_name(b.TypeName());
    *q.mutable_prior_state() = b.RecordValue();
    *q.mutable_planned_state() = b.RecordValue();
    *q.mutable_config() = b.RecordValue();
    q.set_planned_private(b.Private());
  }
  static void build(Builder& b, vnplugin5::ImportResourceState::Request& q) {
    q.set_type_name(b.TypeName());
    q.set_id(b.ImportID());
  }
  static void build(Builder& b, vnplugin5::ReadDataSource::Request& q) {
    q.set_type_name(b.TypeName());
    *q.mutable_config() = b.RecordValue();
  }
  static void build(Builder&, vnplugin5::Stop::Request&) {}

  // Plans the change from the apply's prior state to its planned state, as a host does first, and
  // makes the apply carry out that plan. False when the plan fails: a host would not apply then.
  bool planned(vnplugin5::ApplyResourceChange::Request& apply, Builder& b) {
    vnplugin5::PlanResourceChange::Request plan;
    plan.set_type_name(apply.type_name());
    *plan.mutable_prior_state() = apply.prior_state();
    *plan.mutable_proposed_new_state() = apply.planned_state();
    *plan.mutable_config() = apply.planned_state();
    plan.set_prior_private(b.Private());
    vnplugin5::PlanResourceChange::Response response;
    serve(plan, response);
    Answered answered("PlanResourceChange", b.well_formed());
    check(answered, plan, response);
    if (answered.error()) return false;
    *apply.mutable_planned_state() = response.planned_state();
    apply.set_planned_private(response.planned_private());
    return true;
  }

  // The answers.
  void check(Answered a, const vnplugin5::GetProviderSchema::Request&,
             const vnplugin5::GetProviderSchema::Response& r) {
    if (a.Diagnosed(r.diagnostics())) a.fail("an error");
    if (!r.resource_schemas().contains("dyn_record")) a.fail("no dyn_record schema");
  }
  void check(Answered a, const vnplugin5::PrepareProviderConfig::Request&,
             const vnplugin5::PrepareProviderConfig::Response& r) {
    a.Diagnosed(r.diagnostics());
    a.Value("prepared_config", r.prepared_config(), types().provider);
  }
  void check(Answered a, const vnplugin5::ValidateResourceTypeConfig::Request&,
             const vnplugin5::ValidateResourceTypeConfig::Response& r) {
    a.Diagnosed(r.diagnostics());
  }
  void check(Answered a, const vnplugin5::ValidateDataSourceConfig::Request&,
             const vnplugin5::ValidateDataSourceConfig::Response& r) {
    a.Diagnosed(r.diagnostics());
  }
  void check(Answered a, const vnplugin5::UpgradeResourceState::Request& q,
             const vnplugin5::UpgradeResourceState::Response& r) {
    a.Diagnosed(r.diagnostics());
    // A request without a stored state has nothing to upgrade.
    const bool stored = !q.raw_state().json().empty() || !q.raw_state().flatmap().empty();
    a.Value("upgraded_state", r.upgraded_state(), types().record, stored);
  }
  void check(Answered a, const vnplugin5::Configure::Request&,
             const vnplugin5::Configure::Response& r) {
    if (a.Diagnosed(r.diagnostics())) return;
    if (!helper::schema::MetaAs<dynapi::ConvenientClient>(*provider_->Meta())) {
      a.fail("no error, and the provider has no client");
    }
  }
  void check(Answered a, const vnplugin5::ReadResource::Request&,
             const vnplugin5::ReadResource::Response& r) {
    a.Diagnosed(r.diagnostics());
    const values::DataValue state = a.Value("new_state", r.new_state(), types().record);
    // Null: the record is gone.
    if (!a.error() && !state.IsNull()) a.Identified("new_state", state);
  }
  void check(Answered a, const vnplugin5::PlanResourceChange::Request& q,
             const vnplugin5::PlanResourceChange::Response& r) {
    a.Diagnosed(r.diagnostics());
    a.Value("planned_state", r.planned_state(), types().record);
    // Planning reads nothing but the request: the same request plans the same, byte for byte.
    vnplugin5::PlanResourceChange::Response again;
    serve(q, again);
    if (again.SerializeAsString() != r.SerializeAsString()) a.fail("another plan the second time");
  }
  void check(Answered a, const vnplugin5::ApplyResourceChange::Request& q,
             const vnplugin5::ApplyResourceChange::Response& r) {
    a.Diagnosed(r.diagnostics());
    const values::DataValue state = a.Value("new_state", r.new_state(), types().record);
    if (a.error()) return;
    // A host forgets an instance answered null, and keeps one answered otherwise.
    auto planned = values::DecodeMsgpack(q.planned_state().msgpack(), types().record);
    if (planned && planned->IsNull() && !state.IsNull()) a.fail("an instance after a destroy");
    if (planned && !planned->IsNull()) a.Identified("new_state", state);
    a.Private("private", r.private_());
  }
  void check(Answered a, const vnplugin5::ImportResourceState::Request&,
             const vnplugin5::ImportResourceState::Response& r) {
    if (!a.Diagnosed(r.diagnostics()) && r.imported_resources().empty()) {
      a.fail("no error and nothing imported");
    }
    for (const auto& imported : r.imported_resources()) {
      if (imported.type_name() != "dyn_record") a.fail("an import of type", imported.type_name());
      a.Identified("imported state", a.Value("imported state", imported.state(), types().record));
      a.Private("imported private", imported.private_());
    }
  }
  void check(Answered a, const vnplugin5::ReadDataSource::Request&,
             const vnplugin5::ReadDataSource::Response& r) {
    a.Diagnosed(r.diagnostics());
    a.Value("state", r.state(), types().record);
  }
  void check(Answered, const vnplugin5::Stop::Request&, const vnplugin5::Stop::Response&) {}

  std::shared_ptr<ScriptedAPI> api_;
  std::shared_ptr<helper::schema::Provider> provider_;
  helper::plugin::GRPCProviderServer server_;
  // How many requests the API had seen when the provider was stopped.
  std::optional<size_t> stopped_at_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return -1;
  const size_t call = data[0] % std::size(kCalls);
  if (!allowed(kCalls[call])) return -1;
  const uint8_t flags = data[1];
  Input in(data + 2, size - 2);
  std::vector<Answer> script;
  for (int n = (flags >> 3) & 7; n > 0; --n) {
    script.push_back(static_cast<Answer>(in.Byte() % provider_fuzz::kAnswerKinds));
  }

  LogBuffer& log = logBuffer();
  // A host asks for the schema first, which puts the framework in its protocol-5 mode.
  helper::schema::SetProto5();
  Stand stand(std::move(script), (flags & kConfigured) != 0);
  if (flags & kStopped) stand.Stop();
  log.Take();
  if (!stand.Run(call, in, (flags & kStructured) != 0)) return -1;
  stand.CheckRequests();
  if (const std::string line = abandonedLine(log.Take()); !line.empty()) {
    fuzz_support::Fail("a call was abandoned", line);
  }
  return 0;
}
