// Field readers: typed values read by address from one of the framework's sources (the
// configuration, a flat map, a diff over another reader, several readers layered), and the
// operations they share.
//
// An address is a list of path segments, the dotted key split on "." (["rule", "0", "port"]); a
// set element is addressed by its code. Values come back in the representation of their kind
// (helper/schema/value_type.h).
//
// Readers hold no locks and serve one call at a time; the schema maps, configurations, flat
// maps and diffs they read must outlive them and must not change while they are in use. A read
// fails only when a stored text cannot be parsed for its kind, a list count is negative or a
// default function fails; an address that matches no schema reads as an empty result (not
// existing).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "helper/schema/schema.h"
#include "vantor/value.h"

namespace helper::schema::internal {

using Address = std::vector<std::string>;
using SchemaPtr = std::shared_ptr<const Schema>;
// The schema of each step of an address (addrToSchema).
using SchemaList = std::vector<SchemaPtr>;

struct FieldReadResult {
  // The typed value; null when absent or not known.
  vantor::Value Value;
  // For a diff whose attribute had a state function: the processed string; otherwise null.
  vantor::Value ValueProcessed;
  bool Exists = false;
  // The value is not yet known.
  bool Computed = false;

  // `Value`, or the schema's zero value when it is null.
  vantor::Value ValueOrZero(const Schema& schema) const;
};

// An address as the readers take it: the segments, and the schema of each step under one schema
// map, found on the first read that asks (addrToSchema) and kept for the next. The levels of a
// layered read, and a diff reader and its source, read one address under one schema map, so
// they resolve it once. Asked under another map, it resolves again. `address` must outlive it;
// used by one call at a time.
class FieldAddress {
 public:
  // Implicit, so that a reader reads an Address as it is.
  FieldAddress(const Address& address) : address_(address) {}
  // Resolved under `m` from the start.
  FieldAddress(const Address& address, const SchemaMap& m);
  FieldAddress(const FieldAddress&) = delete;
  FieldAddress& operator=(const FieldAddress&) = delete;

  const Address& Segments() const { return address_; }
  // addrToSchema(Segments(), m).
  const SchemaList& Schemas(const SchemaMap& m) const {
    if (resolved_under_ != &m) resolve(m);
    return schemas_;
  }

 private:
  void resolve(const SchemaMap& m) const;

  const Address& address_;
  mutable const SchemaMap* resolved_under_ = nullptr;
  mutable SchemaList schemas_;
};

// A source of values. Its two operations each have one method: a read, and the read that a
// layered reader makes of each of its levels, which keeps what lower levels gave wherever the
// value does not exist here.
class FieldReader {
 public:
  virtual ~FieldReader() = default;
  virtual base::Result<FieldReadResult> ReadField(const FieldAddress& address) = 0;
  // Where the value at `address` exists here, ReadField's result replaces `result`; elsewhere
  // `result` stays as it is, and on a failure too. A reader that holds its results, or builds
  // them in place, takes them into `result` without a copy in between.
  virtual base::Status MergeField(const FieldAddress& address, FieldReadResult& result);
};

// The schema of each step of `address`, the last one that of the addressed value; empty when the
// address matches nothing. Fields of a nested block element appear as a typeObject schema whose
// `ObjectFields` are the element's schema map. The pointers keep what they point into alive,
// except `m` itself, which must outlive them.
SchemaList addrToSchema(const Address& address, const SchemaMap& m);
// The same for a dotted key.
SchemaList SchemasForFlatmapPath(std::string_view path, const SchemaMap& m);

// Reads the list at `address` through `r`: the count at address + ["#"], then each element.
base::Result<FieldReadResult> readListField(FieldReader& r, const Address& address,
                                            const Schema& schema);
// Reads every field of the nested block element at `address`; it exists when any field does.
base::Result<FieldReadResult> readObjectField(FieldReader& r, const Address& address,
                                              const SchemaMap& fields);

// Bool, int, float and string: the kinds that a flat map holds under one key.
constexpr bool isPrimitive(ValueType t) {
  return t == TypeBool || t == TypeInt || t == TypeFloat || t == TypeString;
}
// The value of `text` for a primitive schema; "" reads as the zero value and, for every kind
// but strings, `computed` as null. A parse failure is returned; a non-primitive schema is a
// programming error ("Unknown type: %s").
base::Result<vantor::Value> stringToPrimitive(std::string_view text, bool computed,
                                              const Schema& schema);
// Converts the string values of a map of bools, ints or floats to their kind, in place.
base::Status mapValuesToPrimitive(std::string_view key, vantor::Value::Map& m,
                                  const Schema& schema);
// The result of a map read that gathered `entries` as strings: they are converted with
// mapValuesToPrimitive, and a map whose values do not parse reads as absent, so that a lower
// level can supply it.
FieldReadResult mapReadResult(std::string_view key, vantor::Value::Map entries, bool exists,
                              const Schema& schema);

// The kind of a map's values: `Elem`'s kind, TypeString for none or a Resource.
base::Result<ValueType> getValueType(std::string_view key, const Schema& schema);

// The segments joined with `sep`.
std::string joinAddress(const Address& address, std::string_view sep = ".");
// joinAddress without building a string where it can: a lone segment is its own key; otherwise
// the segments are joined into `buffer`. The view lives as long as both.
std::string_view flatKey(const Address& address, std::string& buffer, std::string_view sep = ".");
Address splitAddress(std::string_view key);

}  // namespace helper::schema::internal
