#include "shims/flatmap.h"

#include <set>
#include <string_view>

#include "base/format.h"
#include "base/parse_int.h"
#include "values/convert.h"

namespace shims {
namespace {

using values::DataType;
using values::DataValue;
using vantor::Flatmap;
using vantor::UnknownVariableValue;

// Every element of a list is materialised, so a count must be backed by the flat map itself: a
// state from outside must not demand millions of elements with one short count. Elements that
// write no keys (nulls, blocks whose attributes are all null) are the only ones a count may
// stand for without keys of their own; a few of those beyond the map's size are allowed.
constexpr int64_t kListCountSlack = 1024;

// Restores a key buffer to its length on scope exit, so one buffer serves the whole walk.
class KeyMark {
 public:
  explicit KeyMark(std::string& key) : key_(key), size_(key.size()) {}
  ~KeyMark() { key_.resize(size_); }
  KeyMark(const KeyMark&) = delete;
  KeyMark& operator=(const KeyMark&) = delete;

 private:
  std::string& key_;
  size_t size_;
};

std::string primitiveText(const DataValue& v) {
  const DataType& t = v.type();
  if (t.IsString()) return v.AsString();
  if (t.IsNumber()) return v.AsNumber().ToString();
  if (t.IsBool()) return v.IsTrue() ? "true" : "false";
  base::ThrowProgrammingError(base::Sprintf("cannot write %s to a flatmap", v));
}

void writeValue(Flatmap& out, std::string& key, const DataValue& v);

void writeUnknownObject(Flatmap& out, std::string& key, const DataType& type) {
  for (const auto& [name, attr_type] : type.AttributeTypes()) {
    KeyMark mark(key);
    key += '.';
    key += name;
    writeValue(out, key, DataValue::Unknown(attr_type));
  }
}

void writeValue(Flatmap& out, std::string& key, const DataValue& v) {
  const DataType& t = v.type();
  if (t.IsPrimitive() || t.IsDynamic()) {
    if (!v.IsKnown()) {
      out.insert_or_assign(key, std::string(UnknownVariableValue));
    } else if (!v.IsNull()) {
      out.insert_or_assign(key, primitiveText(v));
    }
    return;
  }
  if (v.IsNull()) return;
  KeyMark mark(key);
  if (t.IsObject() || t.IsMap()) {
    if (!v.IsKnown()) {
      if (t.IsMap()) {
        out.insert_or_assign(key + ".%", std::string(UnknownVariableValue));
      } else {
        writeUnknownObject(out, key, t);
      }
      return;
    }
    key += '.';
    const size_t prefix = key.size();
    for (const auto& [k, element] : v.AsMapping()) {
      key.resize(prefix);
      key += k;
      writeValue(out, key, element);
    }
    if (t.IsMap()) {
      key.resize(prefix);
      key += '%';
      out.insert_or_assign(key, std::to_string(v.Length()));
    }
    return;
  }
  if (t.IsList() || t.IsSet() || t.IsTuple()) {
    key += '.';
    const size_t prefix = key.size();
    if (!v.IsKnown()) {
      key += '#';
      out.insert_or_assign(key, std::string(UnknownVariableValue));
      return;
    }
    size_t i = 0;
    for (const DataValue& element : v.AsSequence()) {
      key.resize(prefix);
      key += std::to_string(i++);
      writeValue(out, key, element);
    }
    key.resize(prefix);
    key += '#';
    out.insert_or_assign(key, std::to_string(i));
    return;
  }
  base::ThrowProgrammingError(base::Sprintf("cannot write %s to a flatmap", t));
}

const std::string* lookup(const Flatmap& m, std::string_view key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

bool isUnknown(const std::string* text) { return text != nullptr && *text == UnknownVariableValue; }

base::Result<DataValue> readValue(const Flatmap& m, std::string& key, const DataType& t);

base::Result<DataValue> readPrimitive(const Flatmap& m, const std::string& key, const DataType& t) {
  const std::string* text = lookup(m, key);
  if (text == nullptr) return DataValue::Null(t);
  if (*text == UnknownVariableValue) return DataValue::Unknown(t);
  if (t.IsString()) return DataValue::String(*text);
  auto converted = values::ConvertValue(DataValue::String(*text), t);
  if (!converted) {
    return base::Failf("invalid value for %q in state: %s", key, converted.error().message());
  }
  return std::move(*converted);
}

// Reads every attribute of `t` under `key` + "." (or at the top, with an empty key).
base::Result<DataValue> readObject(const Flatmap& m, std::string& key, const DataType& t,
                                   bool top) {
  const auto& attrs = t.AttributeTypes();
  if (attrs.empty()) return DataValue::EmptyObject();
  values::ValueEntries out;
  out.reserve(attrs.size());
  KeyMark mark(key);
  if (!top) key += '.';
  const size_t prefix = key.size();
  for (const auto& [name, attr_type] : attrs) {
    key.resize(prefix);
    key += name;
    ASSIGN_OR_RETURN(DataValue v, readValue(m, key, attr_type));
    out.emplace_back(name, std::move(v));
  }
  // Every attribute was read as its declared type, in the type's order.
  return DataValue::ObjectOfType(t, std::move(out));
}

// The parsed count of a list or tuple at `prefix` + "#": nullopt (with `state` set to the null
// or unknown value to return) or the count.
struct Count {
  std::optional<DataValue> done;
  int64_t value = 0;
};

base::Result<Count> readCount(const Flatmap& m, const std::string& prefix, const DataType& t) {
  const std::string* text = lookup(m, prefix + "#");
  if (text == nullptr) return Count{DataValue::Null(t)};
  if (*text == UnknownVariableValue) return Count{DataValue::Unknown(t)};
  auto parsed = base::StrconvAtoi(*text);
  if (!parsed) {
    return base::Failf("invalid count value for %q in state: %s", prefix, parsed.error().message());
  }
  const int64_t count = *parsed;
  if (count < 0 || count > static_cast<int64_t>(m.size()) + kListCountSlack) {
    return base::Failf("invalid count value for %q in state: count %d is out of range", prefix,
                       count);
  }
  return Count{std::nullopt, count};
}

// The set element a count of "1" stands for when no element keys exist.
DataValue emptyElement(const DataType& e) {
  if (e.IsMap()) return DataValue::EmptyMap(e.ElementType());
  if (e.IsList()) return DataValue::EmptyList(e.ElementType());
  if (e.IsSet()) return DataValue::EmptySet(e.ElementType());
  if (e.IsObject()) {
    values::ValueMap attrs;
    for (const auto& [name, attr_type] : e.AttributeTypes()) {
      attrs.emplace(name, DataValue::Null(attr_type));
    }
    return attrs.empty() ? DataValue::EmptyObject() : DataValue::Object(attrs);
  }
  return DataValue::Null(e);
}

// The elements of a tuple or list under `key` (which ends in "."), by their count.
base::Result<DataValue> readSequence(const Flatmap& m, std::string& key, const DataType& t) {
  const size_t prefix = key.size();
  ASSIGN_OR_RETURN(Count count, readCount(m, key, t));
  if (count.done) return std::move(*count.done);
  if (t.IsTuple()) {
    const auto& types = t.TupleElementTypes();
    if (count.value != static_cast<int64_t>(types.size())) {
      return base::Failf("wrong number of values for %q in state: got %d, but need %d", key,
                         count.value, types.size());
    }
    if (types.empty()) return DataValue::EmptyTuple();
    std::vector<DataValue> items;
    items.reserve(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      key.resize(prefix);
      key += std::to_string(i);
      ASSIGN_OR_RETURN(DataValue v, readValue(m, key, types[i]));
      items.push_back(std::move(v));
    }
    return DataValue::Tuple(std::move(items));
  }
  if (count.value == 0) return DataValue::EmptyList(t.ElementType());
  std::vector<DataValue> items;
  for (int64_t i = 0; i < count.value; ++i) {
    key.resize(prefix);
    key += std::to_string(i);
    ASSIGN_OR_RETURN(DataValue v, readValue(m, key, t.ElementType()));
    items.push_back(std::move(v));
  }
  return DataValue::List(std::move(items));
}

// The entries of a map under `key` (which ends in "."): every key under it but the count, each
// read whole as an element key.
base::Result<DataValue> readMap(const Flatmap& m, const std::string& key, const DataType& t) {
  const DataType& e = t.ElementType();
  const std::string* count = lookup(m, key + "%");
  if (count == nullptr) return DataValue::Null(t);
  if (*count == UnknownVariableValue) return DataValue::Unknown(t);
  values::ValueMap items;
  for (const auto& [k, v] : vantor::PrefixRange(m, std::string_view(key))) {
    const std::string_view rest = std::string_view(k).substr(key.size());
    if (rest == "%") continue;
    std::string element_key = k;
    ASSIGN_OR_RETURN(DataValue element, readValue(m, element_key, e));
    items.insert_or_assign(std::string(rest), std::move(element));
  }
  if (items.empty()) return DataValue::EmptyMap(e);
  return DataValue::Map(items);
}

// The elements of a set under `key` (which ends in "."): the element keys are cut back to their
// first segment after it.
base::Result<DataValue> readSet(const Flatmap& m, std::string& key, const DataType& t) {
  const DataType& e = t.ElementType();
  const std::string* count = lookup(m, key + "#");
  if (count == nullptr) return DataValue::Null(t);
  if (*count == UnknownVariableValue) return DataValue::Unknown(t);
  const size_t prefix = key.size();
  std::set<std::string_view, std::less<>> seen;
  std::vector<DataValue> items;
  for (const auto& [k, v] : vantor::PrefixRange(m, std::string_view(key))) {
    std::string_view rest = std::string_view(k).substr(prefix);
    if (rest == "#") continue;
    rest = rest.substr(0, rest.find('.'));
    if (!seen.insert(rest).second) continue;
    key.resize(prefix);
    key += rest;
    ASSIGN_OR_RETURN(DataValue element, readValue(m, key, e));
    items.push_back(std::move(element));
  }
  if (items.empty()) {
    if (*count == "1") return DataValue::Set({emptyElement(e)});
    return DataValue::EmptySet(e);
  }
  return DataValue::Set(std::move(items));
}

// Each kind is read by a function of its own, so that a level of a deep value takes only the
// stack its own kind needs.
base::Result<DataValue> readValue(const Flatmap& m, std::string& key, const DataType& t) {
  if (t.IsPrimitive()) return readPrimitive(m, key, t);
  if (t.IsObject()) return readObject(m, key, t, false);
  if (!(t.IsTuple() || t.IsList() || t.IsMap() || t.IsSet())) {
    return base::Failf("cannot decode %s from flatmap", values::FriendlyTypeName(t));
  }
  // A sentinel under the collection's own key stands for the whole collection.
  if (isUnknown(lookup(m, key))) return DataValue::Unknown(t);
  KeyMark mark(key);
  key += '.';
  if (t.IsMap()) return readMap(m, key, t);
  if (t.IsSet()) return readSet(m, key, t);
  return readSequence(m, key, t);
}

}  // namespace

std::optional<Flatmap> FlatmapValueFromDataValue(const DataValue& value) {
  if (value.IsNull()) return std::nullopt;
  if (!value.type().IsObject()) {
    base::ThrowProgrammingError(
        base::Sprintf("FlatmapValueFromDataValue given %s; an object is required",
                      values::FriendlyTypeName(value.type())));
  }
  Flatmap out;
  std::string key;
  if (!value.IsKnown()) {
    // An unknown object is written as unknown leaves, each under its own name.
    for (const auto& [name, attr_type] : value.type().AttributeTypes()) {
      key = name;
      writeValue(out, key, DataValue::Unknown(attr_type));
    }
    return out;
  }
  for (const auto& [name, element] : value.AsMapping()) {
    key = name;
    writeValue(out, key, element);
  }
  return out;
}

base::Result<DataValue> DataValueFromFlatmap(const Flatmap* map, const DataType& type) {
  if (!type.IsObject()) {
    base::ThrowProgrammingError(
        base::Sprintf("DataValueFromFlatmap given %s; an object type is required",
                      values::FriendlyTypeName(type)));
  }
  if (map == nullptr) return DataValue::Null(type);
  std::string key;
  return readObject(*map, key, type, true);
}

}  // namespace shims
