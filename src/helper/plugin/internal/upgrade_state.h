// Bringing a stored state up to the resource's current schema version. The host stores states in
// one of two forms: a flat map (written by hosts and plug-ins of the flat-map era) or the JSON of
// the state's value. Flat maps first go through the resource's legacy migration (MigrateState)
// when they are older than its structured upgraders, and become the JSON form; the JSON form then
// runs through the StateUpgraders, one schema version per step.
#pragma once

#include <any>
#include <cstdint>

#include "base/error.h"
#include "helper/schema/resource.h"
#include "shims/json_map.h"
#include "vantor/flatmap.h"

namespace helper::plugin::internal {

// A state in its JSON form and the schema version it has reached.
struct UpgradedState {
  shims::JSONMap state;
  int64_t version = 0;
};

// The flat map `flatmap`, stored at schema version `version`, in its JSON form. It needs the
// legacy migration when `version` is below the first upgrader's version (with upgraders) or below
// SchemaVersion (without); MigrateState then runs, when the resource has it, over a state whose ID
// is the map's "id" and whose meta holds "schema_version", and its result (with "id" set to its
// ID) is what is converted. A migrated state, or one that needs the migration but has no
// MigrateState, is read with the first upgrader's type and continues at its version; otherwise the
// upgrader of `version`, if any, gives the type, else the current one. Fails with MigrateState's
// error, with the flat-map decoder's, or, for a version outside the range of schema versions, with
// "schema version %d is out of range".
base::Result<UpgradedState> upgradeFlatmapState(int64_t version, const vantor::Flatmap& flatmap,
                                                const helper::schema::Resource& resource,
                                                const std::any& meta);

// `state`, at schema version `version`, run through every StateUpgrader whose Version equals the
// version reached so far, in list order; each raises the version by one. Fails with the first
// upgrader's error. An upgrader without a function is a programming error.
base::Result<shims::JSONMap> upgradeJSONState(int64_t version, shims::JSONMap state,
                                              const helper::schema::Resource& resource,
                                              const std::any& meta);

}  // namespace helper::plugin::internal
