// Reading through several readers layered in order.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "helper/schema/field_reader.h"

namespace helper::schema {

// Readers by level name, and the order of the levels, lowest first. A level without a reader is
// skipped. Used by one call at a time, as its readers are.
class MultiLevelFieldReader final : public FieldReader {
 public:
  // = ReadFieldMerge(address, the last level).
  base::Result<FieldReadResult> ReadField(const Address& address) override;
  // The same, handing `schemas` to every level, so all levels must read under one schema map.
  base::Result<FieldReadResult> ReadResolved(const Address& address,
                                             const SchemaList& schemas) override;
  // The result of the highest level up to and including `level` where the value exists (an
  // empty result when it exists nowhere). Fails with "Error reading level %s: %s". With
  // `schemas`, the levels read as ReadResolved does.
  base::Result<FieldReadResult> ReadFieldMerge(const Address& address, std::string_view level,
                                               const SchemaList* schemas = nullptr);
  // The result of `level` alone. Fails with "Unknown reader level: %s" or "Error reading level
  // %s: %s".
  base::Result<FieldReadResult> ReadFieldExact(const Address& address, std::string_view level,
                                               const SchemaList* schemas = nullptr);

  std::map<std::string, std::shared_ptr<FieldReader>, std::less<>> Readers;
  std::vector<std::string> Levels;
};

}  // namespace helper::schema
