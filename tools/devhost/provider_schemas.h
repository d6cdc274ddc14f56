// The provider's schemas as the host learns them from GetSchema: the blocks against which every
// value of the later calls is encoded and decoded.
//
// A plain value: build it once, then read it from any number of threads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "configs/configschema/block.h"
#include "vnplugin5.pb.h"

namespace devhost {

struct TypeSchema {
  int64_t version = 0;
  configs::configschema::Block block;
};

struct ProviderSchemas {
  configs::configschema::Block provider;
  std::map<std::string, TypeSchema, std::less<>> resources;
  std::map<std::string, TypeSchema, std::less<>> data_sources;

  // The block of a resource type or data source, or null when the provider has none of that name.
  const configs::configschema::Block* Resource(std::string_view type_name) const;
  const configs::configschema::Block* DataSource(std::string_view type_name) const;
};

// The schemas of a GetSchema answer. Fails with "schema of <what>: <reason>" when a block cannot
// be read (an attribute type that is no type JSON, for one).
base::Result<ProviderSchemas> SchemasFromProto(const vnplugin5::GetProviderSchema::Response& r);

}  // namespace devhost
