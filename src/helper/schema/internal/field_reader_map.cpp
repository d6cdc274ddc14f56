/*
 * Turns the dotted keys and text values of a flat map back into typed values under a schema.
 * MapFieldReader resolves an address to its schema and picks a read by type: a primitive is one
 * look-up, a map or set is a scan over the keys below its prefix, and lists and objects recurse
 * through the shared helpers with this reader. The map is reached through MapReader alone, so a
 * plain map and any other view of one read alike.
 */
#include "helper/schema/internal/field_reader_map.h"

#include <set>

#include "base/format.h"
#include "helper/schema/set.h"

namespace helper::schema::internal {

bool MapReader::RangePrefix(std::string_view prefix, const RangeFunc& fn) const {
  return Range([&](std::string_view k, std::string_view v) {
    // Returning true passes over an entry without ending the scan; false is kept for `fn` to stop
    // it. The whole map is walked, which an ordered map can avoid by overriding this.
    if (!k.starts_with(prefix)) return true;
    return fn(k, v);
  });
}

BasicMapReader::BasicMapReader(vantor::Flatmap map)
    : map_(std::make_shared<const vantor::Flatmap>(std::move(map))) {}

// The aliasing constructor with an empty owner gives a pointer that never deletes `map`, so owned
// and borrowed maps share one member type.
BasicMapReader::BasicMapReader(const vantor::Flatmap* map) : map_(std::shared_ptr<void>(), map) {}

std::shared_ptr<BasicMapReader> BasicMapReader::View(const vantor::Flatmap* map) {
  return std::make_shared<BasicMapReader>(map);
}

std::optional<std::string_view> BasicMapReader::Access(std::string_view key) const {
  auto it = map_->find(key);
  if (it == map_->end()) return std::nullopt;
  return std::string_view(it->second);
}

bool BasicMapReader::Range(const RangeFunc& fn) const {
  for (const auto& [k, v] : *map_) {
    if (!fn(k, v)) return false;
  }
  return true;
}

// Starts at the prefix within the ordered map, so entries outside it are not visited.
bool BasicMapReader::RangePrefix(std::string_view prefix, const RangeFunc& fn) const {
  for (const auto& [k, v] : vantor::PrefixRange(*map_, prefix)) {
    if (!fn(k, v)) return false;
  }
  return true;
}

base::Result<FieldReadResult> MapFieldReader::ReadField(const FieldAddress& address) {
  const SchemaList& schemas = address.Schemas(*schema_);
  if (schemas.empty()) return FieldReadResult{};
  const Schema& schema = *schemas.back();
  const Address& segments = address.Segments();
  switch (schema.Type) {
    case TypeBool:
    case TypeInt:
    case TypeFloat:
    case TypeString: {
      std::string buffer;
      return ReadPrimitive(flatKey(segments, buffer), schema);
    }
    case TypeList:
      return readListField(*this, segments, schema);
    case TypeMap:
      return readMap(joinAddress(segments), schema);
    case TypeSet:
      return readSet(segments, schema);
    case typeObject:
      return readObjectField(*this, segments, *schema.ObjectFields());
    default:
      base::ThrowProgrammingError(base::Sprintf("Unknown type: %s", schema.Type));
  }
}

base::Status MapFieldReader::MergeField(const FieldAddress& address, FieldReadResult& result) {
  const SchemaList& schemas = address.Schemas(*schema_);
  // Only primitives take the in-place path, which needs a resolved schema; an invalid address or a
  // collection goes through the base class.
  if (!schemas.empty() && isPrimitive(schemas.back()->Type)) {
    std::string buffer;
    return mergePrimitive(flatKey(address.Segments(), buffer), *schemas.back(), result);
  }
  return FieldReader::MergeField(address, result);
}

base::Result<FieldReadResult> MapFieldReader::ReadPrimitive(std::string_view key,
                                                            const Schema& schema) {
  base::Result<FieldReadResult> out(std::in_place);
  RETURN_IF_ERROR(mergePrimitive(key, schema, *out));
  return out;
}

// A missing key returns success with `result` untouched, which is what lets a layered read keep
// the value of a lower level. A failed conversion returns before any field is changed.
base::Status MapFieldReader::mergePrimitive(std::string_view key, const Schema& schema,
                                            FieldReadResult& result) {
  auto text = map_->Access(key);
  if (!text) return base::Ok();
  ASSIGN_OR_RETURN(result.Value, stringToPrimitive(*text, false, schema));
  // `result` may still carry a lower level's reading, so the fields this map has no say in are
  // reset; otherwise an old processed value or Computed flag would stick to the new value.
  result.ValueProcessed = vantor::Value();
  result.Exists = true;
  result.Computed = false;
  return base::Ok();
}

base::Result<FieldReadResult> MapFieldReader::readMap(const std::string& k, const Schema& schema) {
  vantor::Value::Map result;
  // The bare key with an empty value is what a map being removed leaves behind.
  auto bare = map_->Access(k);
  // A bare key with text in it does not make the map exist; entries below the prefix do, whatever
  // the bare key holds.
  bool exists = bare && bare->empty();
  const std::string prefix = k + ".";
  map_->RangePrefix(prefix, [&](std::string_view key, std::string_view value) {
    exists = true;
    std::string_view sub = key.substr(prefix.size());
    // Counts are no entries, yet they have already marked the map as existing: m.% alone reads as
    // an empty map that exists.
    if (sub != "%" && sub != "#") result.emplace(sub, vantor::Value::String(std::string(value)));
    return true;
  });
  return mapReadResult(k, std::move(result), exists, schema);
}

base::Result<FieldReadResult> MapFieldReader::readSet(const Address& address,
                                                      const Schema& schema) {
  // The count has no schema of its own, so a plain int schema is made up to convert its text.
  Schema int_schema;
  int_schema.Type = TypeInt;
  ASSIGN_OR_RETURN(FieldReadResult count, ReadPrimitive(joinAddress(address) + ".#", int_schema));
  const int64_t expected = count.Exists ? count.Value.int_value() : 0;

  vantor::Value zero = schema.ZeroValue();
  // The count rules over the elements: when it is missing, zero or negative, keys still lying
  // under the prefix are ignored. Exists then tells a set written as empty from one that was never
  // written.
  if (count.Computed || expected <= 0) {
    FieldReadResult out;
    out.Value = std::move(zero);
    out.Exists = count.Exists;
    out.Computed = count.Computed;
    return out;
  }

  Set set = *Set::From(zero);
  const std::string prefix = joinAddress(address) + ".";
  const std::string countKey = prefix + "#";
  std::set<std::string, std::less<>> seen;
  base::Status status = base::Ok();
  Address element_address = address;
  element_address.emplace_back();
  map_->RangePrefix(prefix, [&](std::string_view key, std::string_view) {
    if (key.starts_with(countKey)) return true;
    std::string_view rest = key.substr(prefix.size());
    std::string_view code = rest.substr(0, rest.find('.'));
    // An element with several fields has several keys under one code and is read once. With s.# =
    // 2 and the keys s.12.name, s.12.port and s.7.name, the codes 12 and 7 are read and the scan
    // then stops.
    if (seen.contains(code)) return true;
    element_address.back() = std::string(code);
    auto raw = ReadField(element_address);
    if (!raw) {
      // The callback can return only a bool, so the error is carried out in `status` and the scan
      // is stopped; it is returned once the scan ends.
      status = base::Fail(raw.error());
      return false;
    }
    if (!raw->Exists) {
      base::ThrowProgrammingError("missing field in set: " + std::string(key) + "." +
                                  std::string(code));
    }
    set.Add(raw->Value);
    // A merged view may hold more codes than this level's count (a state with three elements
    // under a writer that set two): the count decides.
    seen.emplace(code);
    return static_cast<int64_t>(seen.size()) < expected;
  });
  RETURN_IF_ERROR(status);
  FieldReadResult out;
  out.Value = set.ToValue();
  out.Exists = true;
  return out;
}

}  // namespace helper::schema::internal
