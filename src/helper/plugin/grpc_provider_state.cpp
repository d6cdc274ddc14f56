// The calls that bring a stored instance up to date: the upgrade of a stored state to the current
// schema, and the refresh of an instance from the remote system.
#include <any>
#include <memory>
#include <utility>

#include "configs/configschema/coerce_value.h"
#include "helper/logging/plain_logger.h"
#include "helper/plugin/grpc_provider.h"
#include "helper/plugin/internal/call.h"
#include "helper/plugin/internal/copy_timeout_values.h"
#include "helper/plugin/internal/normalize_null_values.h"
#include "helper/plugin/internal/remove_attributes.h"
#include "helper/plugin/internal/upgrade_state.h"
#include "helper/plugin/private_data.h"
#include "shims/flatmap.h"
#include "shims/json_map.h"
#include "shims/normalize.h"
#include "vantor/instance_state.h"

using helper::plugin::internal::copyTimeoutValues;
using helper::plugin::internal::normalizeNullValues;
using helper::plugin::internal::removeAttributes;
using helper::plugin::internal::UpgradedState;
using helper::plugin::internal::upgradeFlatmapState;
using helper::plugin::internal::upgradeJSONState;

namespace helper::plugin {

using internal::decodeState;
using internal::encodeValue;
using values::DataValue;

namespace {

// A stored state in JSON, read with the generic JSON reader (so every number is a float). The
// JSON null reads as an empty state.
base::Result<shims::JSONMap> decodeJSONState(std::string_view json) {
  // Malformed JSON ends here with the parser's error.
  ASSIGN_OR_RETURN(vantor::Value decoded, vantor::Value::ParseJSON(json));
  if (decoded.IsAbsent()) return shims::JSONMap{};
  // A document such as [1] or "x" parses but has no members to upgrade, so it is refused here,
  // before .map() is read.
  if (!decoded.IsMap()) return base::Fail("the stored state is not a JSON object");
  return decoded.map();
}

}  // namespace

// Brings either stored form, flat map or JSON, to one JSON map, upgrades that, and converts it to
// a value of the current block. Each failure returns before upgraded_state is set.
base::Status GRPCProviderServer::upgradeResourceState(
    const vnplugin5::UpgradeResourceState::Request& request,
    vnplugin5::UpgradeResourceState::Response& response) const {
  ASSIGN_OR_RETURN(TypeDeclaration type, resourceType(request.type_name()));
  // Held in a local so that both upgrade steps below get the same meta object, and it stays alive
  // until the call returns.
  const std::shared_ptr<const std::any> meta = provider_->Meta();
  const vnplugin5::RawState& raw = request.raw_state();

  int64_t version = request.version();
  shims::JSONMap state;
  // The flat map is looked at first, so a request carrying both forms is upgraded from the flat
  // map and its JSON is ignored.
  if (!raw.flatmap().empty()) {
    vantor::Flatmap flatmap;
    for (const auto& [key, value] : raw.flatmap()) flatmap.emplace(key, value);
    ASSIGN_OR_RETURN(UpgradedState upgraded,
                     upgradeFlatmapState(version, flatmap, *type.resource, *meta));
    state = std::move(upgraded.state);
    // The JSON upgrade below must start from the version the flat map step reached, not from the
    // request's: if that step turns version 0 into 2, upgradeJSONState is given 2.
    version = upgraded.version;
  } else if (!raw.json().empty()) {
    ASSIGN_OR_RETURN(state, decodeJSONState(raw.json()));
  } else {
    // With neither form present the call succeeds and leaves upgraded_state unset.
    helper::logging::Printf("[DEBUG] no state provided to upgrade");
    return base::Ok();
  }

  ASSIGN_OR_RETURN(state, upgradeJSONState(version, std::move(state), *type.resource, *meta));
  // Runs after the upgrades, which may still need to read members the current schema has dropped,
  // and before the conversion to the block's type.
  removeAttributes(state, type.block.ImpliedType());
  ASSIGN_OR_RETURN(DataValue value, shims::JSONMapToStateValue(state, type.block));
  ASSIGN_OR_RETURN(value, configs::configschema::CoerceValue(type.block, value));
  value = shims::NormalizeObjectFromLegacySDK(value, type.block);
  ASSIGN_OR_RETURN(*response.mutable_upgraded_state(),
                   encodeValue(value, type.block.ImpliedType()));
  return base::Ok();
}

base::Status GRPCProviderServer::readResource(const vnplugin5::ReadResource::Request& request,
                                              vnplugin5::ReadResource::Response& response) const {
  // The private data goes back as it came, whatever happens.
  response.set_private_(request.private_());
  ASSIGN_OR_RETURN(TypeDeclaration type, resourceType(request.type_name()));
  const values::DataType& implied = type.block.ImpliedType();
  ASSIGN_OR_RETURN(DataValue current,
                   decodeState(request.current_state(), implied, "current_state"));

  vantor::InstanceState state = type.resource->ShimInstanceStateFromValue(current);
  // Empty private bytes give an empty meta map; malformed ones end the call before the refresh
  // runs.
  ASSIGN_OR_RETURN(state.Meta, DecodePrivateData(request.private_()));

  helper::schema::StateResult refreshed =
      type.resource->RefreshWithoutUpgrade(&state, *provider_->Meta());
  // Tested before the state, so that a failed refresh without a state is not reported as a deleted
  // object.
  RETURN_IF_ERROR(refreshed.Err);
  // Either sign of absence counts: no state at all, or a state whose ID was cleared. The host then
  // gets a typed null.
  if (refreshed.State == nullptr || refreshed.State->ID.empty()) {
    // The remote object is gone.
    ASSIGN_OR_RETURN(*response.mutable_new_state(), encodeValue(DataValue::Null(implied), implied));
    return base::Ok();
  }

  ASSIGN_OR_RETURN(DataValue value, refreshed.State->AttrsAsObjectValue(implied));
  // Keeps the stored form where the refresh lost it: a string stored as "" that comes back null is
  // "" again, so the refresh shows no change there.
  value = normalizeNullValues(value, current, /*apply=*/false);
  value = copyTimeoutValues(value, current);
  ASSIGN_OR_RETURN(*response.mutable_new_state(), encodeValue(value, implied));
  return base::Ok();
}

}  // namespace helper::plugin
