// Writing typed values into a flat map (vantor/flatmap.h), the reverse of MapFieldReader.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "helper/schema/internal/field_reader.h"
#include "vantor/flatmap.h"
#include "vantor/value.h"

namespace helper::schema::internal {

// Flattens values written at addresses of a schema map into one flat map. Collections are
// written whole: a write replaces every key under the collection's address, so the result of a
// later write never mixes with an earlier one. Writes and `unsafeWriteField` lock the result;
// `Map` hands out the result itself, to be read while no write runs. `schema` must outlive the
// writer. A failed write returns "Invalid address to set: %#v", "%s: can only set full list"
// (map, set), "%s: must be a map" or a conversion error "%s: ..." for the dotted key.
class MapFieldWriter {
 public:
  explicit MapFieldWriter(const SchemaMap& schema) : schema_(&schema) {}

  base::Status WriteField(const Address& address, const vantor::Value& value);
  // The same write, given the address's `schemas` = addrToSchema(address, the writer's schema
  // map), so that a caller that read the address first resolves it once.
  base::Status WriteResolved(const Address& address, const SchemaList& schemas,
                             const vantor::Value& value);
  // Stores `value` under `key` with no schema check.
  void unsafeWriteField(const std::string& key, std::string value);
  // The flat map written so far: the map itself, read while no write runs, which is why the
  // analysis is off for it.
  const vantor::Flatmap& Map() const NO_THREAD_SAFETY_ANALYSIS;
  // Hands the flat map written so far over to the caller, leaving the writer empty.
  vantor::Flatmap TakeMap();

 private:
  base::Status set(const Address& address, const vantor::Value& value) REQUIRES(lock_);
  // `set` for the addressed value's `schema`.
  base::Status setAs(const Address& address, const vantor::Value& value, const Schema& schema)
      REQUIRES(lock_);
  base::Status setPrimitive(const Address& address, const vantor::Value& value,
                            const Schema& schema) REQUIRES(lock_);
  base::Status setList(const Address& address, const vantor::Value& value, const Schema& schema)
      REQUIRES(lock_);
  base::Status setMap(const Address& address, const vantor::Value& value, const Schema& schema)
      REQUIRES(lock_);
  base::Status setSet(const Address& address, const vantor::Value& value, const Schema& schema)
      REQUIRES(lock_);
  base::Status setObject(const Address& address, const vantor::Value& value, const Schema& schema)
      REQUIRES(lock_);
  // Removes every key under `address` + ".".
  void clearTree(const Address& address) REQUIRES(lock_);

  const SchemaMap* schema_;
  mutable base::Mutex lock_;
  vantor::Flatmap result_ GUARDED_BY(lock_);
};

}  // namespace helper::schema::internal
