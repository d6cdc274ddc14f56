/*
 * Turns the schemas of a GetSchema answer into configuration blocks, the provider's first, then
 * those of resource types and data sources, stopping at the first that cannot be read, and looks
 * blocks up by type name.
 */
#include "devhost/provider_schemas.h"

#include "base/format.h"
#include "plugin/convert/schema.h"

namespace devhost {
namespace {

using TypeSchemas = std::map<std::string, TypeSchema, std::less<>>;

// The pointer reaches into the map, so it is good only while that map and its entry live; a caller
// that needs the block longer copies it.
const configs::configschema::Block* find(const TypeSchemas& schemas, std::string_view name) {
  const auto found = schemas.find(name);
  return found == schemas.end() ? nullptr : &found->second.block;
}

base::Result<configs::configschema::Block> blockFromProto(std::string_view what,
                                                          const vnplugin5::Schema& schema) {
  auto block = plugin::convert::ProtoToConfigSchema(schema.block());
  if (!block) return base::Failf("schema of %s: %s", what, block.error());
  return block;
}

base::Status readTypes(std::string_view kind,
                       const google::protobuf::Map<std::string, vnplugin5::Schema>& from,
                       TypeSchemas& into) {
  for (const auto& [name, schema] : from) {
    // The formatted name becomes the `what` of the error, as in: schema of resource type
    // "dyn_record".
    ASSIGN_OR_RETURN(configs::configschema::Block block,
                     blockFromProto(base::Sprintf("%s %q", kind, name), schema));
    // A protobuf map has no defined iteration order; the ordered map gives later readers the types
    // sorted by name.
    into.emplace(name, TypeSchema{schema.version(), std::move(block)});
  }
  return base::Ok();
}

}  // namespace

const configs::configschema::Block* ProviderSchemas::Resource(std::string_view type_name) const {
  return find(resources, type_name);
}

const configs::configschema::Block* ProviderSchemas::DataSource(std::string_view type_name) const {
  return find(data_sources, type_name);
}

base::Result<ProviderSchemas> SchemasFromProto(const vnplugin5::GetProviderSchema::Response& r) {
  ProviderSchemas schemas;
  ASSIGN_OR_RETURN(schemas.provider, blockFromProto("the provider", r.provider()));
  RETURN_IF_ERROR(readTypes("resource type", r.resource_schemas(), schemas.resources));
  RETURN_IF_ERROR(readTypes("data source", r.data_source_schemas(), schemas.data_sources));
  return schemas;
}

}  // namespace devhost
