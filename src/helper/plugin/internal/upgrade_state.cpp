#include "helper/plugin/internal/upgrade_state.h"

#include <limits>
#include <string>
#include <utility>

#include "base/format.h"
#include "shims/flatmap.h"
#include "values/data_type.h"
#include "vantor/instance_state.h"

namespace helper::plugin::internal {

using helper::schema::Resource;

base::Result<UpgradedState> upgradeFlatmapState(int64_t version, const vantor::Flatmap& flatmap,
                                                const Resource& resource, const std::any& meta) {
  // MigrateState takes the version as an int; no schema has a version beyond that range.
  if (version < std::numeric_limits<int>::min() || version > std::numeric_limits<int>::max()) {
    return base::Failf("schema version %d is out of range", version);
  }
  values::DataType type = resource.CoreConfigSchema().ImpliedType();
  const auto& upgraders = resource.StateUpgraders;
  const bool needs_migration =
      upgraders.empty() ? version < resource.SchemaVersion : version < upgraders.front().Version;

  const vantor::Flatmap* attributes = &flatmap;
  vantor::InstanceState migrated;
  if (needs_migration) {
    if (resource.MigrateState) {
      vantor::InstanceState state;
      if (auto id = flatmap.find("id"); id != flatmap.end()) state.ID = id->second;
      state.Attributes = flatmap;
      state.Meta = vantor::Value::Map{
          {std::string(vantor::kSchemaVersionKey), vantor::Value::String(std::to_string(version))}};
      ASSIGN_OR_RETURN(migrated,
                       resource.MigrateState(static_cast<int>(version), std::move(state), meta));
      if (!migrated.Attributes) migrated.Attributes.emplace();
      (*migrated.Attributes)["id"] = migrated.ID;
      attributes = &*migrated.Attributes;
    }
    if (!upgraders.empty()) {
      type = upgraders.front().Type;
      version = upgraders.front().Version;
    }
  } else {
    for (const helper::schema::StateUpgrader& upgrader : upgraders) {
      if (upgrader.Version == version) {
        type = upgrader.Type;
        break;
      }
    }
  }

  ASSIGN_OR_RETURN(values::DataValue value, shims::DataValueFromFlatmap(attributes, type));
  ASSIGN_OR_RETURN(shims::JSONMap state, shims::StateValueToJSONMap(value, type));
  return UpgradedState{std::move(state), version};
}

base::Result<shims::JSONMap> upgradeJSONState(int64_t version, shims::JSONMap state,
                                              const Resource& resource, const std::any& meta) {
  for (const helper::schema::StateUpgrader& upgrader : resource.StateUpgraders) {
    if (upgrader.Version != version) continue;
    if (!upgrader.Upgrade) {
      base::ThrowProgrammingError(
          base::Sprintf("StateUpgrader %d missing StateUpgradeFunc", upgrader.Version));
    }
    ASSIGN_OR_RETURN(state, upgrader.Upgrade(std::move(state), meta));
    ++version;
  }
  return state;
}

}  // namespace helper::plugin::internal
