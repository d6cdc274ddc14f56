/*
 * Answers a read by asking several readers in level order and keeping the last result that exists.
 * Both override methods hand over to ReadFieldMerge with the last level, while ReadFieldExact asks
 * a single reader and skips the layering. A schema list, when given, is passed down to each reader
 * asked.
 */
#include "helper/schema/field_reader_multi.h"

#include "base/format.h"

namespace helper::schema {
namespace {

base::Result<FieldReadResult> readLevel(FieldReader& reader, const Address& address,
                                        const SchemaList* schemas) {
  return schemas != nullptr ? reader.ReadResolved(address, *schemas) : reader.ReadField(address);
}

}  // namespace

base::Result<FieldReadResult> MultiLevelFieldReader::ReadField(const Address& address) {
  // Levels.back() is undefined on an empty vector, so this check has to come first.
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
      auto out = readLevel(*it->second, address, schemas);
      if (!out) return base::Failf("Error reading level %s: %s", l, out.error());
      // A higher level replaces the whole result; nothing is combined. With levels a, b, c and
      // level b, a value found only in a is returned and c is not read.
      if (out->Exists) result = std::move(*out);
    }
    // Outside the reader check, so the walk stops at the requested level even when it has no
    // reader.
    if (l == level) break;
  }
  return result;
}

base::Result<FieldReadResult> MultiLevelFieldReader::ReadFieldExact(const Address& address,
                                                                    std::string_view level,
                                                                    const SchemaList* schemas) {
  auto it = Readers.find(level);
  // Unlike the merge, a missing or null reader is an error here.
  if (it == Readers.end() || it->second == nullptr) {
    return base::Failf("Unknown reader level: %s", level);
  }
  auto out = readLevel(*it->second, address, schemas);
  if (!out) return base::Failf("Error reading level %s: %s", level, out.error());
  return out;
}

}  // namespace helper::schema
