#include "helper/schema/provider.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/format.h"
#include "base/multi_error.h"
#include "base/outside_text.h"
#include "helper/schema/diff.h"

namespace helper::schema {
namespace {

using vantor::InstanceDiff;
using vantor::InstanceInfo;
using vantor::InstanceState;

// Names the host's configuration language gives a meaning of its own in a provider block.
constexpr std::array<std::string_view, 2> kReservedProviderFields = {"alias", "version"};

// The match is exact and case-sensitive: "version" is reserved, "Version" is not.
bool isReservedProviderFieldName(std::string_view name) {
  return std::ranges::find(kReservedProviderFields, name) != kReservedProviderFields.end();
}

// The map's transparent comparator lets a string_view be looked up without building a string. The
// pointer refers to the map's own entry and holds only while that entry stays in the map.
const Resource* find(const Provider::ResourceMap& m, std::string_view type) {
  auto it = m.find(type);
  return it != m.end() ? &it->second : nullptr;
}

ValidateResult singleError(base::Error error) {
  ValidateResult result;
  result.Errors.push_back(std::move(error));
  return result;
}

base::Error unknownResource(std::string_view type) {
  return base::Error(base::Sprintf("unknown resource type: %s", base::Excerpt(type)));
}

base::Error unknownDataSource(std::string_view type) {
  return base::Error(base::Sprintf("unknown data source: %s", base::Excerpt(type)));
}

}  // namespace

Provider::Provider()
    : meta_(std::make_shared<const std::any>()), stopCtx_(std::make_shared<base::Cancellation>()) {}

const Resource* Provider::resource(std::string_view type) const { return find(ResourcesMap, type); }

const Resource* Provider::dataSource(std::string_view type) const {
  return find(DataSourcesMap, type);
}

base::Status Provider::InternalValidate() const {
  std::optional<base::Error> errors;
  base::AppendError(errors, schema::InternalValidate(Schema, &Schema));
  for (const auto& [name, unused] : Schema) {
    if (isReservedProviderFieldName(name)) {
      return base::Failf("%s is a reserved field name for a provider", name);
    }
  }
  for (const auto& [name, r] : ResourcesMap) {
    // Both maps hold the same class, so the second argument is what tells the check whether it has
    // a resource (true) or a data source (false).
    if (auto valid = r.InternalValidate(nullptr, true); !valid) {
      base::AppendError(errors, base::Error(base::Sprintf("resource %s: %s", name, valid.error())));
    }
  }
  for (const auto& [name, r] : DataSourcesMap) {
    if (auto valid = r.InternalValidate(nullptr, false); !valid) {
      base::AppendError(errors,
                        base::Error(base::Sprintf("data source %s: %s", name, valid.error())));
    }
  }
  return base::ErrorOrNil(errors);
}

ValidateResult Provider::Validate(const vantor::ResourceConfig& config) const {
  // The declaration is checked on each call before the configuration is looked at, so a mistake in
  // the provider is not reported as one in the user's configuration.
  if (auto valid = InternalValidate(); !valid) {
    return singleError(base::Error(
        base::Sprintf("Internal validation of the provider failed! This is always a bug\n"
                      "with the provider itself, and not a user issue. Please report\n"
                      "this bug:\n\n%s",
                      valid.error())));
  }
  return schema::Validate(Schema, config);
}

ValidateResult Provider::ValidateResource(std::string_view type,
                                          const vantor::ResourceConfig& config) const {
  const Resource* r = resource(type);
  if (r == nullptr) {
    return singleError(base::Error(base::Sprintf("Provider doesn't support resource: %s", type)));
  }
  return r->Validate(config);
}

ValidateResult Provider::ValidateDataSource(std::string_view type,
                                            const vantor::ResourceConfig& config) const {
  const Resource* r = dataSource(type);
  if (r == nullptr) {
    return singleError(
        base::Error(base::Sprintf("Provider doesn't support data source: %s", type)));
  }
  return r->Validate(config);
}

base::Status Provider::Configure(const vantor::ResourceConfig& config) {
  // Returns before touching meta, so a value stored through SetMeta survives.
  if (!ConfigureFunc) return base::Ok();
  // Holding the snapshot in a local keeps the value alive through the diff below, even if another
  // thread replaces meta meanwhile.
  const std::shared_ptr<const std::any> current = Meta();
  // The diff from nothing to the configuration: it carries the defaults of unset attributes,
  // so that the function reads what is configured or defaulted.
  ASSIGN_OR_RETURN(std::unique_ptr<InstanceDiff> diff,
                   schema::Diff(Schema, nullptr, config, nullptr, *current, true));
  std::unique_ptr<ResourceData> data = schema::Data(Schema, nullptr, diff.get());
  // The function fills a local, and SetMeta is reached only on success, so a half-filled value
  // from a failed call is dropped here.
  std::any meta;
  RETURN_IF_ERROR(ConfigureFunc(*data, meta));
  SetMeta(std::move(meta));
  return base::Ok();
}

std::shared_ptr<const std::any> Provider::Meta() const {
  base::MutexLock lock(meta_mu_);
  return meta_;
}

void Provider::SetMeta(std::any meta) {
  auto fresh = std::make_shared<const std::any>(std::move(meta));
  base::MutexLock lock(meta_mu_);
  meta_ = std::move(fresh);
}

std::string Provider::VantorVersion() const {
  base::MutexLock lock(meta_mu_);
  return vantor_version_;
}

void Provider::SetVantorVersion(std::string version) {
  base::MutexLock lock(meta_mu_);
  vantor_version_ = std::move(version);
}

StateResult Provider::Apply(const InstanceInfo& info, const InstanceState* state,
                            const InstanceDiff& diff) const {
  const Resource* r = resource(info.Type);
  if (r == nullptr) return {nullptr, base::Fail(unknownResource(info.Type))};
  // The temporary pointer from Meta() lives until the end of the full expression, which covers the
  // whole call. Binding *Meta() to a reference on a line of its own would leave it dangling once
  // meta is replaced.
  return r->Apply(state, diff, *Meta());
}

base::Result<std::unique_ptr<InstanceDiff>> Provider::Diff(
    const InstanceInfo& info, const InstanceState* state,
    const vantor::ResourceConfig& config) const {
  const Resource* r = resource(info.Type);
  if (r == nullptr) return base::Fail(unknownResource(info.Type));
  return r->Diff(state, config, *Meta());
}

// Unlike Diff, the Resource method used here decodes no timeouts, and it returns an empty diff
// where Diff would return null.
base::Result<std::unique_ptr<InstanceDiff>> Provider::SimpleDiff(
    const InstanceInfo& info, const InstanceState* state,
    const vantor::ResourceConfig& config) const {
  const Resource* r = resource(info.Type);
  if (r == nullptr) return base::Fail(unknownResource(info.Type));
  return r->simpleDiff(state, config, *Meta());
}

// A null state or one without an ID gives a null state and no error, but the type is looked up
// first, so an unknown type still fails.
StateResult Provider::Refresh(const InstanceInfo& info, const InstanceState* state) const {
  const Resource* r = resource(info.Type);
  if (r == nullptr) return {nullptr, base::Fail(unknownResource(info.Type))};
  return r->Refresh(state, *Meta());
}

base::Result<std::vector<std::unique_ptr<InstanceState>>> Provider::ImportState(
    const InstanceInfo& info, const std::string& id) const {
  const Resource* r = resource(info.Type);
  if (r == nullptr) return base::Fail(unknownResource(info.Type));
  if (r->Importer == nullptr) {
    return base::Failf("resource %s doesn't support import", info.Type);
  }

  std::shared_ptr<ResourceData> data = r->Data(nullptr);
  // The ID and type must be set before the importer runs: its State function receives this object
  // as its input.
  data->SetId(id);
  data->SetType(info.Type);

  // Without a State function this one entry is the result. With one, the returned list replaces
  // it, so `data` is kept only if the function returns it.
  std::vector<std::shared_ptr<ResourceData>> results = {data};
  if (r->Importer->State) {
    ASSIGN_OR_RETURN(results, r->Importer->State(data, *Meta()));
  }

  std::vector<std::unique_ptr<InstanceState>> states;
  states.reserve(results.size());
  for (const std::shared_ptr<ResourceData>& result : results) {
    // State() gives null for an object without an ID, so one test catches both a null entry and a
    // missing ID. A single bad entry fails the whole import: if the second of three has no ID, the
    // first state is discarded too.
    std::unique_ptr<InstanceState> state = result != nullptr ? result->State() : nullptr;
    if (state == nullptr) {
      return base::Fail(
          "nil entry in ImportState results. This is always a bug with\n"
          "the resource that is being imported. Please report this as\n"
          "a bug to Vantor.");
    }
    states.push_back(std::move(state));
  }
  return states;
}

base::Result<std::unique_ptr<InstanceDiff>> Provider::ReadDataDiff(
    const InstanceInfo& info, const vantor::ResourceConfig& config) const {
  const Resource* r = dataSource(info.Type);
  if (r == nullptr) return base::Fail(unknownDataSource(info.Type));
  // The null state means a data source is planned as if it had never been read.
  return r->Diff(nullptr, config, *Meta());
}

StateResult Provider::ReadDataApply(const InstanceInfo& info, const InstanceDiff* diff) const {
  const Resource* r = dataSource(info.Type);
  if (r == nullptr) return {nullptr, base::Fail(unknownDataSource(info.Type))};
  // When Read sets no ID, the Resource fills in "-", so the result still counts as an instance.
  return r->ReadDataApply(diff, *Meta());
}

std::vector<vantor::ResourceType> Provider::Resources() const {
  std::vector<vantor::ResourceType> types;
  types.reserve(ResourcesMap.size());
  for (const auto& [name, r] : ResourcesMap) {
    // Importable tests the same pointer that ImportState checks, so the listing agrees with what
    // an import accepts.
    types.push_back({.Name = name, .Importable = r.Importer != nullptr, .SchemaAvailable = true});
  }
  return types;
}

std::vector<vantor::DataSource> Provider::DataSources() const {
  std::vector<vantor::DataSource> sources;
  sources.reserve(DataSourcesMap.size());
  for (const auto& [name, unused] : DataSourcesMap) {
    sources.push_back({.Name = name, .SchemaAvailable = true});
  }
  return sources;
}

vantor::ProviderSchema Provider::GetSchema(const vantor::ProviderSchemaRequest& request) const {
  vantor::ProviderSchema result;
  result.Provider = schema::CoreConfigSchema(Schema);
  for (const std::string& name : request.ResourceTypes) {
    if (const Resource* r = resource(name))
      result.ResourceTypes.emplace(name, r->CoreConfigSchema());
  }
  for (const std::string& name : request.DataSources) {
    if (const Resource* r = dataSource(name))
      result.DataSources.emplace(name, r->CoreConfigSchema());
  }
  return result;
}

std::shared_ptr<const base::Cancellation> Provider::StopContext() const {
  base::MutexLock lock(stopMu_);
  return stopCtx_;
}

base::Status Provider::Stop() {
  bool first = false;
  {
    base::MutexLock lock(stopMu_);
    first = !stopCtx_->Cancelled();
    stopCtx_->Cancel();
  }
  // Outside the lock: the hook may take a while, and StopContext must not wait for it.
  if (first && MetaStop) MetaStop(*Meta());
  return base::Ok();
}

bool Provider::Stopped() const { return StopContext()->Cancelled(); }

base::Status Provider::TestReset() {
  {
    base::MutexLock lock(stopMu_);
    stopCtx_ = std::make_shared<base::Cancellation>();
  }
  if (MetaReset) return MetaReset();
  return base::Ok();
}

}  // namespace helper::schema
