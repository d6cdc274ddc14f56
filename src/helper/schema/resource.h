// Resource: a resource type, a data source, or the element of a nested block. It declares the
// attributes (its schema map) and the provider's functions for create, read, update, delete,
// the existence check, import, state migration and the custom diff; the framework runs them in
// the right order for each operation of an instance's life:
//
//   plan (Diff, simpleDiff) -> apply (Apply: create, update or delete; a replacement deletes,
//   then creates) -> refresh (Refresh: Exists, upgrade, Read) -> import (Provider) -> ...
//
// Operation time limits travel from the configuration's "timeouts" block through the plan's meta
// map to the apply, and on in the state's. The state records the schema version it was written
// with, so that older states are upgraded (MigrateState for flat states, StateUpgraders for
// structured ones) before they are read. So the meta map of a state that an operation returns
// (what the host keeps as the instance's private data) holds vantor::kSchemaVersionKey, the
// version as decimal text (when SchemaVersion is above 0), and vantor::kTimeoutsKey, the timeouts
// in nanoseconds (when any is set).
//
// Provider functions signal that an instance is gone by leaving or setting an empty ID; the
// framework turns that into a null state. Their errors come back together with the best state
// known (StateResult), so the host can record partial progress.
//
// Built once by provider code, then only read: every operation works on objects of its own, so
// any number of them may run at once on one Resource. Copyable (the protocol adapter applies a
// plan with a stripped copy).
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "configs/configschema/block.h"
#include "helper/schema/resource_data.h"
#include "helper/schema/resource_diff.h"
#include "helper/schema/resource_importer.h"
#include "helper/schema/resource_timeout.h"
#include "helper/schema/schema.h"
#include "shims/json_map.h"
#include "values/data_type.h"
#include "values/data_value.h"
#include "vantor/instance_diff.h"
#include "vantor/instance_state.h"
#include "vantor/resource_config.h"

namespace helper::schema {

// The functions of a resource; `meta` is the provider's configured value (helper/schema/meta.h
// reads it back typed). An error fails the operation.
using CreateFunc = std::function<base::Status(ResourceData& d, const std::any& meta)>;
// Refreshes the attributes; clears the ID when the instance is gone.
using ReadFunc = std::function<base::Status(ResourceData& d, const std::any& meta)>;
using UpdateFunc = std::function<base::Status(ResourceData& d, const std::any& meta)>;
using DeleteFunc = std::function<base::Status(ResourceData& d, const std::any& meta)>;
// Whether the instance still exists; a cheap check before Read.
using ExistsFunc = std::function<base::Result<bool>(ResourceData& d, const std::any& meta)>;
// Checks a configuration as a whole once each attribute has had its own checks: the rules that
// tie attributes together. A value not known yet stays unchecked (ResourceConfig::IsComputed).
using ResourceValidateFunc = std::function<ValidateResult(const vantor::ResourceConfig& config)>;
// Upgrades a flat state written at schema version `version` to the current layout.
using StateMigrateFunc = std::function<base::Result<vantor::InstanceState>(
    int version, vantor::InstanceState state, const std::any& meta)>;
// Upgrades a structured state (the JSON form of its value) by one schema version.
using StateUpgradeFunc =
    std::function<base::Result<shims::JSONMap>(shims::JSONMap state, const std::any& meta)>;

// One step of the structured upgrade: a state of schema version `Version`, shaped as `Type`,
// becomes one of version `Version` + 1.
// (The initializers let designated initializers name only some of the fields without warnings.)
struct StateUpgrader {
  int Version = 0;
  // An object type: the state's value type at `Version`.
  values::DataType Type = values::DataType::Dynamic();
  StateUpgradeFunc Upgrade = nullptr;
};

// A state beside the error of the operation that produced it. Unlike a Result, both may be
// set: a failed create or update returns whatever the function left, a failed delete the
// state as it stands. A null state means that there is no instance.
struct [[nodiscard]] StateResult {
  std::unique_ptr<vantor::InstanceState> State;
  base::Status Err;
};

struct Resource {
  SchemaMap Schema;
  // The current version of the stored state's layout; recorded in states when above 0.
  int SchemaVersion = 0;
  StateMigrateFunc MigrateState;
  // In ascending version order, ending at SchemaVersion - 1.
  std::vector<StateUpgrader> StateUpgraders;
  // Creates the instance and sets its ID.
  CreateFunc Create;
  ReadFunc Read;
  // Changes the instance in place; null when every change replaces it.
  UpdateFunc Update;
  DeleteFunc Delete;
  ExistsFunc Exists;
  CustomizeDiffFunc CustomizeDiff;
  // Present when the type can be imported.
  std::shared_ptr<const ResourceImporter> Importer;
  // Non-empty: a warning on every validation of a configuration.
  std::string DeprecationMessage;
  // Run by Validate after the attributes' checks; null when there is none.
  ResourceValidateFunc ValidateConfig;
  // The description of the "id" attribute that CoreConfigSchema adds.
  std::string IDDescription;
  // The operations that support a time limit, with their defaults; null when none does.
  std::optional<ResourceTimeout> Timeouts;

  // A real resource type or data source, not the element of a nested block.
  bool isTopLevel() const { return Create != nullptr || Read != nullptr; }

  // Planning.

  // The full plan of `state` (null: a new instance) against `config`: the schema map's diff with
  // the custom diff and replacement handling (a forced replacement plans a new instance), with
  // the configured timeouts in the diff's meta map. Null when nothing changes. Fails with "[ERR]
  // Error decoding timeout: %s" for a timeouts block that does not decode, or with the diff's
  // error.
  base::Result<std::unique_ptr<vantor::InstanceDiff>> Diff(const vantor::InstanceState* state,
                                                           const vantor::ResourceConfig& config,
                                                           const std::any& meta) const;
  // The plan the protocol adapter makes: the schema map's diff with the custom diff and without
  // replacement handling, never null (an empty diff for no change), each entry's `Old` taken
  // from the prior state ("" when absent). Timeouts are left to the caller.
  base::Result<std::unique_ptr<vantor::InstanceDiff>> simpleDiff(
      const vantor::InstanceState* state, const vantor::ResourceConfig& config,
      const std::any& meta) const;
  // The schema map's validation, plus DeprecationMessage as a warning, then ValidateConfig's
  // findings.
  ValidateResult Validate(const vantor::ResourceConfig& config) const;

  // Apply, refresh, read.

  // Carries out `diff` on `state` (null: no instance yet). A destroy (or a replacement) runs
  // Delete when the state has an ID; a destroy then ends with a null state. A replacement goes on
  // with a fresh ResourceData that sees no prior state, so Create runs with IsNewResource true;
  // an instance without ID is created, one with an ID updated ("doesn't support update" without
  // Update, beside the given state). Timeouts come from the diff's meta map, else the state's.
  // The new state records the schema version; it comes back beside the error of a failed
  // function.
  StateResult Apply(const vantor::InstanceState* state, const vantor::InstanceDiff& diff,
                    const std::any& meta) const;
  // Reads the instance anew: null for a null state or one without ID; Exists first when set (an
  // error returns the given state beside it; false: gone, null); then the state is upgraded to
  // the current schema version (upgradeState; its failure returns what it gave) and Read runs.
  // A state whose ID Read cleared is null.
  StateResult Refresh(const vantor::InstanceState* state, const std::any& meta) const;
  // Refresh without the upgrade (the protocol adapter upgrades states in a call of its own).
  StateResult RefreshWithoutUpgrade(const vantor::InstanceState* state, const std::any& meta) const;
  // A data source's read over the planned `diff` (null: nothing planned), from no prior state.
  // A data source that sets no ID gets the ID "-".
  StateResult ReadDataApply(const vantor::InstanceDiff* diff, const std::any& meta) const;

  // States and their versions.

  // Whether `state` needs MigrateState, and the version it records (its meta "schema_version"
  // read as a decimal: 0 when missing, not a string or not a number). MigrateState must handle
  // the versions below SchemaVersion, or below the first upgrader's when there are upgraders.
  std::pair<bool, int> checkSchemaVersion(const vantor::InstanceState& state) const;
  // `state` brought to the current schema version: MigrateState when it needs it (a failure
  // returns `state` unchanged beside the error), then the StateUpgraders from the version it
  // reached, over the state's JSON form (a failure returns no state). The result carries no
  // meta map.
  StateResult upgradeState(const vantor::InstanceState& state, const std::any& meta) const;
  // Records SchemaVersion in a non-null `state`'s meta when it is above 0.
  std::unique_ptr<vantor::InstanceState> recordCurrentSchemaVersion(
      std::unique_ptr<vantor::InstanceState> state) const;
  // The state holding `value` (an object of this resource's CoreConfigSchema type; null gives an
  // empty state), rebuilt through a ResourceData so that set elements carry this framework's
  // hash codes. It has no meta map; callers attach one.
  vantor::InstanceState ShimInstanceStateFromValue(const values::DataValue& value) const;

  // Declaration.

  // A ResourceData over `state` (borrowed: it must outlive the result) with this resource's
  // timeouts and the schema version as its meta.
  std::unique_ptr<ResourceData> Data(const vantor::InstanceState* state) const;
  // The schema map's Block plus what the framework adds: an optional computed string "id" (with
  // IDDescription) when the schema has none, and, when the resource declares timeouts and has
  // nothing named "timeouts", a single "timeouts" block with one optional string per declared
  // timeout.
  configs::configschema::Block CoreConfigSchema() const;
  // The consistency of the declaration, for a resource type (`writable`) or a data source; `top`
  // resolves ConflictsWith paths of nested blocks. Nil, or the first broken rule.
  base::Status InternalValidate(const SchemaMap* top, bool writable) const;
};

// "&schema.Resource{Schema:map[string]*schema.Schema{...}, SchemaVersion:0, ...}".
void GoFormat(std::string& out, const Resource& r, const base::FormatSpec& spec);
std::string GoTypeName(const Resource&);

}  // namespace helper::schema
