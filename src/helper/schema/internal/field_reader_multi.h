// Reading through several readers layered in order.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "helper/schema/internal/field_reader.h"

namespace helper::schema::internal {

// One level of a layered read whose levels are fixed by position: its name, for messages, and
// its reader (null when the level has none).
struct FieldReaderLevel {
  std::string_view Name;
  FieldReader* Reader = nullptr;
};

// What MultiLevelFieldReader::ReadFieldMerge gives for `levels` in order, lowest first, up to
// the last: levels addressed by position need no look-up by name.
base::Result<FieldReadResult> readFieldMerged(std::span<const FieldReaderLevel> levels,
                                              const FieldAddress& address);
// What MultiLevelFieldReader::ReadFieldExact gives for `level`.
base::Result<FieldReadResult> readFieldExact(const FieldReaderLevel& level,
                                             const FieldAddress& address);

// Readers by level name, and the order of the levels, lowest first. A level without a reader is
// skipped. Used by one call at a time, as its readers are.
class MultiLevelFieldReader final : public FieldReader {
 public:
  // = ReadFieldMerge(address, the last level). Every level is handed the same address, so
  // levels that read under one schema map resolve it once.
  base::Result<FieldReadResult> ReadField(const FieldAddress& address) override;
  // The result of the highest level up to and including `level` where the value exists (an
  // empty result when it exists nowhere). Fails with "Error reading level %s: %s".
  base::Result<FieldReadResult> ReadFieldMerge(const FieldAddress& address, std::string_view level);
  // The result of `level` alone. Fails with "Unknown reader level: %s" or "Error reading level
  // %s: %s".
  base::Result<FieldReadResult> ReadFieldExact(const FieldAddress& address, std::string_view level);

  std::map<std::string, std::shared_ptr<FieldReader>, std::less<>> Readers;
  std::vector<std::string> Levels;
};

}  // namespace helper::schema::internal
