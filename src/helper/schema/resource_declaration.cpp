// What a resource declares: the schema the host sees, and the rules the declaration must keep.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "helper/schema/resource.h"

namespace helper::schema {
namespace {

using configs::configschema::Attribute;
using configs::configschema::Block;
using configs::configschema::NestedBlock;

// Names with a meaning of their own in the host's configuration language.
constexpr std::array<std::string_view, 6> kReservedDataSourceFields = {
    "connection", "count", "depends_on", "lifecycle", "provider", "provisioner"};

bool isReservedDataSourceFieldName(std::string_view name) {
  return std::ranges::find(kReservedDataSourceFields, name) != kReservedDataSourceFields.end();
}

// The same, and "id", which may stay only on its way out of a schema.
bool isReservedResourceFieldName(std::string_view name, const Schema& s) {
  // For a resource, "id" is refused unless its schema is marked Deprecated or Removed. Data
  // sources are checked against the plain list, which lacks "id", so they may declare it.
  if (name == "id") return s.Deprecated.empty() && s.Removed.empty();
  return isReservedDataSourceFieldName(name);
}

// The checks of a resource type's functions against its attributes.
base::Status validateWritable(const Resource& r) {
  if (!r.Update) {
    std::vector<std::string> not_force_new;
    for (const auto& [name, s] : r.Schema) {
      if (!s.ForceNew && !s.Computed) not_force_new.push_back(name);
    }
    if (!not_force_new.empty()) {
      return base::Failf("No Update defined, must set ForceNew on: %#v", not_force_new);
    }
  } else {
    bool updatable = false;
    for (const auto& [name, s] : r.Schema) {
      if (!s.ForceNew && !(s.Computed && !s.Optional)) updatable = true;
    }
    if (!updatable) {
      return base::Fail(
          "All fields are ForceNew or Computed w/out Optional, Update is superfluous");
    }
  }
  if (!r.Read) return base::Fail("Read must be implemented");
  if (!r.Delete) return base::Fail("Delete must be implemented");
  for (const auto& [name, s] : r.Schema) {
    if (isReservedResourceFieldName(name, s))
      return base::Failf("%s is a reserved field name", name);
  }
  return base::Ok();
}

base::Status validateStateUpgraders(const Resource& r) {
  // -1 stands for no upgrader seen yet, so the list may begin at a later version than 0. After
  // that a jump is refused: 1 followed by 3 reports a gap between 1 and 3.
  int last = -1;
  for (const StateUpgrader& u : r.StateUpgraders) {
    if (last >= 0 && u.Version - last > 1) {
      return base::Failf("missing schema version between %d and %d", last, u.Version);
    }
    if (u.Version >= r.SchemaVersion) {
      return base::Failf("StateUpgrader version %d is >= current version %d", u.Version,
                         r.SchemaVersion);
    }
    if (!u.Type.IsObject()) {
      return base::Failf("StateUpgrader %d type is not an object type", u.Version);
    }
    if (!u.Upgrade) return base::Failf("StateUpgrader %d missing StateUpgradeFunc", u.Version);
    last = u.Version;
  }
  // The last upgrader must lead to the current layout. With SchemaVersion 3, a list ending at 2
  // passes and one ending at 1 fails. A resource without upgraders skips this check.
  if (last >= 0 && last != r.SchemaVersion - 1) {
    return base::Failf("missing StateUpgrader between %d and %d", last, r.SchemaVersion);
  }
  return base::Ok();
}

}  // namespace

Block Resource::CoreConfigSchema() const {
  const Block declared = schema::CoreConfigSchema(Schema);
  Block::AttributeMap attributes = declared.Attributes();
  Block::BlockTypeMap blocks = declared.BlockTypes();
  attributes.try_emplace("id", Attribute{.Type = values::DataType::String(),
                                         .Description = IDDescription,
                                         .Optional = true,
                                         .Computed = true});
  if (Timeouts && !attributes.contains(kTimeoutsConfigKey) &&
      !blocks.contains(kTimeoutsConfigKey)) {
    Block::AttributeMap timeouts;
    for (std::string_view key : kTimeoutKeys) {
      if (*Timeouts->Field(key)) {
        timeouts.emplace(key, Attribute{.Type = values::DataType::String(), .Optional = true});
      }
    }
    blocks.emplace(kTimeoutsConfigKey, NestedBlock(Block(std::move(timeouts), {}),
                                                   configs::configschema::NestingSingle));
  }
  return Block(std::move(attributes), std::move(blocks));
}

base::Status Resource::InternalValidate(const SchemaMap* top, bool writable) const {
  if (!writable) {
    if (Create || Update || Delete) {
      return base::Fail("must not implement Create, Update or Delete");
    }
    if (CustomizeDiff) return base::Fail("cannot implement CustomizeDiff");
  }
  // A top-level resource replaces whatever the caller passed as `top`; a nested one keeps the
  // caller's map, which the final schema check receives.
  if (isTopLevel()) {
    // Nested blocks resolve ConflictsWith within the resource itself.
    top = &Schema;
    if (writable) {
      RETURN_IF_ERROR(validateWritable(*this));
    }
  }
  RETURN_IF_ERROR(validateStateUpgraders(*this));
  // Writable resources had their names checked in validateWritable, where the rule for "id" is
  // stricter.
  if (isTopLevel() && !writable) {
    for (const auto& [name, s] : Schema) {
      if (isReservedDataSourceFieldName(name))
        return base::Failf("%s is a reserved field name", name);
    }
  }
  return schema::InternalValidate(Schema, top);
}

}  // namespace helper::schema
