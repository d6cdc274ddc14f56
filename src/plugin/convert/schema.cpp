/*
 * Converts configuration schemas to protocol schema blocks and back. Both directions recurse
 * through nested block types, carrying attribute types as JSON text and nesting modes through a
 * pair of mirrored switches. They treat a bad type differently: going out it raises a programming
 * error, coming in it is returned as a failure that the enclosing levels add their names to.
 */
#include "plugin/convert/schema.h"

#include <string>
#include <utility>

#include "base/format.h"
#include "values/type_json.h"

namespace plugin::convert {

namespace configschema = configs::configschema;
using ProtoNesting = vnplugin5::Schema::NestedBlock::NestingMode;

ProtoNesting NestingModeToProto(configschema::NestingMode mode) {
  switch (mode) {
    case configschema::NestingSingle:
      return vnplugin5::Schema::NestedBlock::SINGLE;
    case configschema::NestingGroup:
      return vnplugin5::Schema::NestedBlock::GROUP;
    case configschema::NestingList:
      return vnplugin5::Schema::NestedBlock::LIST;
    case configschema::NestingSet:
      return vnplugin5::Schema::NestedBlock::SET;
    case configschema::NestingMap:
      return vnplugin5::Schema::NestedBlock::MAP;
    default:
      return vnplugin5::Schema::NestedBlock::INVALID;
  }
}

configschema::NestingMode ProtoToNestingMode(ProtoNesting mode) {
  switch (mode) {
    case vnplugin5::Schema::NestedBlock::SINGLE:
      return configschema::NestingSingle;
    case vnplugin5::Schema::NestedBlock::GROUP:
      return configschema::NestingGroup;
    case vnplugin5::Schema::NestedBlock::LIST:
      return configschema::NestingList;
    case vnplugin5::Schema::NestedBlock::SET:
      return configschema::NestingSet;
    case vnplugin5::Schema::NestedBlock::MAP:
      return configschema::NestingMap;
    // An unrecognised mode is not an error: the conversion of the surrounding schema goes on and
    // the block carries the invalid mode.
    default:
      return configschema::nestingModeInvalid;
  }
}

vnplugin5::Schema::Block ConfigSchemaToProto(const configschema::Block& block) {
  vnplugin5::Schema::Block result;
  // The output order is simply the iteration order of the block's maps, so the order promised to
  // callers depends on those maps being sorted by name.
  for (const auto& [name, attribute] : block.Attributes()) {
    base::Result<std::string> type_json = values::TypeToJSON(attribute.Type);
    if (!type_json) {
      // This call has to leave by exception, because type_json is dereferenced below without
      // another check.
      base::ThrowProgrammingError(base::Sprintf("attribute %q has a type with no type JSON: %s",
                                                name, type_json.error().message()));
    }
    vnplugin5::Schema::Attribute* proto = result.add_attributes();
    proto->set_name(name);
    proto->set_type(*std::move(type_json));
    proto->set_description(attribute.Description);
    proto->set_required(attribute.Required);
    proto->set_optional(attribute.Optional);
    proto->set_computed(attribute.Computed);
    proto->set_sensitive(attribute.Sensitive);
  }
  // Each nested block is converted in full by recursion, so the depth of the calls follows the
  // depth of the schema. The item limits are copied as they are, without checking them against the
  // nesting mode.
  for (const auto& [name, nested] : block.BlockTypes()) {
    vnplugin5::Schema::NestedBlock* proto = result.add_block_types();
    proto->set_type_name(name);
    *proto->mutable_block() = ConfigSchemaToProto(nested.block());
    proto->set_nesting(NestingModeToProto(nested.Nesting));
    proto->set_min_items(nested.MinItems);
    proto->set_max_items(nested.MaxItems);
  }
  return result;
}

base::Result<configschema::Block> ProtoToConfigSchema(const vnplugin5::Schema::Block& block) {
  configschema::Block::AttributeMap attributes;
  for (const vnplugin5::Schema::Attribute& proto : block.attributes()) {
    base::Result<values::DataType> type = values::TypeFromJSON(proto.type());
    if (!type) {
      // The first unreadable type ends the whole conversion, and no partial block is returned.
      return base::Failf("invalid type for attribute %q: %s", proto.name(), type.error().message());
    }
    // Replacement happens only after the type has been read, so an earlier duplicate with a bad
    // type still fails the conversion even if a later entry of that name is good.
    attributes.insert_or_assign(proto.name(), configschema::Attribute{
                                                  .Type = *std::move(type),
                                                  .Description = proto.description(),
                                                  .Required = proto.required(),
                                                  .Optional = proto.optional(),
                                                  .Computed = proto.computed(),
                                                  .Sensitive = proto.sensitive(),
                                              });
  }
  configschema::Block::BlockTypeMap block_types;
  for (const vnplugin5::Schema::NestedBlock& proto : block.block_types()) {
    base::Result<configschema::Block> nested = ProtoToConfigSchema(proto.block());
    if (!nested) {
      // Each level puts its own name in front, so the message reads from the outside in: a bad
      // type on "size" in "disk" inside "vm" gives block type "vm": block type "disk": invalid
      // type for attribute "size", then the cause.
      return base::Failf("block type %q: %s", proto.type_name(), nested.error().message());
    }
    block_types.insert_or_assign(
        proto.type_name(),
        configschema::NestedBlock(*std::move(nested), ProtoToNestingMode(proto.nesting()),
                                  proto.min_items(), proto.max_items()));
  }
  return configschema::Block(std::move(attributes), std::move(block_types));
}

}  // namespace plugin::convert
