/*
 * Resolves dotted addresses to schemas and supplies the reads that field readers share.
 * addrToSchema walks an address through nested schemas, and FieldAddress caches its result for one
 * schema map at a time. readListField and readObjectField call back into the reader they are given
 * with longer addresses, so nested values are built by recursion through that reader. The
 * primitive and map helpers turn stored text into typed values. Much of the returned schema data
 * is held by aliasing pointers, so who owns the target matters when changing the walk.
 */
#include "helper/schema/internal/field_reader.h"

#include <algorithm>

#include "base/format.h"
#include "helper/schema/internal/decode.h"
#include "helper/schema/resource.h"

namespace helper::schema::internal {
namespace {

// A schema with only `Type` set, for the steps that have no declared schema of their own.
SchemaPtr kindSchema(ValueType t) {
  // Allocated once and not freed, so pointers into the table stay valid for the rest of the
  // program.
  static const auto* kSchemas = [] {
    auto* schemas = new std::vector<Schema>(9);
    for (int i = 0; i < 9; ++i) (*schemas)[static_cast<size_t>(i)].Type = static_cast<ValueType>(i);
    return schemas;
  }();
  const auto i = static_cast<size_t>(t);
  // A kind outside 0 to 8 has no slot in the table and gets a schema of its own, owned by the
  // returned pointer.
  if (i >= kSchemas->size()) {
    auto s = std::make_shared<Schema>();
    s->Type = t;
    return s;
  }
  // Aliasing an empty pointer gives one that owns nothing and counts no references; the table
  // outlives it.
  return SchemaPtr(SchemaPtr(), &(*kSchemas)[i]);
}

SchemaPtr objectOver(std::shared_ptr<const SchemaMap> fields) {
  auto s = std::make_shared<Schema>();
  s->Type = typeObject;
  s->Elem = std::move(fields);
  return s;
}

}  // namespace

FieldAddress::FieldAddress(const Address& address, const SchemaMap& m)
    : address_(address), resolved_under_(&m), schemas_(addrToSchema(address, m)) {}

// The cache is keyed by the map's identity, not its contents. An empty list, for an address that
// matches nothing, is cached as well. The marker is set last, so it does not name the new map if
// the walk throws.
void FieldAddress::resolve(const SchemaMap& m) const {
  schemas_ = addrToSchema(address_, m);
  resolved_under_ = &m;
}

base::Status FieldReader::MergeField(const FieldAddress& address, FieldReadResult& result) {
  // Reads into a local first, so a failure returns before the caller's result is touched. An
  // unknown value that exists still replaces what a lower level gave.
  ASSIGN_OR_RETURN(FieldReadResult out, ReadField(address));
  if (out.Exists) result = std::move(out);
  return base::Ok();
}

vantor::Value FieldReadResult::ValueOrZero(const Schema& schema) const {
  if (!Value.IsAbsent()) return Value;
  return schema.ZeroValue();
}

std::string joinAddress(const Address& address, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < address.size(); ++i) {
    if (i > 0) out += sep;
    out += address[i];
  }
  return out;
}

std::string_view flatKey(const Address& address, std::string& buffer, std::string_view sep) {
  if (address.size() == 1) return address.front();
  buffer = joinAddress(address, sep);
  return buffer;
}

// Empty segments are kept: "a..b" gives "a", "", "b", and an empty key gives one empty segment,
// not an empty address.
Address splitAddress(std::string_view key) {
  Address out;
  out.reserve(static_cast<size_t>(std::ranges::count(key, '.')) + 1);
  size_t start = 0;
  while (true) {
    const size_t dot = key.find('.', start);
    // Without a further dot the length is npos - start, which substr cuts to the end of the key.
    out.emplace_back(key.substr(start, dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// The list grows by one schema for each step. With "rule" a list of blocks, ["rule", "0", "port"]
// gives the list, the element's object and the schema of "port"; ["rule", "#"] gives the list and
// an int. A step that does not fit the schema gives an empty list, not the part matched so far.
SchemaList addrToSchema(const Address& address, const SchemaMap& m) {
  const std::shared_ptr<const SchemaMap> top(std::shared_ptr<const SchemaMap>(), &m);
  if (address.empty()) return {objectOver(top)};
  // The walk starts at the top level, an object whose fields are `m`. It is never part of the
  // result, so it needs no schema of its own.
  bool at_top = true;
  SchemaPtr current;

  SchemaList result;
  result.reserve(address.size());
  size_t next = 0;  // the first segment not consumed yet
  while (next < address.size()) {
    std::string_view k = address[next++];
    const auto remaining = [&] { return address.size() - next; };
    bool repeat = true;
    // Another round with the same k or a newly taken one runs when a field lookup has set current,
    // so that the field's schema is recorded before the next segment is read.
    while (repeat) {
      repeat = false;
      if (at_top) {
        auto it = m.find(k);
        if (it == m.end()) return {};
        current = SchemaPtr(top, &it->second);
        at_top = false;
        repeat = true;
        continue;
      }
      // The starting object is no step of its own: ["foo"] is one string, not an object and a
      // string.
      if (!result.empty() || current->Type != typeObject) result.push_back(current);

      switch (current->Type) {
        case TypeBool:
        case TypeInt:
        case TypeFloat:
        case TypeString:
          // A primitive has nothing below it, so ["name", "x"] matches nothing when "name" is a
          // string.
          if (remaining() > 0) return {};
          break;
        case TypeList:
        case TypeSet: {
          // The collection itself: what its elements are matters only to a step into them.
          if (remaining() == 0) break;
          const bool isIndex = address[next] == "#";
          if (const auto* r = std::get_if<std::shared_ptr<const Resource>>(&current->Elem)) {
            // The aliasing pointer shares ownership of the Resource while pointing at its field
            // map, so the map stays alive with the object schema.
            current = objectOver(std::shared_ptr<const SchemaMap>(*r, &(*r)->Schema));
          } else if (const auto* s = std::get_if<std::shared_ptr<const Schema>>(&current->Elem)) {
            current = *s;
          } else if (const ValueType* t = current->ElemValueType()) {
            current = kindSchema(*t);
          } else if (!isIndex) {
            // An element without a schema, in a list nested in another schema type: a string,
            // as map values are.
            if (remaining() == 1 && IsDecimalInteger(address[next])) {
              current = kindSchema(TypeString);
              break;
            }
            return {};
          }
          // The count of a list or set is an int.
          if (isIndex) current = kindSchema(TypeInt);
          break;
        }
        case TypeMap:
          if (remaining() > 0) {
            if (const ValueType* t = current->ElemValueType()) {
              current = kindSchema(*t);
            } else if (const auto* s = std::get_if<std::shared_ptr<const Schema>>(&current->Elem)) {
              current = *s;
            } else {
              // Covers a map without Elem and one whose Elem is a Resource, in agreement with
              // getValueType.
              current = kindSchema(TypeString);
            }
          }
          break;
        case typeObject: {
          // Inside a list or set element the segment after the element's index or code names
          // the field.
          if (result.size() >= 2) {
            // The object itself was just pushed as the last entry, so its parent is the one before
            // it.
            const ValueType parent = result[result.size() - 2]->Type;
            if (parent == TypeList || parent == TypeSet) {
              // The address ends at the element, as in ["rule", "0"], and the object already
              // recorded is the answer.
              if (remaining() == 0) return result;
              k = address[next++];
            }
          }
          const auto* fields = std::get_if<std::shared_ptr<const SchemaMap>>(&current->Elem);
          if (fields == nullptr || *fields == nullptr) return {};
          auto it = (*fields)->find(k);
          if (it == (*fields)->end()) return {};
          current = SchemaPtr(*fields, &it->second);
          repeat = true;
          break;
        }
        default:
          break;
      }
    }
  }
  return result;
}

SchemaList SchemasForFlatmapPath(std::string_view path, const SchemaMap& m) {
  return addrToSchema(splitAddress(path), m);
}

base::Result<FieldReadResult> readListField(FieldReader& r, const Address& address,
                                            const Schema& schema) {
  (void)schema;
  // One address is reused for the count and the elements; only its last segment changes, from "#"
  // to "0", "1" and so on.
  Address padded = address;
  padded.emplace_back("#");
  ASSIGN_OR_RETURN(FieldReadResult count, r.ReadField(padded));
  int64_t n = 0;
  if (count.Exists && count.Value.IsInt()) n = count.Value.int_value();
  // Exists comes from the count, which keeps a list written as empty apart from one that is not
  // there. A count that is not an int is taken as 0.
  if (count.Computed || n == 0) {
    FieldReadResult out;
    out.Value = vantor::Value::FromList({});
    out.Exists = count.Exists;
    out.Computed = count.Computed;
    return out;
  }
  if (n < 0) return base::Failf("%s: invalid element count %d", joinAddress(padded), n);

  vantor::Value::List items;
  for (int64_t i = 0; i < n; ++i) {
    padded.back() = std::to_string(i);
    ASSIGN_OR_RETURN(FieldReadResult item, r.ReadField(padded));
    // A missing element stays as a null so that later ones keep their positions; the configuration
    // reader maps set codes to these positions.
    items.push_back(item.Exists ? std::move(item.Value) : vantor::Value());
  }
  FieldReadResult out;
  out.Value = vantor::Value::FromList(std::move(items));
  out.Exists = true;
  return out;
}

base::Result<FieldReadResult> readObjectField(FieldReader& r, const Address& address,
                                              const SchemaMap& fields) {
  vantor::Value::Map result;
  bool exists = false;
  Address field_address = address;
  field_address.emplace_back();
  for (const auto& [name, s] : fields) {
    field_address.back() = name;
    ASSIGN_OR_RETURN(FieldReadResult raw, r.ReadField(field_address));
    if (raw.Exists) exists = true;
    // The map gets an entry for each field in the schema, with the zero value where the read gave
    // null, even when the object as a whole does not exist.
    result.emplace(name, raw.ValueOrZero(s));
  }
  FieldReadResult out;
  out.Value = vantor::Value::FromMap(std::move(result));
  out.Exists = exists;
  return out;
}

base::Result<vantor::Value> stringToPrimitive(std::string_view text, bool computed,
                                              const Schema& schema) {
  switch (schema.Type) {
    case TypeBool: {
      // The empty test comes before the computed one, so "" gives the zero value even when
      // computed is true. Ints and floats follow the same order.
      if (text.empty()) return vantor::Value::Bool(false);
      if (computed) return vantor::Value();
      ASSIGN_OR_RETURN(bool b, ParseBool(text));
      return vantor::Value::Bool(b);
    }
    case TypeInt: {
      if (text.empty()) return vantor::Value::Int(0);
      if (computed) return vantor::Value();
      ASSIGN_OR_RETURN(int64_t i, ParseInt(text));
      return vantor::Value::Int(i);
    }
    case TypeFloat: {
      if (text.empty()) return vantor::Value::Float(0);
      if (computed) return vantor::Value();
      ASSIGN_OR_RETURN(double f, ParseFloat(text));
      return vantor::Value::Float(f);
    }
    // A string keeps its text even when computed; the caller's own flag has to say that it is
    // unknown.
    case TypeString:
      return vantor::Value::String(std::string(text));
    default:
      base::ThrowProgrammingError(base::Sprintf("Unknown type: %s", schema.Type));
  }
}

base::Result<ValueType> getValueType(std::string_view key, const Schema& schema) {
  if (std::holds_alternative<std::monostate>(schema.Elem)) return TypeString;
  if (const ValueType* t = schema.ElemValueType()) return *t;
  if (const Schema* e = schema.ElemSchema()) return e->Type;
  if (schema.ElemResource() != nullptr) return TypeString;
  return base::Failf("%s: unexpected map value type: %#v", key, schema.Elem);
}

base::Status mapValuesToPrimitive(std::string_view key, vantor::Value::Map& m,
                                  const Schema& schema) {
  ASSIGN_OR_RETURN(ValueType t, getValueType(key, schema));
  if (t != TypeBool && t != TypeInt && t != TypeFloat) return base::Ok();
  // The temporary pointer is gone after this line. The reference stays valid because it points
  // into the static table, so the kinds let through above must be ones the table holds.
  const Schema& elem = *kindSchema(t);
  for (auto& [k, v] : m) {
    // Values that are not strings, such as typed values or nulls, are left as they are. A parse
    // failure returns midway with earlier entries already converted, so callers drop the map then.
    if (!v.IsString()) continue;
    ASSIGN_OR_RETURN(v, stringToPrimitive(v.string_value(), false, elem));
  }
  return base::Ok();
}

FieldReadResult mapReadResult(std::string_view key, vantor::Value::Map entries, bool exists,
                              const Schema& schema) {
  if (!mapValuesToPrimitive(key, entries, schema)) return FieldReadResult{};
  FieldReadResult out;
  // Value stays null for a map that does not exist, which lets ValueOrZero fall back to the
  // schema's zero value.
  if (exists) out.Value = vantor::Value::FromMap(std::move(entries));
  out.Exists = exists;
  return out;
}

}  // namespace helper::schema::internal
