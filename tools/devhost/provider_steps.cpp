/*
 * Runs the provider calls as named command-line steps: a table maps a step's name to a function,
 * which typically reads its argument, makes the call through the session's client, prints the
 * exchange and fails if the answer carries an error. JSON arguments are read against blocks of the
 * provider's schemas, which are fetched when first needed. Steps hand results on through the
 * ProviderSession: prepare-config leaves a configuration for configure, plan leaves a plan that
 * apply consumes, and apply, read and import set the instance that the next plan starts from.
 * These results are stored before the exchange is printed, so they remain when the step then
 * fails.
 */
#include "devhost/provider_steps.h"

#include "base/format.h"
#include "base/parse_int.h"
#include "devhost/lifecycle.h"
#include "devhost/proposed_state.h"
#include "devhost/provider_text.h"
#include "values/value_json.h"

namespace devhost {
namespace {

using configs::configschema::Block;
using values::DataValue;

// The host version that Configure announces.
constexpr std::string_view kHostVersion = "0.0.0-devhost";

// Splits "TYPE:REST" at the first colon; REST is empty when there is none.
std::pair<std::string_view, std::string_view> splitType(std::string_view arg) {
  // Only the first colon counts, because JSON has colons of its own: dyn_record:{"a":1} gives
  // dyn_record and {"a":1}. Both parts are views into `arg` and must not outlive it.
  const size_t colon = arg.find(':');
  if (colon == std::string_view::npos) return {arg, {}};
  return {arg.substr(0, colon), arg.substr(colon + 1)};
}

// The JSON argument read against `block`; an empty argument is the empty object, so every
// attribute is null.
base::Result<DataValue> valueArg(std::string_view json, const Block& block) {
  if (json.empty()) json = "{}";
  // Reading against the implied type, not a type guessed from the JSON, gives a value that fits
  // the block it is later encoded with.
  auto value = values::DecodeValueJSON(json, block.ImpliedType());
  if (!value) return base::Failf("reading %q: %s", json, value.error());
  return value;
}

// A "TYPE[:JSON]" argument: the type name, and the JSON read against the block of that resource
// type or data source.
struct TypedArg {
  std::string_view type_name;
  Block block;
  DataValue value;
};

// Resource types and data sources are separate maps, so `data_source` decides where the name is
// looked up. An unknown name fails before the JSON is read.
base::Result<TypedArg> typedArg(ProviderSession& s, std::string_view arg, bool data_source) {
  const auto [type_name, json] = splitType(arg);
  ASSIGN_OR_RETURN(auto schemas, s.Schemas());
  const Block* block = data_source ? schemas->DataSource(type_name) : schemas->Resource(type_name);
  if (block == nullptr) {
    return base::Failf("the provider has no %s %q", data_source ? "data source" : "resource type",
                       type_name);
  }
  ASSIGN_OR_RETURN(DataValue value, valueArg(json, *block));
  // The block is copied because `block` points into `schemas`, which may go away with this
  // function's reference once another GetSchema has replaced the client's; type_name stays a view
  // into `arg`.
  return TypedArg{type_name, *block, std::move(value)};
}

// The run's instance of the type, if it has one.
const Instance* instanceOf(const ProviderSession& s, std::string_view type_name) {
  // The result points into the session's map, where keep() may erase or overwrite the entry; the
  // steps copy the instance before they make their call.
  const auto it = s.instances.find(type_name);
  return it == s.instances.end() ? nullptr : &it->second;
}

// Keeps `state` as the run's instance of the type; a null state means that there is none.
void keep(ProviderSession& s, std::string_view type_name, const DecodedValue& state,
          std::string private_data) {
  // A state that is not ok tells nothing about the instance, so the one kept earlier stays.
  if (!state.ok()) return;
  if (state.value->IsNull()) {
    if (const auto it = s.instances.find(type_name); it != s.instances.end()) {
      s.instances.erase(it);
    }
    return;
  }
  // State and private data are replaced together, so that the next call sends back the pair that
  // came from one answer.
  s.instances.insert_or_assign(std::string(type_name),
                               Instance{*state.value, std::move(private_data)});
}

// Prints the exchange; fails when its answer carries an error.
template <class Answer>
base::Status show(ProviderSession& s, const Answer& answer) {
  // Printing comes first, so that the diagnostics behind a failure are in the output before the
  // step returns it.
  s.out() << ExchangeText(answer);
  if constexpr (requires { answer.HasErrors(); }) {
    if (answer.HasErrors()) return base::Fail("the plug-in answered with an error");
  }
  return base::Ok();
}

// Asks the provider again even when the schemas are already held, unlike ProviderSession::Schemas,
// and so replaces those that later steps use.
base::Status stepSchema(ProviderSession& s, std::string_view) {
  ASSIGN_OR_RETURN(GetSchemaAnswer answer, s.client().GetSchema());
  return show(s, answer);
}

base::Status stepPrepareConfig(ProviderSession& s, std::string_view arg) {
  ASSIGN_OR_RETURN(auto schemas, s.Schemas());
  ASSIGN_OR_RETURN(DataValue config, valueArg(arg, schemas->provider));
  ASSIGN_OR_RETURN(PrepareProviderConfigAnswer answer, s.client().PrepareProviderConfig(config));
  // Kept whenever it decodes, whether or not the answer also has error diagnostics; otherwise an
  // earlier prepared configuration stays.
  if (answer.prepared_config.ok()) s.prepared_config = answer.prepared_config.value;
  return show(s, answer);
}

base::Status stepConfigure(ProviderSession& s, std::string_view arg) {
  ASSIGN_OR_RETURN(auto schemas, s.Schemas());
  DataValue config;
  // An explicit argument wins over the prepared configuration. With neither, valueArg reads the
  // empty object, which gives a configuration with every attribute null.
  if (arg.empty() && s.prepared_config) {
    config = *s.prepared_config;
  } else {
    ASSIGN_OR_RETURN(config, valueArg(arg, schemas->provider));
  }
  ASSIGN_OR_RETURN(ConfigureAnswer answer, s.client().Configure(config, kHostVersion));
  return show(s, answer);
}

base::Status stepValidateResource(ProviderSession& s, std::string_view arg) {
  ASSIGN_OR_RETURN(TypedArg config, typedArg(s, arg, false));
  ASSIGN_OR_RETURN(auto answer,
                   s.client().ValidateResourceTypeConfig(config.type_name, config.value));
  return show(s, answer);
}

base::Status stepValidateDataSource(ProviderSession& s, std::string_view arg) {
  ASSIGN_OR_RETURN(TypedArg config, typedArg(s, arg, true));
  ASSIGN_OR_RETURN(auto answer,
                   s.client().ValidateDataSourceConfig(config.type_name, config.value));
  return show(s, answer);
}

base::Status stepUpgrade(ProviderSession& s, std::string_view arg) {
  const auto [type_name, rest] = splitType(arg);
  // Splitting the rest once more isolates the version: dyn_record:0:{"a":1} gives dyn_record, then
  // 0 and {"a":1}.
  const auto [version_text, json] = splitType(rest);
  const base::Result<int64_t> version = base::ParseInteger(version_text);
  if (!version) {
    return base::Failf("upgrade wants TYPE:VERSION:JSON, got version %q", version_text);
  }
  vnplugin5::RawState raw;
  // The JSON goes out as text and is not read against the current block, since a state stored
  // under another schema version need not fit it.
  raw.set_json(std::string(json));
  ASSIGN_OR_RETURN(auto answer, s.client().UpgradeResourceState(type_name, *version, raw));
  return show(s, answer);
}

// A plan from the run's instance of the type (a creation when there is none) to the
// configuration; the configuration null plans its destroy.
base::Status stepPlan(ProviderSession& s, std::string_view arg) {
  ASSIGN_OR_RETURN(TypedArg config, typedArg(s, arg, false));
  // A creation starts from a null of the resource's own type, because the prior state is encoded
  // against the block like any other value.
  const DataValue none = DataValue::Null(config.block.ImpliedType());
  const Instance* current = instanceOf(s, config.type_name);
  // With no instance and a null configuration, both ends of the change would be null, so there is
  // nothing to plan.
  if (current == nullptr && config.value.IsNull()) {
    return base::Failf("there is no %s instance to destroy", config.type_name);
  }
  // A copy, since the plan stores it too: apply must send the prior state and private data that
  // the plan was made from, even if a read or import changes the instance in between.
  const Instance prior = current != nullptr ? *current : Instance{none, ""};
  const DataValue proposed = ProposedNewState(config.block, prior.state, config.value);
  ASSIGN_OR_RETURN(auto answer,
                   s.client().PlanResourceChange(config.type_name, prior.state, proposed,
                                                 config.value, prior.private_data));
  // Like a host, the run applies only a plan that succeeded.
  s.plan.reset();
  // Both conditions are needed: an answer can hold a decodable planned state together with error
  // diagnostics, and such a plan must not be applied.
  if (answer.planned_state.ok() && !answer.HasErrors()) {
    s.plan = PendingPlan{std::string(config.type_name), prior, config.value,
                         *answer.planned_state.value, answer.response.planned_private()};
  }
  return show(s, answer);
}

// The last plan carried out. What the answer holds becomes the run's instance, failures
// included: a failed apply answers the instance as it is left.
base::Status stepApply(ProviderSession& s, std::string_view) {
  if (!s.plan) return base::Fail("there is no plan to apply (plan=TYPE[:JSON] makes one)");
  // The plan leaves the session before the call, so it is used at most once. After a call that
  // fails at the gRPC level, the next apply needs a new plan.
  const PendingPlan plan = std::move(*s.plan);
  s.plan.reset();
  ASSIGN_OR_RETURN(auto answer, s.client().ApplyResourceChange(plan.type_name, plan.prior.state,
                                                               plan.planned_state, plan.config,
                                                               plan.planned_private));
  // Done before show can fail. After a destroy, a null new state removes the instance; after a
  // failed apply, a non-null one is kept, so that the next plan starts from what is left.
  keep(s, plan.type_name, answer.new_state, answer.response.private_());
  return show(s, answer);
}

// A refresh of the state given, or of the run's instance of the type.
base::Status stepRead(ProviderSession& s, std::string_view arg) {
  ASSIGN_OR_RETURN(TypedArg state, typedArg(s, arg, false));
  Instance current{state.value, ""};
  // Tests the argument's text, not its value: read=dyn_record takes the kept instance with its
  // private data, while read=dyn_record:{} sends an object whose attributes are all null. typedArg
  // has already checked the type name in both cases.
  if (splitType(arg).second.empty()) {
    const Instance* kept = instanceOf(s, state.type_name);
    if (kept == nullptr) return base::Failf("there is no %s instance to read", state.type_name);
    current = *kept;
  }
  ASSIGN_OR_RETURN(auto answer,
                   s.client().ReadResource(state.type_name, current.state, current.private_data));
  keep(s, state.type_name, answer.new_state, answer.response.private_());
  return show(s, answer);
}

base::Status stepImport(ProviderSession& s, std::string_view arg) {
  const auto [type_name, id] = splitType(arg);
  // Unlike the steps that read JSON, this one has no other need to fetch the schemas, but the
  // client can decode the imported states only when it holds them.
  RETURN_IF_ERROR(s.Schemas());
  ASSIGN_OR_RETURN(auto answer, s.client().ImportResourceState(type_name, id));
  for (const ImportedResource& imported : answer.imported) {
    // Stored under the type name in the answer, which may differ from the one asked for. If
    // several share a type, the last one that decodes decides what is kept.
    keep(s, imported.type_name, imported.state, imported.private_data);
  }
  return show(s, answer);
}

base::Status stepReadDataSource(ProviderSession& s, std::string_view arg) {
  ASSIGN_OR_RETURN(TypedArg config, typedArg(s, arg, true));
  ASSIGN_OR_RETURN(auto answer, s.client().ReadDataSource(config.type_name, config.value));
  return show(s, answer);
}

base::Status stepStop(ProviderSession& s, std::string_view) {
  ASSIGN_OR_RETURN(StopAnswer answer, s.client().Stop());
  RETURN_IF_ERROR(show(s, answer));
  // Stop reports failure in its own error text, so that is checked in addition to the diagnostics
  // that show looks at.
  if (!answer.error.empty()) return base::Fail("the plug-in could not stop");
  return base::Ok();
}

base::Status stepLifecycle(ProviderSession& s, std::string_view arg) {
  return RunLifecycle(s, arg.empty() ? "example.com" : arg);
}

// FindProviderStep returns the first entry whose name matches, so names must be unique. The syntax
// text is for help only; each function parses its argument itself.
constexpr ProviderStep kProviderSteps[] = {
    {"schema", "schema", "fetch and print the provider's schemas", stepSchema},
    {"prepare-config", "prepare-config[=JSON]", "prepare a provider configuration (default {})",
     stepPrepareConfig},
    {"configure", "configure[=JSON]", "configure the provider (default: the prepared one)",
     stepConfigure},
    {"validate-resource", "validate-resource=TYPE[:JSON]", "validate a resource configuration",
     stepValidateResource},
    {"validate-data-source", "validate-data-source=TYPE[:JSON]",
     "validate a data source configuration", stepValidateDataSource},
    {"upgrade", "upgrade=TYPE:VERSION:JSON", "upgrade a stored JSON state of that schema version",
     stepUpgrade},
    {"plan", "plan=TYPE[:JSON]",
     "plan the change of this run's TYPE instance (none yet: a creation) to the "
     "configuration; null plans its destroy",
     stepPlan},
    {"apply", "apply", "carry out the last plan; its new state becomes this run's instance",
     stepApply},
    {"read", "read=TYPE[:JSON]",
     "refresh a resource instance from its state (default: this run's TYPE instance)", stepRead},
    {"import", "import=TYPE:ID", "import existing objects by identifier as this run's instances",
     stepImport},
    {"read-data-source", "read-data-source=TYPE[:JSON]", "read a data source", stepReadDataSource},
    {"stop", "stop", "ask the provider to stop what it is doing", stepStop},
    {"lifecycle", "lifecycle[=ZONE]",
     "a dyn_record in ZONE (default example.com) created, read, updated, replaced, imported "
     "and destroyed, with the Dyn API requests of a dyn-emulator",
     stepLifecycle},
};

}  // namespace

base::Result<std::shared_ptr<const ProviderSchemas>> ProviderSession::Schemas() {
  // The shared pointer keeps this set of schemas alive for the caller even if a later schema step
  // replaces it in the client.
  if (auto schemas = client_->schemas()) return schemas;
  ASSIGN_OR_RETURN(GetSchemaAnswer answer, client_->GetSchema());
  out_ << "    (schema fetched: " << answer.schemas.resources.size() << " resource types, "
       << answer.schemas.data_sources.size() << " data sources)\n";
  return client_->schemas();
}

std::span<const ProviderStep> ProviderSteps() { return kProviderSteps; }

const ProviderStep* FindProviderStep(std::string_view name) {
  for (const ProviderStep& step : kProviderSteps) {
    // The address stays good for the whole run, because the table has static storage.
    if (step.name == name) return &step;
  }
  return nullptr;
}

}  // namespace devhost
