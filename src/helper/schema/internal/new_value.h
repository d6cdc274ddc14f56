// The values a custom diff function sets (SetNew, SetNewComputed): a writer that also records
// which keys were marked not yet known, and the reader that layers them over the others.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "helper/schema/internal/field_reader_map.h"
#include "helper/schema/internal/field_writer_map.h"

namespace helper::schema::internal {

// True when `child` is `parent` or lies under it, comparing whole dotted segments ("a.b" is
// under "a", "ab" is not).
bool childAddrOf(std::string_view child, std::string_view parent);

// A MapFieldWriter that records the addresses written as computed. Thread-safe.
class newValueWriter {
 public:
  explicit newValueWriter(const SchemaMap& schema) : writer_(schema) {}

  // Writes `value` at `address`; with `computed` the value must be null ("Non-nil value with
  // computed set") and the address is recorded.
  base::Status WriteField(const Address& address, const vantor::Value& value, bool computed);
  // A copy of the recorded dotted keys.
  std::map<std::string, bool, std::less<>> ComputedKeysMap() const;
  // True when a recorded key is `key` or one of its ancestors.
  bool isComputedUnder(std::string_view key) const;
  const vantor::Flatmap& Map() const { return writer_.Map(); }

 private:
  MapFieldWriter writer_;
  mutable base::Mutex lock_;
  std::map<std::string, bool, std::less<>> computedKeys_ GUARDED_BY(lock_);
};

// Reads a newValueWriter's values; a value at or under a computed key reads as computed, and a
// count there does not exist, so that a lower level supplies the old count. `writer` and
// `schema` must outlive the reader.
class newValueReader final : public FieldReader {
 public:
  newValueReader(const newValueWriter& writer, const SchemaMap& schema)
      : reader_(BasicMapReader::View(&writer.Map()), schema), writer_(&writer) {}

  base::Result<FieldReadResult> ReadField(const FieldAddress& address) override;

 private:
  // Marks `v`, read at `address`, as computed where the writer recorded it so.
  FieldReadResult markComputed(const Address& address, FieldReadResult v) const;

  MapFieldReader reader_;
  const newValueWriter* writer_;
};

}  // namespace helper::schema::internal
