#include "adapter_fixture.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "helper/schema/meta.h"
#include "helper/schema/resource_data.h"
#include "values/msgpack.h"
#include "values/value_json.h"

namespace helper::plugin::testprov {
namespace {

using namespace std::chrono_literals;
using helper::schema::ResourceData;
using helper::schema::Schema;
using helper::schema::ValueType;
using vantor::Value;

// What the configure function makes.
struct Client {
  // Create fetches the Client from the meta value but uses nothing in it, so the endpoint can be
  // any text there.
  std::string endpoint;
};

Schema optional(ValueType type) {
  Schema s;
  s.Type = type;
  s.Optional = true;
  return s;
}

Schema required(ValueType type) {
  Schema s;
  s.Type = type;
  s.Required = true;
  return s;
}

Schema computed(ValueType type) {
  Schema s;
  s.Type = type;
  s.Computed = true;
  return s;
}

// The collection itself is optional; the element schema carries a type and nothing more.
Schema stringsOf(ValueType collection) {
  Schema s = optional(collection);
  Schema element;
  element.Type = helper::schema::TypeString;
  s.Elem = std::make_shared<const Schema>(element);
  return s;
}

// Leaves the data as it was given, for resources whose tests are about state upgrades and not
// about a remote side.
base::Status noop(ResourceData&, const std::any&) { return base::Ok(); }

// Reads what the provider functions use of the data.
std::string text(ResourceData& d, std::string_view key) {
  // A missing value and one that is not a string both give "", so callers can't tell an unset
  // attribute from an empty one.
  const Value value = d.Get(key);
  return value.IsString() ? value.string_value() : "";
}

helper::schema::Resource noteResource(Remote& remote) {
  helper::schema::Resource r;
  Schema title = required(helper::schema::TypeString);
  title.ForceNew = true;
  Schema size = optional(helper::schema::TypeInt);
  size.Computed = true;
  Schema labels = stringsOf(helper::schema::TypeMap);
  labels.ForceNew = true;
  Schema checksum = optional(helper::schema::TypeString);
  checksum.StateFunc = [&remote](const Value& v) {
    ++remote.state_funcs;
    return "sum:" + (v.IsString() ? v.string_value() : std::string());
  };
  r.Schema = {
      {"title", title},   {"body", optional(helper::schema::TypeString)}, {"size", size},
      {"labels", labels}, {"tags", stringsOf(helper::schema::TypeList)},  {"checksum", checksum}};
  r.Timeouts = helper::schema::ResourceTimeout{.Create = 10min, .Update = 5min};

  r.CustomizeDiff = [&remote](helper::schema::ResourceDiff& d, const std::any&) -> base::Status {
    ++remote.custom_diffs;
    if (d.Get("title").IsString() && d.Get("title").string_value() == "forbidden") {
      return base::Fail("title \"forbidden\" is not allowed");
    }
    return base::Ok();
  };
  r.Create = [&remote](ResourceData& d, const std::any& meta) -> base::Status {
    ASSIGN_OR_RETURN(const Client* client, helper::schema::MetaAs<Client>(meta));
    (void)client;
    if (remote.on_create) remote.on_create();
    ++remote.creates;
    const std::string name = text(d, "title");
    if (name == "throw-programming") base::ThrowProgrammingError("create exploded");
    if (name == "throw-std") throw std::runtime_error("out of luck");
    if (name == "bad-write") RETURN_IF_ERROR(d.Set("size", "many"));
    if (remote.fail_create_without_id) return base::Fail("create refused");
    std::string id;
    {
      const base::MutexLock lock(remote.mu);
      id = "n-" + std::to_string(remote.next_id++);
      remote.notes[id] = {name, text(d, "body")};
      remote.seen_checksum = text(d, "checksum");
    }
    d.SetId(id);
    if (!d.GetOkExists("size").second) {
      RETURN_IF_ERROR(d.Set("size", static_cast<int64_t>(text(d, "body").size())));
    }
    if (remote.fail_create_with_id) return base::Fail("create half done");
    return base::Ok();
  };
  r.Read = [&remote](ResourceData& d, const std::any&) -> base::Status {
    const base::MutexLock lock(remote.mu);
    const auto it = remote.notes.find(d.Id());
    if (it == remote.notes.end()) {
      d.SetId("");
      return base::Ok();
    }
    if (it->second.title == "unreadable") return base::Failf("cannot read note %s", d.Id());
    RETURN_IF_ERROR(d.Set("title", it->second.title));
    return d.Set("body", it->second.body);
  };
  r.Update = [&remote](ResourceData& d, const std::any&) -> base::Status {
    if (remote.fail_update_half_way) {
      RETURN_IF_ERROR(d.Set("body", "half-updated"));
      return base::Fail("update failed half-way");
    }
    const base::MutexLock lock(remote.mu);
    remote.notes[d.Id()].body = text(d, "body");
    remote.seen_checksum = text(d, "checksum");
    return base::Ok();
  };
  r.Delete = [&remote](ResourceData& d, const std::any&) -> base::Status {
    ++remote.deletes;
    if (remote.fail_delete) return base::Fail("delete refused");
    const base::MutexLock lock(remote.mu);
    remote.notes.erase(d.Id());
    return base::Ok();
  };

  auto importer = std::make_shared<helper::schema::ResourceImporter>();
  importer->State =
      [](std::shared_ptr<ResourceData> d,
         const std::any&) -> base::Result<std::vector<std::shared_ptr<ResourceData>>> {
    if (d->Id() == "refused") return base::Fail("no such note: refused");
    std::vector<std::shared_ptr<ResourceData>> states = {d};
    if (d->Id().starts_with("pair:")) {
      RETURN_IF_ERROR(d->Set("title", "paired"));
      static const helper::schema::SchemaMap kLabel = {
          {"text", optional(helper::schema::TypeString)}};
      auto label = std::make_shared<ResourceData>(kLabel, nullptr, nullptr);
      label->SetType("ex_label");
      label->SetId("l-" + d->Id().substr(5));
      RETURN_IF_ERROR(label->Set("text", "label of " + d->Id()));
      states.push_back(std::move(label));
    }
    return states;
  };
  r.Importer = std::move(importer);
  return r;
}

// Version 0 stored "words", version 1 "text" without its final mark; version 2 is current.
helper::schema::Resource labelResource(Remote& remote) {
  using values::DataType;
  helper::schema::Resource r;
  r.Schema = {{"text", optional(helper::schema::TypeString)}};
  r.SchemaVersion = 2;
  r.StateUpgraders = {
      {.Version = 0,
       .Type = DataType::Object({{"id", DataType::String()}, {"words", DataType::String()}}),
       .Upgrade = [&remote](shims::JSONMap state, const std::any&) -> base::Result<shims::JSONMap> {
         {
           const base::MutexLock lock(remote.mu);
           remote.upgrades.push_back(0);
         }
         state["text"] = state["words"];
         state.erase("words");
         return state;
       }},
      {.Version = 1,
       .Type = DataType::Object({{"id", DataType::String()}, {"text", DataType::String()}}),
       .Upgrade = [&remote](shims::JSONMap state, const std::any&) -> base::Result<shims::JSONMap> {
         {
           const base::MutexLock lock(remote.mu);
           remote.upgrades.push_back(1);
         }
         if (!state["text"].IsString()) return base::Fail("version 1 state without text");
         state["text"] = Value::String(state["text"].string_value() + "!");
         return state;
       }},
  };
  r.Create = r.Read = r.Update = r.Delete = noop;
  return r;
}

helper::schema::Resource legacyResource() {
  helper::schema::Resource r;
  r.Schema = {{"text", optional(helper::schema::TypeString)}};
  r.SchemaVersion = 1;
  // Builds a new state instead of changing the old one, so the ID and the text are all that is
  // carried over: ID "7" with words "hi" becomes ID "migrated-7" with text "hi". The old state
  // must have attributes with "words" among them.
  r.MigrateState = [](int version, vantor::InstanceState state,
                      const std::any&) -> base::Result<vantor::InstanceState> {
    if (version != 0) return base::Failf("unexpected version %d", version);
    vantor::InstanceState migrated;
    migrated.ID = "migrated-" + state.ID;
    migrated.Attributes = vantor::Flatmap{{"text", state.Attributes->at("words")}};
    return migrated;
  };
  r.Create = r.Read = r.Update = r.Delete = noop;
  return r;
}

helper::schema::Resource lookupDataSource(Remote& remote) {
  helper::schema::Resource r;
  r.Schema = {{"query", required(helper::schema::TypeString)},
              {"tags", stringsOf(helper::schema::TypeList)},
              {"result", computed(helper::schema::TypeString)}};
  r.Timeouts = helper::schema::ResourceTimeout{.Read = 1min};
  r.Read = [&remote](ResourceData& d, const std::any&) -> base::Status {
    // Counted before the query is examined, so failed lookups count as well. An unchanged counter
    // therefore means that the function was not reached.
    ++remote.lookups;
    const std::string query = text(d, "query");
    if (query == "fail") return base::Fail("lookup failed");
    return d.Set("result", "found:" + query);
  };
  return r;
}

}  // namespace

std::shared_ptr<helper::schema::Provider> ExProvider(Remote& remote,
                                                     const platform::Environment& env) {
  auto p = std::make_shared<helper::schema::Provider>();
  Schema endpoint = optional(helper::schema::TypeString);
  endpoint.DefaultFunc = helper::schema::EnvDefaultFunc("EX_ENDPOINT", Value(), env);
  Schema verbose = optional(helper::schema::TypeBool);
  verbose.Default = Value::String("");
  Schema region = optional(helper::schema::TypeString);
  region.ValidateFunc = [](const Value& v, std::string_view key) {
    helper::schema::ValidateResult result;
    if (v.IsString() && v.string_value() == "mars") {
      result.Errors.emplace_back(std::string(key) + ": no notes on mars");
    }
    return result;
  };
  p->Schema = {{"endpoint", endpoint},
               {"verbose", verbose},
               {"region", region},
               {"zones", stringsOf(helper::schema::TypeList)}};
  p->ResourcesMap = {{"ex_note", noteResource(remote)},
                     {"ex_label", labelResource(remote)},
                     {"ex_legacy", legacyResource()}};
  p->DataSourcesMap = {{"ex_lookup", lookupDataSource(remote)}};
  p->ConfigureFunc = [&remote](ResourceData& d, std::any& meta) -> base::Status {
    ++remote.configures;
    const std::string url = text(d, "endpoint");
    if (url == "refuse") return base::Fail("endpoint refused");
    {
      const base::MutexLock lock(remote.mu);
      remote.configured_endpoint = url;
    }
    meta = Client{url};
    return base::Ok();
  };
  return p;
}

// The provider is built from remote_ and env_ and the server from the provider, so the fixture
// must declare its members in that order.
AdapterTest::AdapterTest() : provider_(ExProvider(remote_, env_)), server_(provider_) {
  // Gives create its Client up front, so tests can plan and apply without configuring the provider
  // first.
  provider_->SetMeta(Client{"https://notes.example"});
}

values::DataType AdapterTest::ProviderType() const {
  return helper::schema::CoreConfigSchema(provider_->Schema).ImpliedType();
}

values::DataType AdapterTest::ResourceType(std::string_view name) const {
  // The name must be one the provider has in its map, since the result of find is used unchecked;
  // the same holds for data sources below.
  return provider_->ResourcesMap.find(name)->second.CoreConfigSchema().ImpliedType();
}

values::DataType AdapterTest::DataSourceType(std::string_view name) const {
  return provider_->DataSourcesMap.find(name)->second.CoreConfigSchema().ImpliedType();
}

// After a failed decode the test is marked as failed but goes on with a null of the type, so the
// caller always has a value to work with.
values::DataValue AdapterTest::Value(std::string_view json, const values::DataType& type) {
  auto value = values::DecodeValueJSON(json, type);
  EXPECT_TRUE(value.has_value()) << json << ": " << value.error().message();
  return value ? *value : values::DataValue::Null(type);
}

vnplugin5::DynamicValue AdapterTest::Encoded(const values::DataValue& value,
                                             const values::DataType& type) {
  vnplugin5::DynamicValue encoded;
  auto bytes = values::EncodeMsgpack(value, type);
  EXPECT_TRUE(bytes.has_value()) << bytes.error().message();
  // When encoding fails the message stays empty and the test is already marked as failed.
  if (bytes) encoded.set_msgpack(*bytes);
  return encoded;
}

values::DataValue AdapterTest::Decoded(const vnplugin5::DynamicValue& value,
                                       const values::DataType& type) {
  // The service is expected to answer in msgpack alone, so the JSON field must be empty.
  EXPECT_TRUE(value.json().empty());
  auto decoded = values::DecodeMsgpack(value.msgpack(), type);
  EXPECT_TRUE(decoded.has_value()) << decoded.error().message();
  // Unknown and not null, because a null state is what a destroyed object looks like.
  return decoded ? *decoded : values::DataValue::Unknown(type);
}

vnplugin5::PlanResourceChange::Response AdapterTest::Plan(std::string_view type,
                                                          const values::DataValue& prior,
                                                          const values::DataValue& proposed,
                                                          std::string_view prior_private) {
  const values::DataType implied = ResourceType(type);
  vnplugin5::PlanResourceChange::Request request;
  request.set_type_name(std::string(type));
  *request.mutable_prior_state() = Encoded(prior, implied);
  *request.mutable_proposed_new_state() = Encoded(proposed, implied);
  request.set_prior_private(std::string(prior_private));
  vnplugin5::PlanResourceChange::Response response;
  // The call itself must succeed even when the provider fails: provider errors travel in the
  // response's diagnostics, which are left for the caller to check.
  EXPECT_TRUE(server_.PlanResourceChange(nullptr, &request, &response).ok());
  return response;
}

// Works like Plan, with the planned state and the private data from planning in place of the
// proposal.
vnplugin5::ApplyResourceChange::Response AdapterTest::Apply(std::string_view type,
                                                            const values::DataValue& prior,
                                                            const values::DataValue& planned,
                                                            std::string_view planned_private) {
  const values::DataType implied = ResourceType(type);
  vnplugin5::ApplyResourceChange::Request request;
  request.set_type_name(std::string(type));
  *request.mutable_prior_state() = Encoded(prior, implied);
  *request.mutable_planned_state() = Encoded(planned, implied);
  request.set_planned_private(std::string(planned_private));
  vnplugin5::ApplyResourceChange::Response response;
  EXPECT_TRUE(server_.ApplyResourceChange(nullptr, &request, &response).ok());
  return response;
}

vnplugin5::ApplyResourceChange::Response AdapterTest::PlanAndApply(
    const values::DataValue& prior, const values::DataValue& proposed,
    std::string_view prior_private) {
  // Fixed to ex_note, unlike Plan and Apply, which take the type's name.
  const values::DataType implied = ResourceType("ex_note");
  const auto plan = Plan("ex_note", prior, proposed, prior_private);
  EXPECT_THAT(DiagnosticsOf(plan), ::testing::IsEmpty());
  // The planned state is decoded and encoded again on its way to the apply, while the private data
  // is passed on untouched.
  const auto applied =
      Apply("ex_note", prior, Decoded(plan.planned_state(), implied), plan.planned_private());
  EXPECT_THAT(DiagnosticsOf(applied), ::testing::IsEmpty());
  return applied;
}

// The private data is sent along with the current state; as in the other calls, diagnostics are
// not checked here.
vnplugin5::ReadResource::Response AdapterTest::Read(std::string_view type,
                                                    const values::DataValue& current,
                                                    std::string_view private_data) {
  vnplugin5::ReadResource::Request request;
  request.set_type_name(std::string(type));
  *request.mutable_current_state() = Encoded(current, ResourceType(type));
  request.set_private_(std::string(private_data));
  vnplugin5::ReadResource::Response response;
  EXPECT_TRUE(server_.ReadResource(nullptr, &request, &response).ok());
  return response;
}

}  // namespace helper::plugin::testprov
