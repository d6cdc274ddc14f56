// The calls that act on the remote system: carrying out a planned change, importing existing
// objects, and reading a data source.
#include <memory>
#include <string>
#include <utility>

#include "helper/plugin/grpc_provider.h"
#include "helper/plugin/internal/call.h"
#include "helper/plugin/internal/copy_timeout_values.h"
#include "helper/plugin/internal/diff_from_values.h"
#include "helper/plugin/internal/normalize_null_values.h"
#include "helper/plugin/private_data.h"
#include "shims/normalize.h"
#include "vantor/instance_diff.h"
#include "vantor/instance_state.h"

using helper::plugin::internal::copyTimeoutValues;
using helper::plugin::internal::diffFromValues;
using helper::plugin::internal::normalizeNullValues;
using helper::plugin::internal::stripResourceModifiers;

namespace helper::plugin {

using internal::decodeState;
using internal::decodeValue;
using internal::encodeValue;
using internal::instanceInfo;
using values::DataValue;

namespace {

// The diff that carries out the plan from `prior` to `planned` (null: a destroy), before what
// planning left in the private data is put back into it.
base::Result<std::unique_ptr<vantor::InstanceDiff>> rebuildDiff(
    const DataValue& prior, const DataValue& planned, const helper::schema::Resource& resource) {
  std::unique_ptr<vantor::InstanceDiff> diff;
  if (planned.IsNull()) {
    diff = std::make_unique<vantor::InstanceDiff>();
    diff->Destroy = true;
  } else {
    if (!planned.IsKnown()) return base::Fail("the planned_state value is unknown");
    ASSIGN_OR_RETURN(diff, diffFromValues(prior, planned, stripResourceModifiers(resource),
                                          /*customize=*/nullptr));
    if (diff == nullptr) diff = std::make_unique<vantor::InstanceDiff>();
  }
  return diff;
}

// Replacement was the plan's business; the host carries it out as a destroy and a create. A key
// to remove that the prior state never held is no change.
void dropPlanningMarks(vantor::InstanceDiff& diff, const vantor::InstanceState& prior) {
  for (auto it = diff.Attributes.begin(); it != diff.Attributes.end();) {
    vantor::ResourceAttrDiff& attribute = *it->second;
    attribute.RequiresNew = false;
    if (attribute.NewRemoved && (!prior.Attributes || !prior.Attributes->contains(it->first))) {
      it = diff.Attributes.erase(it);
    } else {
      ++it;
    }
  }
}

// A state the host can keep: one with attributes and an identifier.
bool isInstance(const vantor::InstanceState* state) {
  return state != nullptr && state->Attributes.has_value() && !state->ID.empty();
}

}  // namespace

base::Status GRPCProviderServer::applyResourceChange(
    const vnplugin5::ApplyResourceChange::Request& request,
    vnplugin5::ApplyResourceChange::Response& response) const {
  // Until the framework has acted, the instance is what it was.
  *response.mutable_new_state() = request.prior_state();
  ASSIGN_OR_RETURN(TypeDeclaration type, resourceType(request.type_name()));
  const values::DataType& implied = type.block.ImpliedType();
  ASSIGN_OR_RETURN(DataValue prior, decodeState(request.prior_state(), implied, "prior_state"));
  ASSIGN_OR_RETURN(DataValue planned,
                   decodeValue(request.planned_state(), implied, "planned_state"));
  vantor::InstanceState prior_state = type.resource->ShimInstanceStateFromValue(prior);
  ASSIGN_OR_RETURN(vantor::Value::Map private_data, DecodePrivateData(request.planned_private()));

  const bool destroy = planned.IsNull();
  ASSIGN_OR_RETURN(std::unique_ptr<vantor::InstanceDiff> diff,
                   rebuildDiff(prior, planned, *type.resource));
  RETURN_IF_ERROR(RestorePlannedPrivateData(std::move(private_data), *diff));
  dropPlanningMarks(*diff, prior_state);

  helper::schema::StateResult applied =
      provider_->Apply(instanceInfo(request.type_name()), &prior_state, *diff);
  // A failed function may still have left an instance: the call goes on with what came back.
  ::plugin::convert::AppendProtoDiag(*response.mutable_diagnostics(), applied.Err);
  const vantor::InstanceState* state = applied.State.get();

  DataValue reference = planned;
  if (destroy && !applied.Err) {
    // The instance survived a failed destroy. Answering null would make the host forget an
    // object that still exists, so it keeps the instance as it stands, or as it was.
    if (!isInstance(state)) {
      response.set_private_(request.planned_private());
      response.set_legacy_type_system(true);
      return base::Ok();
    }
    reference = prior;
  } else if (destroy || !isInstance(state)) {
    ASSIGN_OR_RETURN(*response.mutable_new_state(), encodeValue(DataValue::Null(implied), implied));
    return base::Ok();
  }

  ASSIGN_OR_RETURN(DataValue value, applied.State->AttrsAsObjectValue(implied));
  value = normalizeNullValues(value, reference, /*apply=*/true);
  value = copyTimeoutValues(value, reference);
  ASSIGN_OR_RETURN(*response.mutable_new_state(), encodeValue(value, implied));
  response.set_private_(EncodePrivateData(applied.State->Meta));
  response.set_legacy_type_system(true);
  return base::Ok();
}

base::Status GRPCProviderServer::importResourceState(
    const vnplugin5::ImportResourceState::Request& request,
    vnplugin5::ImportResourceState::Response& response) const {
  ASSIGN_OR_RETURN(auto states,
                   provider_->ImportState(instanceInfo(request.type_name()), request.id()));
  for (const std::unique_ptr<vantor::InstanceState>& state : states) {
    // An importer may hand back objects of other types it found on the way.
    const std::string& type_name =
        state->Ephemeral.Type.empty() ? request.type_name() : state->Ephemeral.Type;
    ASSIGN_OR_RETURN(TypeDeclaration type, resourceType(type_name));
    const values::DataType& implied = type.block.ImpliedType();
    ASSIGN_OR_RETURN(DataValue value, state->AttrsAsObjectValue(implied));
    value = shims::NormalizeObjectFromLegacySDK(value, type.block);
    ASSIGN_OR_RETURN(vnplugin5::DynamicValue encoded, encodeValue(value, implied));
    vnplugin5::ImportResourceState::ImportedResource& imported = *response.add_imported_resources();
    imported.set_type_name(type_name);
    *imported.mutable_state() = std::move(encoded);
    imported.set_private_(EncodePrivateData(state->Meta));
  }
  return base::Ok();
}

base::Status GRPCProviderServer::readDataSource(
    const vnplugin5::ReadDataSource::Request& request,
    vnplugin5::ReadDataSource::Response& response) const {
  ASSIGN_OR_RETURN(TypeDeclaration type, dataSource(request.type_name()));
  const values::DataType& implied = type.block.ImpliedType();
  ASSIGN_OR_RETURN(DataValue configured, decodeValue(request.config(), implied, "config"));
  if (internal::reportNulls(configured, *response.mutable_diagnostics())) return base::Ok();
  ASSIGN_OR_RETURN(vantor::ResourceConfig config,
                   internal::resourceConfig(configured, type.block, "config"));

  const vantor::InstanceInfo info = instanceInfo(request.type_name());
  ASSIGN_OR_RETURN(std::unique_ptr<vantor::InstanceDiff> diff,
                   provider_->ReadDataDiff(info, config));
  helper::schema::StateResult read = provider_->ReadDataApply(info, diff.get());
  RETURN_IF_ERROR(read.Err);
  ASSIGN_OR_RETURN(DataValue value,
                   vantor::InstanceState::AttrsAsObjectValue(read.State.get(), implied));
  value = copyTimeoutValues(value, configured);
  ASSIGN_OR_RETURN(*response.mutable_state(), encodeValue(value, implied));
  return base::Ok();
}

}  // namespace helper::plugin
