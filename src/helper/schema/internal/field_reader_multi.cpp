#include "helper/schema/internal/field_reader_multi.h"

#include "base/format.h"

namespace helper::schema::internal {
namespace {

base::Result<FieldReadResult> readLevel(const FieldReaderLevel& level, const Address& address,
                                        const SchemaList* schemas) {
  auto out = schemas != nullptr ? level.Reader->ReadResolved(address, *schemas)
                                : level.Reader->ReadField(address);
  if (!out) return base::Failf("Error reading level %s: %s", level.Name, out.error());
  return out;
}

// Takes the read of `level` into `result` where the value exists there.
base::Status mergeLevel(FieldReadResult& result, const FieldReaderLevel& level,
                        const Address& address, const SchemaList* schemas) {
  if (schemas == nullptr) {
    ASSIGN_OR_RETURN(FieldReadResult out, readLevel(level, address, schemas));
    if (out.Exists) result = std::move(out);
    return base::Ok();
  }
  if (auto merged = level.Reader->MergeResolved(address, *schemas, result); !merged) {
    return base::Failf("Error reading level %s: %s", level.Name, merged.error());
  }
  return base::Ok();
}

}  // namespace

base::Result<FieldReadResult> readFieldMerged(std::span<const FieldReaderLevel> levels,
                                              const Address& address, const SchemaList* schemas) {
  FieldReadResult result;
  for (const FieldReaderLevel& level : levels) {
    if (level.Reader != nullptr) RETURN_IF_ERROR(mergeLevel(result, level, address, schemas));
  }
  return result;
}

base::Result<FieldReadResult> readFieldExact(const FieldReaderLevel& level, const Address& address,
                                             const SchemaList* schemas) {
  if (level.Reader == nullptr) return base::Failf("Unknown reader level: %s", level.Name);
  return readLevel(level, address, schemas);
}

base::Result<FieldReadResult> MultiLevelFieldReader::ReadField(const Address& address) {
  if (Levels.empty()) return FieldReadResult{};
  return ReadFieldMerge(address, Levels.back());
}

base::Result<FieldReadResult> MultiLevelFieldReader::ReadResolved(const Address& address,
                                                                  const SchemaList& schemas) {
  if (Levels.empty()) return FieldReadResult{};
  return ReadFieldMerge(address, Levels.back(), &schemas);
}

base::Result<FieldReadResult> MultiLevelFieldReader::ReadFieldMerge(const Address& address,
                                                                    std::string_view level,
                                                                    const SchemaList* schemas) {
  FieldReadResult result;
  for (const std::string& l : Levels) {
    if (auto it = Readers.find(l); it != Readers.end() && it->second != nullptr) {
      RETURN_IF_ERROR(mergeLevel(result, {l, it->second.get()}, address, schemas));
    }
    if (l == level) break;
  }
  return result;
}

base::Result<FieldReadResult> MultiLevelFieldReader::ReadFieldExact(const Address& address,
                                                                    std::string_view level,
                                                                    const SchemaList* schemas) {
  auto it = Readers.find(level);
  return readFieldExact({level, it != Readers.end() ? it->second.get() : nullptr}, address,
                        schemas);
}

}  // namespace helper::schema::internal
