// DataType: the type of a dynamic value. One of the primitive kinds (bool, number, string), the
// collection kinds (list, set, map of one element type), the structural kinds (object with named
// attribute types, tuple with positional element types) or the `dynamic` pseudo-type, which
// stands for "any type" where a type is expected and is the type of a value whose type is not yet
// known.
//
// A DataType is an immutable node behind a shared pointer: copying is a reference-count bump, the
// primitive and dynamic types are process-wide singletons, and equality is structural with a
// pointer-identity fast path. Safe to share and read from any number of threads.
//
// Nesting is bounded: a type deeper than kMaxNestingDepth cannot be built (the factory throws
// base::ProgrammingError), so every recursive operation on types and on values of those types
// (equality, conversion, transform, FriendlyTypeName, the encoders) has a fixed stack bound.
// Decoders of outside data check the depth first and report an error instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"

namespace values {

// The deepest nesting of collection and structural types (and so of values) that can be built.
// A primitive type has depth 1; a list of strings depth 2. The walks over values of the deepest
// types (the decoders, the encoders above all) take about 3 KiB of stack a level in the
// sanitizer build, so that this many levels use under half of a 1 MiB thread stack.
inline constexpr int kMaxNestingDepth = 128;

enum class TypeKind : uint8_t {
  kBool,
  kNumber,
  kString,
  kList,
  kSet,
  kMap,
  kObject,
  kTuple,
  kDynamic,
};

class DataType;

namespace internal {
// The part of a type node that the inline accessors read; the rest lives in data_type.cpp.
struct TypeHeader {
  TypeKind kind = TypeKind::kDynamic;
  bool has_dynamic = false;
  int depth = 1;
  size_t hash = 0;
};
}  // namespace internal

// Attribute name to type, in ascending byte order of names. Lookups accept string_view.
using AttributeTypeMap = std::map<std::string, DataType, std::less<>>;

class DataType {
 public:
  // The `dynamic` pseudo-type, so that containers of types can be default-filled.
  DataType();

  static DataType Bool();
  static DataType Number();
  static DataType String();
  static DataType Dynamic();
  static DataType List(const DataType& element);
  static DataType Set(const DataType& element);
  static DataType Map(const DataType& element);
  // Attribute names are normalised to Unicode form C. Should two names normalise to the same
  // text, the one that sorts later in byte order of the given names wins.
  static DataType Object(const AttributeTypeMap& attributes);
  // As above; takes the map over when its names are already normalised.
  static DataType Object(AttributeTypeMap&& attributes);
  static DataType EmptyObject();
  static DataType Tuple(std::vector<DataType> elements);
  static DataType EmptyTuple();

  TypeKind kind() const { return node_->kind; }
  bool IsBool() const { return kind() == TypeKind::kBool; }
  bool IsNumber() const { return kind() == TypeKind::kNumber; }
  bool IsString() const { return kind() == TypeKind::kString; }
  bool IsList() const { return kind() == TypeKind::kList; }
  bool IsSet() const { return kind() == TypeKind::kSet; }
  bool IsMap() const { return kind() == TypeKind::kMap; }
  bool IsObject() const { return kind() == TypeKind::kObject; }
  bool IsTuple() const { return kind() == TypeKind::kTuple; }
  bool IsDynamic() const { return kind() == TypeKind::kDynamic; }
  // bool, number or string.
  bool IsPrimitive() const;
  // list, set or map.
  bool IsCollection() const;
  // object or tuple.
  bool IsStructural() const;

  // The element type of a list, set or map. Throws base::ProgrammingError for other kinds.
  const DataType& ElementType() const;

  // Objects only (base::ProgrammingError otherwise). `AttributeType` also throws when the
  // attribute does not exist; test with HasAttribute first.
  const AttributeTypeMap& AttributeTypes() const;
  bool HasAttribute(std::string_view name) const;
  const DataType& AttributeType(std::string_view name) const;

  // Tuples only (base::ProgrammingError otherwise).
  const std::vector<DataType>& TupleElementTypes() const;
  size_t TupleLength() const;

  // True when this type is `dynamic` or any type nested in it is. O(1): cached at construction.
  bool HasDynamicTypes() const { return node_->has_dynamic; }

  // Nesting depth, 1 for primitives and `dynamic`.
  int depth() const { return node_->depth; }

  // Structural equality.
  friend bool operator==(const DataType& a, const DataType& b) {
    return a.node_ == b.node_ || StructurallyEqual(a, b);
  }

  // A hash consistent with ==, cached at construction (for hash maps keyed by type).
  size_t Hash() const { return node_->hash; }

  struct Node;

 private:
  explicit DataType(std::shared_ptr<const internal::TypeHeader> node) : node_(std::move(node)) {}
  static DataType Collection(TypeKind kind, const DataType& element);
  static bool StructurallyEqual(const DataType& a, const DataType& b);
  const Node& node() const;

  std::shared_ptr<const internal::TypeHeader> node_;  // points into a Node
};

enum class TypeNameMode {
  // "list of string", "dynamic".
  kName,
  // The wording of "... required" messages: "list of any single type", "any type".
  kConstraint,
};

// The user-facing name of a type in either mode.
std::string FriendlyTypeName(const DataType& type, TypeNameMode mode = TypeNameMode::kName);

// %v and %s print the friendly name; %#v a source-like literal such as
// values.List(values.String) or values.Object(map[string]values.DataType{"id":values.String});
// %q the friendly name quoted; %T "values.DataType".
void GoFormat(std::string& out, const DataType& type, const base::FormatSpec& spec);
std::string GoTypeName(const DataType& type);

}  // namespace values

template <>
struct std::hash<values::DataType> {
  size_t operator()(const values::DataType& type) const { return type.Hash(); }
};
