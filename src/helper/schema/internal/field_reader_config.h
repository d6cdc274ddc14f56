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

  base::Result<FieldReadResult> ReadField(const FieldAddress& address) override;
  // What ReadField gives for a primitive `schema` at the top-level key `k` (no set to translate,
  // no promoted list), for a caller that has both at hand: no address to resolve.
  base::Result<FieldReadResult> ReadPrimitive(std::string_view k, const Schema& schema);

  const vantor::ResourceConfig& Config() const { return *config_; }

 private:
  friend class nestedConfigFieldReader;

  // A nested read is one of a list's, set's or object's own elements, whose addresses hold
  // list positions already; any other read translates set codes first.
  base::Result<FieldReadResult> readField(const FieldAddress& address, bool nested);
  // Replaces the element code after each set step of `address`, from step `from` on, by the
  // element's list position, reading the set first where its index map is not yet made. False
  // when a code is not in its set.
  base::Result<bool> codesToPositions(Address& address, size_t from, const SchemaList& schemas);
  // The read of `address`, whose set elements are addressed by position, with its `schemas`.
  base::Result<FieldReadResult> readAt(const Address& address, const SchemaList& schemas);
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
  base::Result<FieldReadResult> ReadField(const FieldAddress& address) override {
    return Reader->readField(address, true);
  }

  ConfigFieldReader* Reader;
};

}  // namespace helper::schema::internal
