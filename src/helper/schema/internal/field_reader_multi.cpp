/*
 * Reads one address through several readers in order, so that a later level overrides an earlier
 * one. The free functions take levels by position, the class looks its readers up by name, and
 * both pass through the same two helpers, which put the level's name into any error. A merge keeps
 * a single result that each level in turn may replace, while an exact read asks one level and
 * ignores the rest.
 */
#include "helper/schema/internal/field_reader_multi.h"

#include "base/format.h"

namespace helper::schema::internal {
namespace {

base::Result<FieldReadResult> readLevel(const FieldReaderLevel& level,
                                        const FieldAddress& address) {
  auto out = level.Reader->ReadField(address);
  if (!out) return base::Failf("Error reading level %s: %s", level.Name, out.error());
  return out;
}

// Takes the read of `level` into `result` where the value exists there.
base::Status mergeLevel(FieldReadResult& result, const FieldReaderLevel& level,
                        const FieldAddress& address) {
  if (auto merged = level.Reader->MergeField(address, result); !merged) {
    return base::Failf("Error reading level %s: %s", level.Name, merged.error());
  }
  return base::Ok();
}

}  // namespace

base::Result<FieldReadResult> readFieldMerged(std::span<const FieldReaderLevel> levels,
                                              const FieldAddress& address) {
  // Built where it is returned, so that the result is neither copied nor moved on the way out.
  base::Result<FieldReadResult> out(std::in_place);
  for (const FieldReaderLevel& level : levels) {
    if (level.Reader == nullptr) continue;
    // A level that lacks the value leaves `out` as the lower ones made it. With levels a, b and c
    // and the value in a and b, b's reading is returned.
    if (base::Status merged = mergeLevel(*out, level, address); !merged) {
      // The error takes the place of whatever was merged so far, so no partial result gets out.
      out = base::Fail(std::move(merged).error());
      break;
    }
  }
  return out;
}

base::Result<FieldReadResult> readFieldExact(const FieldReaderLevel& level,
                                             const FieldAddress& address) {
  if (level.Reader == nullptr) return base::Failf("Unknown reader level: %s", level.Name);
  return readLevel(level, address);
}

base::Result<FieldReadResult> MultiLevelFieldReader::ReadField(const FieldAddress& address) {
  if (Levels.empty()) return FieldReadResult{};
  return ReadFieldMerge(address, Levels.back());
}

base::Result<FieldReadResult> MultiLevelFieldReader::ReadFieldMerge(const FieldAddress& address,
                                                                    std::string_view level) {
  // Built where it is returned, as in readFieldMerged.
  base::Result<FieldReadResult> out(std::in_place);
  for (const std::string& l : Levels) {
    if (auto it = Readers.find(l); it != Readers.end() && it->second != nullptr) {
      if (base::Status merged = mergeLevel(*out, {l, it->second.get()}, address); !merged) {
        out = base::Fail(std::move(merged).error());
        break;
      }
    }
    // Tested outside the reader check, so the merge ends at `level` even when that level has no
    // reader. A name that is not in Levels never matches, and all the levels are then merged.
    if (l == level) break;
  }
  return out;
}

base::Result<FieldReadResult> MultiLevelFieldReader::ReadFieldExact(const FieldAddress& address,
                                                                    std::string_view level) {
  auto it = Readers.find(level);
  // A name that is not registered and one registered with a null reader both arrive as null, and
  // fail with the same message.
  return readFieldExact({level, it != Readers.end() ? it->second.get() : nullptr}, address);
}

}  // namespace helper::schema::internal
