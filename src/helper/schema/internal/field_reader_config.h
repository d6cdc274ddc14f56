// Reading typed values from a configuration (vantor::ResourceConfig).
#pragma once

#include <map>
#include <string>

#include "helper/schema/internal/field_reader.h"
#include "vantor/resource_config.h"

namespace helper::schema::internal {

// Reads a configuration under a schema map. Sets are written as lists in a configuration, so
// the reader translates element codes in addresses to list positions, remembering each set's
// code -> position map after its first read. Not thread-safe (the maps fill lazily): one call at
// a time. `config` and `schema` must outlive the reader.
class ConfigFieldReader final : public FieldReader {
 public:
  ConfigFieldReader(const vantor::ResourceConfig& config, const SchemaMap& schema)
      : config_(&config), schema_(&schema) {}

  base::Result<FieldReadResult> ReadField(const Address& address) override;
  base::Result<FieldReadResult> ReadResolved(const Address& address,
                                             const SchemaList& schemas) override;

  const vantor::ResourceConfig& Config() const { return *config_; }

 private:
  friend class nestedConfigFieldReader;

  base::Result<FieldReadResult> readField(const Address& address, const SchemaList& schemas,
                                          bool nested);
  base::Result<FieldReadResult> readPrimitive(std::string_view k, const Schema& schema);
  base::Result<FieldReadResult> readSet(const Address& address, const Schema& schema);
  base::Result<FieldReadResult> readMap(const std::string& k, const Schema& schema);
  bool hasComputedSubKeys(const std::string& key, const Schema& schema) const;

  const vantor::ResourceConfig* config_;
  const SchemaMap* schema_;
  // A set's dotted address -> element code -> list position.
  std::map<std::string, std::map<std::string, int64_t, std::less<>>, std::less<>> indexMaps_;
};

// The same reader for the reads a list, set or object makes of its own elements, whose
// addresses are positions already.
class nestedConfigFieldReader final : public FieldReader {
 public:
  explicit nestedConfigFieldReader(ConfigFieldReader* reader) : Reader(reader) {}
  base::Result<FieldReadResult> ReadField(const Address& address) override {
    return Reader->readField(address, addrToSchema(address, *Reader->schema_), true);
  }

  ConfigFieldReader* Reader;
};

}  // namespace helper::schema::internal
