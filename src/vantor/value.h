// The framework's generic value tree: the "any value" that configurations (`ResourceConfig`),
// the `Meta` maps of states and diffs, a diff's `NewExtra`, decoded JSON objects and the field
// readers and writers pass around.
//
// A `Value` is one of
//
//   absent   no value at all (a JSON null, a configuration attribute that is not set)
//   bool     true or false
//   int      a signed 64-bit integer
//   float    a 64-bit float
//   number   a JSON number kept as the literal text it was written with (only made by
//            `ParseJSON` with `JsonNumbers::kText` or by `Number`), for readers that must not
//            round it
//   string   text
//   list     an ordered sequence of values
//   map      string keys to values, iterated in ascending byte order of keys
//   set      the framework's hash-keyed set, an opaque `SetPayload` implemented above this layer
//
// Values are immutable: a copy shares the list, map and set nodes of the original, so copying is
// a few words and a reference count, and one value may be read from many threads at once. To
// change a collection, copy it out (`list()`, `map()`), edit the copy and build a new value.
// `DeepCopy` rebuilds every node, cloning set payloads, for holders that must not share nodes
// with the source (a set payload may be mutable behind its interface).
//
// Accessors of one kind (`bool_value()`, `map()`, ...) must only be called on values of that
// kind; the wrong kind throws `base::ProgrammingError`. Formatting follows the Go-style verbs of
// base/format.h: "%v" prints "map[a:1 b:[x y]]", "<nil>" for absent; "%#v" prints a source-like
// literal such as `map[string]interface {}{"a":1}`; "%T" the dynamic type's name ("int",
// "float64", "map[string]interface {}", "<nil>" for absent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/format.h"

namespace vantor {

class Value;

// The payload of a set value. The framework's `Set` implements it; this layer only compares,
// copies, prints and serializes sets through it. Implementations used inside a `Value` must not
// change once the value is built (or must be safe for concurrent reads).
class SetPayload {
 public:
  virtual ~SetPayload() = default;

  // The elements in the set's own order (its sorted element codes).
  virtual std::vector<Value> Elements() const = 0;
  // Structural equality with another set payload.
  virtual bool Equals(const SetPayload& other) const = 0;
  // A deep copy, sharing nothing mutable with this payload.
  virtual std::shared_ptr<const SetPayload> Clone() const = 0;
  // Writes the set for the verb of `spec` ('v' with or without '#', 's'); the type name for 'T'
  // is `TypeName()`.
  virtual void Format(std::string& out, const base::FormatSpec& spec) const = 0;
  virtual std::string TypeName() const = 0;
};

// How `ParseJSON` represents JSON numbers.
enum class JsonNumbers {
  kDouble,  // every number is a float, whole numbers too (the generic JSON decoder)
  kText,    // every number is a `number` holding its literal text
};

class Value {
 public:
  enum class Kind : uint8_t { kAbsent, kBool, kInt, kFloat, kNumber, kString, kList, kMap, kSet };

  using List = std::vector<Value>;
  using Map = std::map<std::string, Value, std::less<>>;

  // The absent value.
  Value() = default;

  static Value Bool(bool value) { return Value(std::in_place_index<1>, value); }
  static Value Int(int64_t value) { return Value(std::in_place_index<2>, value); }
  static Value Float(double value) { return Value(std::in_place_index<3>, value); }
  // A number kept as its literal text; `text` is not checked.
  static Value Number(std::string text);
  static Value String(std::string value) { return Value(std::in_place_index<5>, std::move(value)); }
  static Value FromList(List items);
  static Value FromMap(Map entries);
  static Value FromSet(std::shared_ptr<const SetPayload> set);

  Kind kind() const { return static_cast<Kind>(rep_.index()); }
  bool IsAbsent() const { return kind() == Kind::kAbsent; }
  bool IsBool() const { return kind() == Kind::kBool; }
  bool IsInt() const { return kind() == Kind::kInt; }
  bool IsFloat() const { return kind() == Kind::kFloat; }
  bool IsNumber() const { return kind() == Kind::kNumber; }
  bool IsString() const { return kind() == Kind::kString; }
  bool IsList() const { return kind() == Kind::kList; }
  bool IsMap() const { return kind() == Kind::kMap; }
  bool IsSet() const { return kind() == Kind::kSet; }

  bool bool_value() const;
  int64_t int_value() const;
  double float_value() const;
  // The literal text of a `number`.
  const std::string& number_text() const;
  const std::string& string_value() const;
  const List& list() const;
  const Map& map() const;
  const SetPayload& set() const;
  const std::shared_ptr<const SetPayload>& set_ptr() const;

  // True for a string value equal to `text`.
  bool IsStringEqual(std::string_view text) const { return IsString() && string_value() == text; }
  // The entry `key` of a map value, or null when the value is no map or lacks the key.
  const Value* Find(std::string_view key) const;

  // A copy that shares no node with this value; set payloads are cloned.
  Value DeepCopy() const;

  // The JSON form: absent is null, a set is an array of its elements, a `number` is written as
  // an integer when its text is one and as a double otherwise. A float that is not finite has
  // no JSON form and is written as null.
  nlohmann::json ToJSON() const;
  std::string DumpJSON() const;
  // The value of a JSON document: objects become maps, arrays lists, integers ints (an unsigned
  // one above the int64 range a float), other numbers floats.
  static Value FromJSON(const nlohmann::json& json);
  // Parses JSON text with the number representation `numbers`. Fails with the parser's message
  // on malformed text.
  static base::Result<Value> ParseJSON(std::string_view text,
                                       JsonNumbers numbers = JsonNumbers::kDouble);

  // Structural equality: same kind and equal payloads (floats compared as doubles, sets by
  // `SetPayload::Equals`). An int never equals a float, as in the framework's deep comparison.
  friend bool operator==(const Value& a, const Value& b);

 private:
  struct NumberText {
    std::string text;
  };
  using Rep = std::variant<std::monostate, bool, int64_t, double, NumberText, std::string,
                           std::shared_ptr<const List>, std::shared_ptr<const Map>,
                           std::shared_ptr<const SetPayload>>;

  // Builds the payload in place: a factory's value is made once, not moved into place.
  template <size_t I, class... Args>
  explicit Value(std::in_place_index_t<I> index, Args&&... args)
      : rep_(index, std::forward<Args>(args)...) {}
  [[noreturn]] void wrongKind(Kind wanted) const;

  Rep rep_;
};

// The name of a kind, as in programming-error messages ("map", "list", ...).
std::string_view KindName(Value::Kind kind);

void GoFormat(std::string& out, const Value& value, const base::FormatSpec& spec);
std::string GoTypeName(const Value& value);

}  // namespace vantor
