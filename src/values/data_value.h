// DataValue: a typed dynamic value. A value has a DataType and a state: known (with a payload),
// unknown (to be decided later, typically by the host after apply) or null.
//
// Like DataType, a DataValue is an immutable node behind a shared pointer: cheap to copy, safe to
// share and read from any number of threads. Every factory builds a new value; nothing mutates.
//
// Contract of the accessors: each one names the kinds and states it accepts. Calling it on any
// other (the text of a number, the length of a null, the attribute of an unknown) is a programming
// error of the caller and throws base::ProgrammingError; callers test kind and state first. The
// same holds for building a collection from elements of different types.
//
// Iteration orders: lists and tuples by index, maps and objects by ascending byte order of keys,
// sets in set order: known non-null elements first (strings byte by byte, numbers numerically,
// false before true, anything else by its canonical text), then unknown elements, then nulls;
// elements that compare equal keep the order in which they were added. Set elements that are
// equal (Equals true) are merged; an element whose comparison is unknown never merges. Set
// equality is never unknown: a set holding such an element equals no set, itself included.
//
// Recursive operations (equality, canonical text, formatting, destruction) go as deep as the
// type, which DataType bounds to kMaxNestingDepth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "values/data_type.h"
#include "values/number.h"

namespace values {

class DataValue;

// Key to value, for building maps and objects.
using ValueMap = std::map<std::string, DataValue, std::less<>>;
// Key and value pairs in ascending byte order of keys: how maps and objects hold their elements.
using ValueEntries = std::vector<std::pair<std::string, DataValue>>;

namespace internal {
enum class ValueState : uint8_t { kKnown, kUnknown, kNull };
// The part of a value node that the inline accessors read; the payload lives in data_value.cpp.
struct ValueHeader {
  DataType type;
  ValueState state = ValueState::kKnown;
  bool wholly_known = true;
};
}  // namespace internal

// The outcome of a three-valued comparison.
enum class Tristate : uint8_t { kFalse, kTrue, kUnknown };

class DataValue {
 public:
  // Null of type `dynamic`, so that containers of values can be default-filled.
  DataValue();

  // Primitives. Text is normalised to Unicode form C (ASCII is taken as is).
  static DataValue Bool(bool value);
  static DataValue True() { return Bool(true); }
  static DataValue False() { return Bool(false); }
  static DataValue NumberVal(const Number& value);
  static DataValue Int(int64_t value) { return NumberVal(Number::FromInt64(value)); }
  static DataValue Uint(uint64_t value) { return NumberVal(Number::FromUint64(value)); }
  // Throws base::ProgrammingError for NaN.
  static DataValue Double(double value) { return NumberVal(Number::FromDouble(value)); }
  static DataValue String(std::string_view text);

  // Collections from at least one element (an empty vector or map is a programming error: use
  // the Empty* factories). The element type is that of the first element whose type is not
  // `dynamic`, or `dynamic` if all are; every element must have that type or `dynamic`.
  static DataValue List(std::vector<DataValue> elements);
  static DataValue Set(std::vector<DataValue> elements);
  // Keys are normalised to form C; should two keys normalise to the same text, the later one in
  // byte order of the given keys wins.
  static DataValue Map(const ValueMap& elements);
  // As Map, from pairs in any order; of equal (normalised) keys the later pair wins.
  static DataValue MapFromEntries(ValueEntries elements);
  static DataValue EmptyList(const DataType& element);
  static DataValue EmptySet(const DataType& element);
  static DataValue EmptyMap(const DataType& element);

  // Structures; the type is the object (tuple) type of the values' types. An empty map gives the
  // empty object, an empty vector the empty tuple. Attribute names are normalised as map keys.
  static DataValue Object(const ValueMap& attributes);
  static DataValue ObjectFromEntries(ValueEntries attributes);
  static DataValue EmptyObject();
  static DataValue Tuple(std::vector<DataValue> elements);
  static DataValue EmptyTuple();

  // Builders for a type already at hand, as decoders and coercion have it: the value takes
  // `type` itself rather than a type built from its elements, so nothing is rebuilt or sorted
  // and later type comparisons hit the pointer fast path.
  //
  // ObjectOfType: one entry per attribute of the object type `type`, in name order, each with
  // the attribute's name and a value of exactly its type.
  static DataValue ObjectOfType(const DataType& type, ValueEntries attributes);
  // ListOfType, SetOfType: `type` is a list (set) type; at least one element, each of its
  // element type or `dynamic`.
  static DataValue ListOfType(const DataType& type, std::vector<DataValue> elements);
  static DataValue SetOfType(const DataType& type, std::vector<DataValue> elements);
  // MapOfType: `type` is a map type; at least one entry in any order, each of its element type
  // or `dynamic`; keys as for MapFromEntries.
  static DataValue MapOfType(const DataType& type, ValueEntries entries);
  // Any other shape or type is a programming error (base::ProgrammingError).

  // Unknown and null values of any type. Unknown(Dynamic()) is the fully unknown value.
  static DataValue Unknown(const DataType& type);
  static DataValue Null(const DataType& type);

  const DataType& type() const { return node_->type; }
  bool IsKnown() const { return node_->state != internal::ValueState::kUnknown; }  // null: known
  bool IsNull() const { return node_->state == internal::ValueState::kNull; }
  // Known and, for collections and structures, every element or attribute wholly known. O(1).
  bool IsWhollyKnown() const { return node_->wholly_known; }

  // Known, non-null list, set, map or tuple: the number of elements.
  size_t Length() const;

  // Known, non-null list, set or tuple: the elements in iteration order.
  const std::vector<DataValue>& AsSequence() const;
  // Known, non-null map or object: the elements (attributes) in ascending byte order of keys.
  const ValueEntries& AsMapping() const;

  // Known, non-null object: the named attribute (base::ProgrammingError when it does not exist).
  const DataValue& GetAttribute(std::string_view name) const;
  // Known, non-null map: the element under `key`, or null when there is none.
  const DataValue* FindElement(std::string_view key) const;

  // Known, non-null primitives.
  const std::string& AsString() const;
  const Number& AsNumber() const;
  bool IsTrue() const;

  // Element iteration over a known, non-null list, set, map, tuple or object: f(key, element)
  // with the index as a number (lists, tuples), the key or attribute name as a string (maps,
  // objects), or the element itself (sets).
  template <class F>
  void ForEachElement(F&& f) const {
    if (type().IsMap() || type().IsObject()) {
      for (const auto& [key, element] : AsMapping()) f(DataValue::String(key), element);
    } else if (type().IsSet()) {
      for (const auto& element : AsSequence()) f(element, element);
    } else {
      int64_t index = 0;
      for (const auto& element : AsSequence()) f(DataValue::Int(index++), element);
    }
  }

  // Exact identity: equal types and states, payloads compared exactly, elements raw-equal.
  bool RawEquals(const DataValue& other) const;
  // Three-valued equality; the result is a bool value that may be unknown.
  DataValue Equals(const DataValue& other) const;

  // operator== is RawEquals, so values can be compared in containers and tests.
  friend bool operator==(const DataValue& a, const DataValue& b) { return a.RawEquals(b); }

 private:
  explicit DataValue(std::shared_ptr<const internal::ValueHeader> node) : node_(std::move(node)) {}
  // The header of a node that holds the payload of its kind (data_value.cpp); a null or unknown
  // value's node is the header alone.
  std::shared_ptr<const internal::ValueHeader> node_;

  friend struct ValueAccess;
};

// The three-valued equality of DataValue::Equals, without building a value.
Tristate Equal(const DataValue& a, const DataValue& b);

// The canonical text of a value, the basis of set order and set hashing: unknown "?", null "~",
// numbers per Number::ToShortString, "T"/"F", strings quoted with escapes, maps "{k:v;}", lists
// and sets "[e;]", tuples "<e;>", objects "<v;>" in name order.
std::string CanonicalForm(const DataValue& value);

// %v: the natural form (a string's text, a number's text, true/false, "null", "unknown", lists,
// sets and tuples "[a b]", maps and objects "map[k:v]"); %#v: a source-like literal such as
// values.String("a"), values.Unknown(values.String), values.List([]values.DataValue{...});
// %q quotes the %v form; %T "values.DataValue".
void GoFormat(std::string& out, const DataValue& value, const base::FormatSpec& spec);
std::string GoTypeName(const DataValue& value);

}  // namespace values
