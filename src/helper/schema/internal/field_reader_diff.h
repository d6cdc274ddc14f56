// Reading typed values as a diff (vantor::InstanceDiff) leaves them over another reader.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "helper/schema/internal/field_reader.h"
#include "vantor/instance_diff.h"

namespace helper::schema::internal {

// The result of one read, error included, kept for the reader's life.
struct cachedFieldReadResult {
  FieldReadResult val;
  std::optional<base::Error> err;
};

// Reads the values that `diff` gives over those of `source`. Every result (errors and invalid
// addresses included) is cached per address, because list, set and object reads go over the
// same sub-addresses many times; so the diff and the source must not change while the reader is
// in use. Not thread-safe: one call at a time. `diff` and `schema` must outlive the reader.
class DiffFieldReader final : public FieldReader {
 public:
  DiffFieldReader(const vantor::InstanceDiff& diff, std::shared_ptr<FieldReader> source,
                  const SchemaMap& schema)
      : diff_(&diff), source_(std::move(source)), schema_(&schema) {}

  // The source is read with the same address, so it must read under the same schema map for
  // the address to be resolved once.
  base::Result<FieldReadResult> ReadField(const FieldAddress& address) override;
  // The cached result is taken into `result` without a copy in between.
  base::Status MergeField(const FieldAddress& address, FieldReadResult& result) override;

 private:
  // The cached result of `address`, else readUncached's, which is then cached; it stays in the
  // cache for the reader's life.
  base::Result<const FieldReadResult*> cached(const FieldAddress& address);
  base::Result<FieldReadResult> readUncached(const FieldAddress& field);
  base::Result<FieldReadResult> readPrimitive(const FieldAddress& field, const Schema& schema);
  base::Result<FieldReadResult> readMap(const Address& address, const Schema& schema);
  base::Result<FieldReadResult> readSet(const Address& address, const Schema& schema);

  const vantor::InstanceDiff* diff_;
  std::shared_ptr<FieldReader> source_;
  const SchemaMap* schema_;
  std::map<std::string, cachedFieldReadResult, std::less<>> cache_;
};

}  // namespace helper::schema::internal
