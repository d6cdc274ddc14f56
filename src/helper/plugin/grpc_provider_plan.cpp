// Planning: what a change to one instance will do. The framework diffs in flat maps, where null,
// empty and zero look alike; the plan it gives is reconciled with what the host proposed, so that
// an instance without real changes plans as no change, byte for byte.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "configs/configschema/coerce_value.h"
#include "helper/plugin/grpc_provider.h"
#include "helper/plugin/internal/call.h"
#include "helper/plugin/internal/copy_timeout_values.h"
#include "helper/plugin/internal/normalize_null_values.h"
#include "helper/plugin/internal/set_unknowns.h"
#include "helper/plugin/private_data.h"
#include "helper/schema/resource_timeout.h"
#include "plugin/convert/attribute_path.h"
#include "shims/flatmap.h"
#include "shims/requires_replace.h"
#include "shims/sdk_equivalence.h"
#include "vantor/instance_diff.h"
#include "vantor/instance_state.h"

using helper::plugin::internal::copyTimeoutValues;
using helper::plugin::internal::normalizeNullValues;
using helper::plugin::internal::SetUnknowns;

namespace helper::plugin {

using internal::decodeState;
using internal::decodeValue;
using internal::encodeValue;
using values::DataValue;

namespace {

// The flat keys whose change forces a replacement; "id" as well when there is one, and whenever
// the planned instance has no identifier yet (a creation).
std::vector<std::string> replacementKeys(const vantor::InstanceDiff& diff, bool unchanged,
                                         const DataValue& planned) {
  std::vector<std::string> keys;
  if (!unchanged) {
    for (const auto& [key, attribute] : diff.Attributes) {
      if (attribute != nullptr && attribute->RequiresNew) keys.push_back(key);
    }
  }
  const DataValue& id = planned.GetAttribute("id");
  if (!keys.empty() || id.IsNull() || !id.IsKnown()) keys.emplace_back("id");
  return keys;
}

}  // namespace

base::Status GRPCProviderServer::planResourceChange(
    const vnplugin5::PlanResourceChange::Request& request,
    vnplugin5::PlanResourceChange::Response& response) const {
  // Every answer says so, failures included: the plan passed through flat maps.
  response.set_legacy_type_system(true);
  ASSIGN_OR_RETURN(TypeDeclaration type, resourceType(request.type_name()));
  const values::DataType& implied = type.block.ImpliedType();
  ASSIGN_OR_RETURN(DataValue prior, decodeState(request.prior_state(), implied, "prior_state"));
  const bool create = prior.IsNull();
  ASSIGN_OR_RETURN(DataValue proposed,
                   decodeValue(request.proposed_new_state(), implied, "proposed_new_state"));

  if (proposed.IsNull()) {
    // A destroy: there is nothing to plan.
    *response.mutable_planned_state() = request.proposed_new_state();
    response.set_planned_private(request.prior_private());
    return base::Ok();
  }

  vantor::InstanceState prior_state = type.resource->ShimInstanceStateFromValue(prior);
  ASSIGN_OR_RETURN(prior_state.Meta, DecodePrivateData(request.prior_private()));

  // Null list elements in a resource's configuration are reported here.
  if (internal::reportNulls(proposed, *response.mutable_diagnostics())) return base::Ok();

  ASSIGN_OR_RETURN(vantor::ResourceConfig config,
                   internal::resourceConfig(proposed, type.block, "proposed_new_state"));
  ASSIGN_OR_RETURN(
      std::unique_ptr<vantor::InstanceDiff> diff,
      provider_->SimpleDiff(internal::instanceInfo(request.type_name()), &prior_state, config));

  if (create) {
    // A new instance always has an identifier to compute.
    if (diff == nullptr) diff = std::make_unique<vantor::InstanceDiff>();
    auto id = std::make_shared<vantor::ResourceAttrDiff>();
    id->NewComputed = true;
    diff->Attributes.insert_or_assign("id", std::move(id));
  }
  if (diff == nullptr || diff->Attributes.empty()) {
    // No change: the host gets back exactly what it holds.
    *response.mutable_planned_state() = request.prior_state();
    response.set_planned_private(request.prior_private());
    return base::Ok();
  }

  ASSIGN_OR_RETURN(
      vantor::Flatmap planned_attributes,
      diff->Apply(prior_state.Attributes ? &*prior_state.Attributes : nullptr, type.block));
  ASSIGN_OR_RETURN(DataValue planned, shims::DataValueFromFlatmap(&planned_attributes, implied));
  ASSIGN_OR_RETURN(planned, configs::configschema::CoerceValue(type.block, planned));
  planned = normalizeNullValues(planned, proposed, /*apply=*/false);
  planned = copyTimeoutValues(planned, proposed);
  // What the framework itself would not call a change is none.
  const bool unchanged = shims::ValuesSDKEquivalent(prior, planned);
  if (unchanged) planned = prior;
  if (create) planned = SetUnknowns(planned, type.block);
  ASSIGN_OR_RETURN(*response.mutable_planned_state(), encodeValue(planned, implied));

  helper::schema::ResourceTimeout timeouts;
  RETURN_IF_ERROR(timeouts.ConfigDecode(*type.resource, config));
  timeouts.DiffEncode(*diff);
  response.set_planned_private(PlannedPrivateData(*diff));

  ASSIGN_OR_RETURN(std::vector<values::ValuePath> paths,
                   shims::RequiresReplace(replacementKeys(*diff, unchanged, planned), implied));
  for (const values::ValuePath& path : paths) {
    *response.add_requires_replace() = ::plugin::convert::pathToAttributePath(path);
  }
  return base::Ok();
}

}  // namespace helper::plugin
