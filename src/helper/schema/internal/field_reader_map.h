// Reading typed values from a flat map (vantor/flatmap.h): a state's attributes or a writer's
// result.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "helper/schema/internal/field_reader.h"
#include "vantor/flatmap.h"

namespace helper::schema::internal {

// A flat map as the readers see it. Implementations are read-only and thread-compatible.
class MapReader {
 public:
  using RangeFunc = std::function<bool(std::string_view key, std::string_view value)>;

  virtual ~MapReader() = default;
  // The value under `key`; the view lives as long as the map is not changed.
  virtual std::optional<std::string_view> Access(std::string_view key) const = 0;
  // Calls `fn` for each entry in key order until it returns false; true when it saw them all.
  virtual bool Range(const RangeFunc& fn) const = 0;
  // The same over the entries whose keys start with `prefix`. The default filters `Range`.
  virtual bool RangePrefix(std::string_view prefix, const RangeFunc& fn) const;
};

// A plain flat map.
class BasicMapReader final : public MapReader {
 public:
  // Reads a map of its own.
  explicit BasicMapReader(vantor::Flatmap map);
  // Reads `map`, which must outlive the reader (a writer's live result, say).
  explicit BasicMapReader(const vantor::Flatmap* map);
  // The same, shared.
  static std::shared_ptr<BasicMapReader> View(const vantor::Flatmap* map);

  std::optional<std::string_view> Access(std::string_view key) const override;
  bool Range(const RangeFunc& fn) const override;
  bool RangePrefix(std::string_view prefix, const RangeFunc& fn) const override;

 private:
  std::shared_ptr<const vantor::Flatmap> map_;
};

// Reads values from a flat map under a schema map. Holds no state of its own besides the two
// references, so one reader may serve several threads.
class MapFieldReader final : public FieldReader {
 public:
  // `schema` must outlive the reader.
  MapFieldReader(std::shared_ptr<const MapReader> map, const SchemaMap& schema)
      : map_(std::move(map)), schema_(&schema) {}

  base::Result<FieldReadResult> ReadField(const FieldAddress& address) override;
  // Primitives are read into `result` in place.
  base::Status MergeField(const FieldAddress& address, FieldReadResult& result) override;
  // What ReadField gives for a primitive `schema` at the flat key `key`, for a caller that has
  // both at hand: no address to resolve.
  base::Result<FieldReadResult> ReadPrimitive(std::string_view key, const Schema& schema);

  const MapReader& Map() const { return *map_; }
  const SchemaMap& schemaMap() const { return *schema_; }

 private:
  // ReadPrimitive's result, taken into `result` where the value exists.
  base::Status mergePrimitive(std::string_view key, const Schema& schema, FieldReadResult& result);
  base::Result<FieldReadResult> readMap(const std::string& k, const Schema& schema);
  base::Result<FieldReadResult> readSet(const Address& address, const Schema& schema);

  std::shared_ptr<const MapReader> map_;
  const SchemaMap* schema_;
};

}  // namespace helper::schema::internal
