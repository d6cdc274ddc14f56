/*
 * Writes typed values into a flat map as dotted keys with text values, in the layout
 * MapFieldReader reads back. The public methods take the lock; the private setters rely on it
 * being held and recurse without taking it again. WriteField resolves the address, WriteResolved
 * refuses targets inside a collection, and setAs picks a setter by type, which calls set for each
 * element or field. Lists and sets record their size under "#" and maps under "%", written after
 * the elements.
 */
#include "helper/schema/internal/field_writer_map.h"

#include <utility>

#include "base/format.h"
#include "helper/schema/internal/decode.h"
#include "helper/schema/internal/field_reader_map.h"
#include "helper/schema/set.h"

namespace helper::schema::internal {

using helper::schema::internal::StrictDecode;
using helper::schema::internal::StrictDecodeList;
using helper::schema::internal::StrictDecodeMap;

namespace {

// True when `v` is a value of the primitive kind `t`.
bool hasKind(const vantor::Value& v, ValueType t) {
  switch (t) {
    case TypeBool:
      return v.IsBool();
    case TypeInt:
      return v.IsInt();
    case TypeFloat:
      return v.IsFloat();
    case TypeString:
      return v.IsString();
    default:
      return false;
  }
}

// The flat-map text of `v`, a value of the primitive kind `t`.
std::string flatText(const vantor::Value& v, ValueType t) {
  // `v` must already be of kind `t`, since the accessor is chosen by `t` alone; the default branch
  // stands for strings.
  switch (t) {
    case TypeBool:
      return vantor::FormatFlatmapBool(v.bool_value());
    case TypeInt:
      return vantor::FormatFlatmapInt(v.int_value());
    case TypeFloat:
      return vantor::FormatFlatmapFloat(v.float_value());
    default:
      return v.string_value();
  }
}

}  // namespace

base::Status MapFieldWriter::WriteField(const Address& address, const vantor::Value& value) {
  // The schemas are resolved before the lock is taken, as that needs only the address and the
  // schema map.
  return WriteResolved(address, addrToSchema(address, *schema_), value);
}

base::Status MapFieldWriter::WriteResolved(const Address& address, const SchemaList& schemas,
                                           const vantor::Value& value) {
  base::MutexLock lock(lock_);
  if (schemas.empty()) return base::Failf("Invalid address to set: %#v", address);

  // Only whole collections can be set: an element alone would leave the count and the other
  // elements stale.
  for (size_t i = 0; i + 1 < schemas.size(); ++i) {
    // The last schema is left out of the loop, being the target itself: {"ports"} may be a list,
    // but {"ports", "0"} has the list ahead of its end and is refused. Objects pass, so a single
    // field of an object can be set.
    switch (schemas[i]->Type) {
      case TypeList:
        return base::Failf("%s: can only set full list", joinAddress(address));
      case TypeMap:
        return base::Failf("%s: can only set full map", joinAddress(address));
      case TypeSet:
        return base::Failf("%s: can only set full set", joinAddress(address));
      default:
        break;
    }
  }
  return setAs(address, value, *schemas.back());
}

// Stores the text under the key as given: no schema look-up, no conversion and no update of a
// collection's count.
void MapFieldWriter::unsafeWriteField(const std::string& key, std::string value) {
  base::MutexLock lock(lock_);
  result_.insert_or_assign(key, std::move(value));
}

const vantor::Flatmap& MapFieldWriter::Map() const {
  base::MutexLock lock(lock_);
  return result_;
}

vantor::Flatmap MapFieldWriter::TakeMap() {
  base::MutexLock lock(lock_);
  // Leaves an empty map behind, so the writer can be used again from scratch.
  return std::exchange(result_, {});
}

// The recursive step of the collection setters, called with the lock held. It resolves each
// child's address from the root again and, unlike WriteResolved, accepts elements inside
// collections, which is how those setters fill them.
base::Status MapFieldWriter::set(const Address& address, const vantor::Value& value) {
  const SchemaList schema_list = addrToSchema(address, *schema_);
  if (schema_list.empty()) return base::Failf("Invalid address to set: %#v", address);
  return setAs(address, value, *schema_list.back());
}

base::Status MapFieldWriter::setAs(const Address& address, const vantor::Value& value,
                                   const Schema& schema) {
  switch (schema.Type) {
    case TypeBool:
    case TypeInt:
    case TypeFloat:
    case TypeString:
      return setPrimitive(address, value, schema);
    case TypeList:
      return setList(address, value, schema);
    case TypeMap:
      return setMap(address, value, schema);
    case TypeSet:
      return setSet(address, value, schema);
    case typeObject:
      return setObject(address, value, schema);
    default:
      base::ThrowProgrammingError(base::Sprintf("Unknown type: %#v", schema.Type));
  }
}

// Erases the keys below the address, counts included, but not the bare key. The trailing dot
// spares siblings: clearing `a` drops a.0 and a.# and keeps ab.0.
void MapFieldWriter::clearTree(const Address& address) {
  const std::string prefix = joinAddress(address) + ".";
  auto range = vantor::PrefixRange(result_, prefix);
  result_.erase(range.begin(), range.end());
}

base::Status MapFieldWriter::setPrimitive(const Address& address, const vantor::Value& value,
                                          const Schema& schema) {
  const std::string k = joinAddress(address);
  if (value.IsAbsent()) {
    // The empty string marks a removed value.
    result_.insert_or_assign(k, std::string());
    return base::Ok();
  }
  // A value of the schema's own kind is what StrictDecode would give back: it is written as it
  // is, without a converted copy.
  if (hasKind(value, schema.Type)) {
    result_.insert_or_assign(k, flatText(value, schema.Type));
    return base::Ok();
  }
  // A value that does not convert fails before the map is touched, so the key keeps its earlier
  // text.
  auto converted = StrictDecode(value, schema.Type);
  if (!converted) return base::Failf("%s: %s", k, converted.error());
  result_.insert_or_assign(k, flatText(*converted, schema.Type));
  return base::Ok();
}

base::Status MapFieldWriter::setList(const Address& address, const vantor::Value& value,
                                     const Schema& schema) {
  (void)schema;
  const std::string k = joinAddress(address);
  // Decoded before anything is cleared, so a value that is no list leaves the earlier one in
  // place.
  auto items = StrictDecodeList(value);
  if (!items) return base::Failf("%s: %s", k, items.error());

  // Without this a shorter list would keep the old tail: writing one element over three would
  // leave l.1 and l.2 behind.
  clearTree(address);
  Address element = address;
  element.emplace_back();
  for (size_t i = 0; i < items->size(); ++i) {
    element.back() = std::to_string(i);
    if (auto s = set(element, (*items)[i]); !s) {
      // Leave no half-written list behind.
      for (size_t j = 0; j < items->size(); ++j) {
        // Goes over all the indexes, those not reached included, and drops the outcomes so that
        // the first error is the one returned. The count went with clearTree and is not written
        // again.
        element.back() = std::to_string(j);
        (void)set(element, vantor::Value());
      }
      return s;
    }
  }
  result_.insert_or_assign(k + ".#", std::to_string(items->size()));
  return base::Ok();
}

base::Status MapFieldWriter::setMap(const Address& address, const vantor::Value& value,
                                    const Schema& schema) {
  (void)schema;
  const std::string k = joinAddress(address);
  if (value.IsAbsent()) {
    // The empty string under the bare key marks a removed map.
    result_.insert_or_assign(k, std::string());
    return base::Ok();
  }
  if (!value.IsMap()) return base::Failf("%s: must be a map", k);

  clearTree(address);
  // clearTree does not reach the bare key, where an earlier removal may have left its mark; that
  // mark must not stand beside new entries.
  result_.erase(k);
  Address entry = address;
  entry.emplace_back();
  for (const auto& [key, item] : value.map()) {
    entry.back() = key;
    RETURN_IF_ERROR(set(entry, item));
  }
  // Written for an empty map too: m.% = 0 is then the only key, and by it the reader knows that
  // the map exists.
  result_.insert_or_assign(k + ".%", std::to_string(value.map().size()));
  return base::Ok();
}

base::Status MapFieldWriter::setSet(const Address& address, const vantor::Value& value,
                                    const Schema& schema) {
  const std::string k = joinAddress(address);
  if (value.IsAbsent()) {
    // The zero count is enough to empty the set, since MapFieldReader does not look at elements
    // when the count is 0.
    result_.insert_or_assign(k + ".#", "0");
    return base::Ok();
  }

  // Declared outside the branch because `set_value` may point at it until the end of the method.
  Set built;
  // Null when `value` is not a set, which the list branch and the final check below rely on.
  const Set* set_value = Set::From(value);
  if (value.IsList()) {
    // Elements given as a list are written and read back first, so that they hash in the
    // representation the readers give (ints as ints, nested maps with every field).
    const Address temp_address{address.back()};
    // The scratch schema map holds one entry, a copy of this schema turned into a list under the
    // last segment of the address. The element schema stays the same, so each item is converted as
    // it would be in the set.
    SchemaMap temp_schema_map;
    Schema temp_schema = schema;
    temp_schema.Type = TypeList;
    temp_schema_map.emplace(address.back(), std::move(temp_schema));
    // Has a result map and a lock of its own, so calling the locking WriteField here does not meet
    // the lock already held.
    MapFieldWriter temp_writer(temp_schema_map);
    RETURN_IF_ERROR(temp_writer.WriteField(temp_address, value));

    built = *Set::From(schema.ZeroValue());
    // Views the scratch writer's map without a copy, so `temp_writer` must outlive this reader,
    // and it is not written to again.
    MapFieldReader temp_reader(BasicMapReader::View(&temp_writer.result_), temp_schema_map);
    Address element = temp_address;
    element.emplace_back();
    for (size_t i = 0; i < value.list().size(); ++i) {
      element.back() = std::to_string(i);
      ASSIGN_OR_RETURN(FieldReadResult item, temp_reader.ReadField(element));
      if (!item.Exists) base::ThrowProgrammingError("set item just set doesn't exist");
      built.Add(item.Value);
    }
    set_value = &built;
  } else if (set_value == nullptr) {
    base::ThrowProgrammingError(
        base::Sprintf("%s: a set must be given as a set or a list, got %T", k, value));
  }

  // Codes depend on the elements, so an earlier write's keys would not be overwritten.
  clearTree(address);
  Address element = address;
  element.emplace_back();
  // The code becomes the key segment where a list has an index: an element with code 12 goes under
  // s.12, its fields under s.12.name and so on.
  for (const auto& [code, item] : set_value->Codes()) {
    element.back() = code;
    RETURN_IF_ERROR(set(element, item));
  }
  // Taken from the set and not from the list given, in which equal elements may occur more than
  // once.
  result_.insert_or_assign(k + ".#", std::to_string(set_value->Len()));
  return base::Ok();
}

base::Status MapFieldWriter::setObject(const Address& address, const vantor::Value& value,
                                       const Schema& schema) {
  (void)schema;
  // Only the fields present in the value are written. There is no clearing and no count, so a
  // field left out keeps what an earlier write gave it.
  auto fields = StrictDecodeMap(value);
  if (!fields) return base::Failf("%s: %s", joinAddress(address), fields.error());
  Address field = address;
  field.emplace_back();
  for (const auto& [name, item] : *fields) {
    field.back() = name;
    if (auto s = set(field, item); !s) {
      // One failing field resets all the given fields to absent, those already written included.
      // Outcomes are dropped here, since the field that failed may well fail again and the caller
      // should get the first error.
      for (const auto& [other, unused] : *fields) {
        field.back() = other;
        (void)set(field, vantor::Value());
      }
      return s;
    }
  }
  return base::Ok();
}

}  // namespace helper::schema::internal
