// States written by older versions of a resource: the version a state records, its upgrade to
// the current layout, and states rebuilt from values.

#include <algorithm>
#include <string>

#include "base/parse_int.h"
#include "helper/schema/resource.h"
#include "helper/schema/resource_data.h"
#include "shims/flatmap.h"

namespace helper::schema {

using vantor::InstanceState;

namespace {

// True when every attribute of `schema` is a string at the top: nothing there has set codes to
// renumber or text to make canonical, so a ResourceData would rebuild the flattened value as it
// is, less the keys the schema does not declare.
bool onlyStrings(const SchemaMap& schema) {
  return !schema.contains(kDynamicAttributesKey) &&
         std::ranges::all_of(schema,
                             [](const auto& entry) { return entry.second.Type == TypeString; });
}

// The state that a ResourceData over `attributes` rebuilds, for a schema of onlyStrings: the
// declared keys and "id", or no state without an identifier.
InstanceState stringState(const SchemaMap& schema, std::optional<vantor::Flatmap> attributes) {
  InstanceState state;
  if (!attributes) return state;
  auto id = attributes->find("id");
  if (id == attributes->end() || id->second.empty()) return state;
  state.ID = id->second;
  std::erase_if(*attributes, [&](const auto& entry) {
    return entry.first != "id" && !schema.contains(entry.first);
  });
  state.Attributes = std::move(attributes);
  return state;
}

}  // namespace

std::pair<bool, int> Resource::checkSchemaVersion(const InstanceState& state) const {
  int stored = 0;
  if (state.Meta) {
    auto it = state.Meta->find(vantor::kSchemaVersionKey);
    // Anything but a decimal text was not written by the framework; it counts as version 0.
    if (it != state.Meta->end() && it->second.IsString()) {
      if (auto parsed = base::ParseInteger(it->second.string_value(), 10, 32)) {
        stored = static_cast<int>(*parsed);
      }
    }
  }
  // Versions that an upgrader handles are not MigrateState's to know.
  const int newest = StateUpgraders.empty() ? SchemaVersion : StateUpgraders.front().Version;
  return {stored < newest, stored};
}

StateResult Resource::upgradeState(const InstanceState& state, const std::any& meta) const {
  auto [needsMigration, version] = checkSchemaVersion(state);
  const bool migrate = needsMigration && MigrateState != nullptr;
  auto current = std::make_unique<InstanceState>(state);
  if (migrate) {
    base::Result<InstanceState> migrated = MigrateState(version, state, meta);
    if (!migrated) return {std::move(current), base::Fail(std::move(migrated).error())};
    *current = std::move(*migrated);
  }
  if (StateUpgraders.empty()) return {std::move(current), base::Ok()};

  // MigrateState brought the state to where the upgraders begin.
  if (migrate) version = StateUpgraders.front().Version;

  const configs::configschema::Block block = CoreConfigSchema();
  values::DataType type = block.ImpliedType();
  for (const StateUpgrader& u : StateUpgraders) {
    if (u.Version == version) type = u.Type;
  }

  // Upgraders work on the structured (JSON) form of the state.
  base::Result<values::DataValue> value = current->AttrsAsObjectValue(type);
  if (!value) return {nullptr, base::Fail(std::move(value).error())};
  base::Result<shims::JSONMap> json = shims::StateValueToJSONMap(*value, type);
  if (!json) return {nullptr, base::Fail(std::move(json).error())};

  for (const StateUpgrader& u : StateUpgraders) {
    if (u.Version != version) continue;
    const StateUpgradeFunc& upgrade = u.Upgrade;
    if (!upgrade) {
      base::ThrowProgrammingError(
          base::Sprintf("StateUpgrader %d missing StateUpgradeFunc", u.Version));
    }
    json = upgrade(std::move(*json), meta);
    if (!json) return {nullptr, base::Fail(std::move(json).error())};
    ++version;
  }

  base::Result<values::DataValue> upgraded = shims::JSONMapToStateValue(*json, block);
  if (!upgraded) return {nullptr, base::Fail(std::move(upgraded).error())};
  return {std::make_unique<InstanceState>(ShimInstanceStateFromValue(*upgraded)), base::Ok()};
}

InstanceState Resource::ShimInstanceStateFromValue(const values::DataValue& value) const {
  // A generic flattening numbers set elements 0, 1, ...; the ResourceData rewrites the state
  // with the hash codes that this framework's readers look for.
  std::optional<vantor::Flatmap> attributes = shims::FlatmapValueFromDataValue(value);
  if (onlyStrings(Schema)) return stringState(Schema, std::move(attributes));
  InstanceState shimmed;
  if (attributes) {
    if (auto it = attributes->find("id"); it != attributes->end()) shimmed.ID = it->second;
    shimmed.Attributes = std::move(attributes);
  }
  std::unique_ptr<InstanceState> rebuilt = schema::Data(Schema, &shimmed, nullptr)->State();
  return rebuilt != nullptr ? std::move(*rebuilt) : InstanceState();
}

}  // namespace helper::schema
