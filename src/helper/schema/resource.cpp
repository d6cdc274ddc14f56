// The lifecycle operations of a resource: planning, apply, refresh and the data source read.

#include "helper/schema/resource.h"

#include <string>

#include "helper/logging/plain_logger.h"
#include "helper/schema/diff.h"

namespace helper::schema {
namespace {

using vantor::InstanceDiff;
using vantor::InstanceState;

bool hasTimeouts(const std::optional<vantor::Value::Map>& meta) {
  return meta && meta->contains(vantor::kTimeoutsKey);
}

void logDecodeError(const base::Status& decoded) {
  if (!decoded) {
    helper::logging::Printf("[ERR] Error decoding ResourceTimeout: %s", decoded.error());
  }
}

// A function the operation needs. Its absence is a fault of the declaration, a programming
// error (InternalValidate reports a missing Read or Delete before any operation runs).
template <class F>
const F& required(const F& f, std::string_view message) {
  if (!f) base::ThrowProgrammingError(std::string(message));
  return f;
}

std::unique_ptr<InstanceState> copyOf(const InstanceState* state) {
  return state != nullptr ? std::make_unique<InstanceState>(*state)
                          : std::make_unique<InstanceState>();
}

// Whether upgradeState would give anything but a copy of `state`: a migration is due, or there
// are upgraders (which rebuild the state through its structured form even when none applies).
bool mayUpgrade(const Resource& r, const InstanceState& state) {
  if (!r.StateUpgraders.empty()) return true;
  return r.MigrateState != nullptr && r.checkSchemaVersion(state).first;
}

// Refresh, with or without the upgrade of `state` to the current schema version.
StateResult refresh(const Resource& r, const InstanceState* state, const std::any& meta,
                    bool upgrade) {
  if (state == nullptr || state->ID.empty()) return {nullptr, base::Ok()};

  ResourceTimeout timeouts;
  if (hasTimeouts(state->Meta)) logDecodeError(timeouts.StateDecode(*state));

  if (r.Exists) {
    std::unique_ptr<ResourceData> data = schema::Data(r.Schema, state, nullptr);
    data->setTimeouts(timeouts);
    base::Result<bool> exists = r.Exists(*data, meta);
    if (!exists) return {copyOf(state), base::Fail(std::move(exists).error())};
    if (!*exists) return {nullptr, base::Ok()};
  }

  StateResult upgraded;
  if (upgrade && mayUpgrade(r, *state)) {
    upgraded = r.upgradeState(*state, meta);
    if (!upgraded.Err) return upgraded;
    state = upgraded.State.get();
  }

  std::unique_ptr<ResourceData> data = schema::Data(r.Schema, state, nullptr);
  data->setTimeouts(timeouts);
  base::Status read = required(r.Read, "Read must be implemented")(*data, meta);
  // State is null when Read cleared the ID: the instance is gone.
  return {r.recordCurrentSchemaVersion(data->State()), std::move(read)};
}

}  // namespace

base::Result<std::unique_ptr<InstanceDiff>> Resource::Diff(const InstanceState* state,
                                                           const vantor::ResourceConfig& config,
                                                           const std::any& meta) const {
  ResourceTimeout timeouts;
  if (auto decoded = timeouts.ConfigDecode(*this, config); !decoded) {
    return base::Fail(base::Sprintf("[ERR] Error decoding timeout: %s", decoded.error()));
  }
  ASSIGN_OR_RETURN(std::unique_ptr<InstanceDiff> diff,
                   schema::Diff(Schema, state, config, CustomizeDiff, meta, true));
  if (diff != nullptr) {
    timeouts.DiffEncode(*diff);
  } else {
    helper::logging::Printf("[DEBUG] Instance Diff is nil in Diff()");
  }
  return diff;
}

base::Result<std::unique_ptr<InstanceDiff>> Resource::simpleDiff(
    const InstanceState* state, const vantor::ResourceConfig& config, const std::any& meta) const {
  ASSIGN_OR_RETURN(std::unique_ptr<InstanceDiff> diff,
                   schema::Diff(Schema, state, config, CustomizeDiff, meta, false));
  if (diff == nullptr) diff = std::make_unique<InstanceDiff>();
  // Every entry carries the prior value (the full plan's replacement handling would set it).
  if (state != nullptr) {
    const vantor::Flatmap none;
    const vantor::Flatmap& prior = state->Attributes ? *state->Attributes : none;
    for (auto& [key, attr] : diff->Attributes) {
      if (attr == nullptr) continue;
      auto it = prior.find(key);
      attr->Old = it != prior.end() ? it->second : std::string();
    }
  }
  return diff;
}

ValidateResult Resource::Validate(const vantor::ResourceConfig& config) const {
  ValidateResult result = schema::Validate(Schema, config);
  if (!DeprecationMessage.empty()) result.Warnings.push_back(DeprecationMessage);
  if (ValidateConfig) result.Append(ValidateConfig(config));
  return result;
}

StateResult Resource::Apply(const InstanceState* state, const InstanceDiff& diff,
                            const std::any& meta) const {
  std::unique_ptr<ResourceData> data = schema::Data(Schema, state, &diff);

  ResourceTimeout timeouts;
  if (hasTimeouts(diff.Meta)) {
    logDecodeError(timeouts.DiffDecode(diff));
  } else if (state != nullptr) {
    if (hasTimeouts(state->Meta)) logDecodeError(timeouts.StateDecode(*state));
  } else {
    helper::logging::Printf("[DEBUG] No meta timeoutkey found in Apply()");
  }
  data->setTimeouts(timeouts);

  if (diff.Destroy || diff.RequiresNew()) {
    if (state != nullptr && !state->ID.empty()) {
      base::Status deleted = required(Delete, "Delete must be implemented")(*data, meta);
      if (!deleted) return {recordCurrentSchemaVersion(data->State()), std::move(deleted)};
      data->SetId("");
    }
    if (!diff.RequiresNew()) return {nullptr, base::Ok()};
    // The replacement is created from nothing: no prior state shows through.
    data = schema::Data(Schema, nullptr, &diff);
    data->setTimeouts(timeouts);
  }

  base::Status applied = base::Ok();
  if (data->Id().empty()) {
    data->MarkNewResource();
    applied = required(Create, "Create must be implemented")(*data, meta);
  } else {
    if (!Update) return {copyOf(state), base::Fail("doesn't support update")};
    applied = Update(*data, meta);
  }
  return {recordCurrentSchemaVersion(data->State()), std::move(applied)};
}

StateResult Resource::Refresh(const InstanceState* state, const std::any& meta) const {
  return refresh(*this, state, meta, true);
}

StateResult Resource::RefreshWithoutUpgrade(const InstanceState* state,
                                            const std::any& meta) const {
  return refresh(*this, state, meta, false);
}

StateResult Resource::ReadDataApply(const InstanceDiff* diff, const std::any& meta) const {
  // A data source is read from scratch every time.
  std::unique_ptr<ResourceData> data = schema::Data(Schema, nullptr, diff);
  base::Status read = required(Read, "Read must be implemented")(*data, meta);
  // Every instance has an ID; a data source need not set one, so it gets a placeholder (before
  // State, which gives nothing for an instance without ID).
  if (data->Id().empty()) data->SetId("-");
  return {recordCurrentSchemaVersion(data->State()), std::move(read)};
}

std::unique_ptr<InstanceState> Resource::recordCurrentSchemaVersion(
    std::unique_ptr<InstanceState> state) const {
  if (state != nullptr && SchemaVersion > 0) {
    if (!state->Meta) state->Meta.emplace();
    (*state->Meta)[std::string(vantor::kSchemaVersionKey)] =
        vantor::Value::String(std::to_string(SchemaVersion));
  }
  return state;
}

std::unique_ptr<ResourceData> Resource::Data(const InstanceState* state) const {
  std::unique_ptr<ResourceData> data = schema::Data(Schema, state, nullptr);
  data->setTimeouts(Timeouts ? *Timeouts : ResourceTimeout());
  data->setMeta(vantor::Value::Map{{std::string(vantor::kSchemaVersionKey),
                                    vantor::Value::String(std::to_string(SchemaVersion))}});
  return data;
}

}  // namespace helper::schema
