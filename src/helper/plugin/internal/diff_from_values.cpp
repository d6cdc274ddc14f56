#include "helper/plugin/internal/diff_from_values.h"

#include <any>
#include <utility>

#include "helper/plugin/internal/remove_config_unknowns.h"
#include "helper/schema/diff.h"
#include "vantor/instance_state.h"
#include "vantor/resource_config.h"

namespace helper::plugin::internal {

using helper::schema::Resource;
using helper::schema::Schema;

base::Result<std::unique_ptr<vantor::InstanceDiff>> diffFromValues(
    const values::DataValue& prior, const values::DataValue& planned, const Resource& resource,
    const helper::schema::CustomizeDiffFunc& customize) {
  const vantor::InstanceState state = resource.ShimInstanceStateFromValue(prior);
  vantor::ResourceConfig config =
      vantor::NewResourceConfigShimmed(planned, resource.CoreConfigSchema());
  removeConfigUnknowns(config);
  return helper::schema::Diff(resource.Schema, &state, config, customize, std::any(),
                              /*handleRequiresNew=*/false);
}

Resource stripResourceModifiers(const Resource& resource) {
  Resource stripped = resource;
  stripped.CustomizeDiff = nullptr;
  for (auto& [name, schema] : stripped.Schema) schema = stripSchema(schema);
  return stripped;
}

Schema stripSchema(const Schema& schema) {
  Schema stripped = schema;
  stripped.StateFunc = nullptr;
  if (const Schema* element = schema.ElemSchema()) {
    stripped.Elem = std::make_shared<const Schema>(stripSchema(*element));
  } else if (const Resource* resource = schema.ElemResource()) {
    stripped.Elem = std::make_shared<const Resource>(stripResourceModifiers(*resource));
  }
  return stripped;
}

}  // namespace helper::plugin::internal
