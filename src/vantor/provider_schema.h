// What a provider offers, as the host lists and fetches it: its resource types and data sources
// by name, and the configuration blocks of those it asks for. Plain values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "configs/configschema/block.h"

namespace vantor {

struct ResourceType {
  std::string Name;
  // The type can be imported.
  bool Importable = false;
  bool SchemaAvailable = false;
};

struct DataSource {
  std::string Name;
  bool SchemaAvailable = false;
};

// The names whose schemas to fetch.
struct ProviderSchemaRequest {
  std::vector<std::string> ResourceTypes;
  std::vector<std::string> DataSources;
};

struct ProviderSchema {
  configs::configschema::Block Provider;
  std::map<std::string, configs::configschema::Block, std::less<>> ResourceTypes;
  std::map<std::string, configs::configschema::Block, std::less<>> DataSources;
  // Not filled by the framework; the protocol adapter reads versions from the resources.
  std::map<std::string, uint64_t, std::less<>> ResourceTypeSchemaVersions;
};

}  // namespace vantor
