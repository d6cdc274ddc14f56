/*
 * Builds type descriptions as nodes, compares them and renders them as text. The factories work
 * out hash, nesting depth and the presence of dynamic types once, from the children's stored
 * values, so later queries need no walk. Nodes are held through pointers to const and are filled
 * completely before a DataType wraps them. Equality relies on the stored hash and on the canonical
 * attribute names set up at construction, while the rendering functions walk the type recursively.
 */
#include "values/data_type.h"

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "values/internal/unicode.h"

namespace values {

using values::internal::IsASCII;
using values::internal::NormalizeNFC;

// One layout serves all kinds, with unused members left empty. Keeping an object's attribute types
// in elements as well as in the map lets equality compare plain vectors.
struct DataType::Node : internal::TypeHeader {
  AttributeTypeMap attributes;     // object
  std::vector<DataType> elements;  // tuple; the one element type of a list, set or map; the
                                   // attribute types of an object, in name order
  std::string names;               // object: every name, length-prefixed, for one-step compares
};

namespace {

// The result depends on the order of the calls, so a tuple of string and number is meant to hash
// differently from one of number and string.
size_t mixHash(size_t seed, size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Makes a node without children. It also serves the empty object and empty tuple, whose attribute
// and element lists are then simply empty.
std::shared_ptr<const internal::TypeHeader> makeLeaf(TypeKind kind) {
  auto node = std::make_shared<DataType::Node>();
  node->kind = kind;
  node->has_dynamic = kind == TypeKind::kDynamic;
  node->hash = mixHash(0, static_cast<size_t>(kind));
  return node;
}

// Takes the depth of the node being built, and exactly kMaxNestingDepth still passes. Limiting it
// at construction also bounds the recursion of the functions that walk a type.
void checkDepth(int depth) {
  if (depth > kMaxNestingDepth) {
    base::ThrowProgrammingError(
        base::Sprintf("type nesting deeper than %d levels", kMaxNestingDepth));
  }
}

const char* kindName(TypeKind kind) {
  switch (kind) {
    case TypeKind::kBool:
      return "bool";
    case TypeKind::kNumber:
      return "number";
    case TypeKind::kString:
      return "string";
    case TypeKind::kList:
      return "list";
    case TypeKind::kSet:
      return "set";
    case TypeKind::kMap:
      return "map";
    case TypeKind::kObject:
      return "object";
    case TypeKind::kTuple:
      return "tuple";
    case TypeKind::kDynamic:
      return "dynamic";
  }
  return "?";
}

[[noreturn]] void wrongKind(const char* accessor, TypeKind kind) {
  base::ThrowProgrammingError(
      base::Sprintf("DataType::%s called on a type of kind %s", accessor, kindName(kind)));
}

}  // namespace

// A default-constructed type is dynamic rather than empty, so it has a node and its accessors can
// be called.
DataType::DataType() : DataType(Dynamic()) {}

DataType DataType::Bool() {
  // Created on first use, which the language makes thread-safe, and never deleted, so it stays
  // usable during program exit. Calls hand out copies of this one object; the other fixed types
  // below follow the same pattern.
  static const DataType* const kType = new DataType(makeLeaf(TypeKind::kBool));
  return *kType;
}
DataType DataType::Number() {
  static const DataType* const kType = new DataType(makeLeaf(TypeKind::kNumber));
  return *kType;
}
DataType DataType::String() {
  static const DataType* const kType = new DataType(makeLeaf(TypeKind::kString));
  return *kType;
}
DataType DataType::Dynamic() {
  static const DataType* const kType = new DataType(makeLeaf(TypeKind::kDynamic));
  return *kType;
}

// The caller must pass a list, set or map kind, as it is not checked. Depth is one more than the
// element's, and the hash covers both kind and element, so a list and a set of string are told
// apart.
DataType DataType::Collection(TypeKind kind, const DataType& element) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->has_dynamic = element.HasDynamicTypes();
  node->depth = element.depth() + 1;
  checkDepth(node->depth);
  node->hash = mixHash(mixHash(0, static_cast<size_t>(kind)), element.Hash());
  node->elements.push_back(element);
  return DataType(std::move(node));
}

DataType DataType::List(const DataType& element) { return Collection(TypeKind::kList, element); }
DataType DataType::Set(const DataType& element) { return Collection(TypeKind::kSet, element); }
DataType DataType::Map(const DataType& element) { return Collection(TypeKind::kMap, element); }

DataType DataType::Object(const AttributeTypeMap& attributes) {
  return Object(AttributeTypeMap(attributes));
}

DataType DataType::Object(AttributeTypeMap&& attributes) {
  if (attributes.empty()) return EmptyObject();
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::kObject;
  // ASCII text is already in NFC, so such a map can be moved in whole without touching its names.
  const bool ascii = std::all_of(attributes.begin(), attributes.end(),
                                 [](const auto& attribute) { return IsASCII(attribute.first); });
  if (ascii) {
    node->attributes = std::move(attributes);
  } else {
    for (const auto& [name, type] : attributes) {
      // Two spellings of one name can become equal here, for instance an accented letter written
      // as one code point or as two. The later entry in map order then wins and the object has
      // fewer attributes than were passed in.
      node->attributes.insert_or_assign(NormalizeNFC(name), type);
    }
  }
  node->elements.reserve(node->attributes.size());
  size_t hash = mixHash(0, static_cast<size_t>(TypeKind::kObject));
  int depth = 1;
  for (const auto& [name, type] : node->attributes) {
    // The length prefix keeps different name lists from running together: a and bc give "1:a2:bc",
    // while ab and c give "2:ab1:c".
    node->names += std::to_string(name.size());
    node->names += ':';
    node->names += name;
    node->elements.push_back(type);
    node->has_dynamic = node->has_dynamic || type.HasDynamicTypes();
    depth = std::max(depth, type.depth() + 1);
    hash = mixHash(mixHash(hash, std::hash<std::string>{}(name)), type.Hash());
  }
  checkDepth(depth);
  node->depth = depth;
  node->hash = hash;
  return DataType(std::move(node));
}

DataType DataType::EmptyObject() {
  static const DataType* const kType = new DataType(makeLeaf(TypeKind::kObject));
  return *kType;
}

DataType DataType::Tuple(std::vector<DataType> elements) {
  if (elements.empty()) return EmptyTuple();
  auto node = std::make_shared<Node>();
  node->kind = TypeKind::kTuple;
  size_t hash = mixHash(0, static_cast<size_t>(TypeKind::kTuple));
  int depth = 1;
  for (const auto& type : elements) {
    node->has_dynamic = node->has_dynamic || type.HasDynamicTypes();
    depth = std::max(depth, type.depth() + 1);
    hash = mixHash(hash, type.Hash());
  }
  checkDepth(depth);
  node->depth = depth;
  node->hash = hash;
  // The move has to come last, because the loop above still reads the vector.
  node->elements = std::move(elements);
  return DataType(std::move(node));
}

DataType DataType::EmptyTuple() {
  static const DataType* const kType = new DataType(makeLeaf(TypeKind::kTuple));
  return *kType;
}

// The cast is valid because the factories here, makeLeaf included, allocate a full Node even for
// types without children.
const DataType::Node& DataType::node() const { return static_cast<const Node&>(*node_); }

bool DataType::IsPrimitive() const { return IsBool() || IsNumber() || IsString(); }
bool DataType::IsCollection() const { return IsList() || IsSet() || IsMap(); }
bool DataType::IsStructural() const { return IsObject() || IsTuple(); }

// The reference points into the node, so it must not outlive the last DataType that holds that
// node.
const DataType& DataType::ElementType() const {
  if (!IsCollection()) wrongKind("ElementType", kind());
  return node().elements.front();
}

const AttributeTypeMap& DataType::AttributeTypes() const {
  if (!IsObject()) wrongKind("AttributeTypes", kind());
  return node().attributes;
}

bool DataType::HasAttribute(std::string_view name) const {
  const auto& attributes = AttributeTypes();
  // Looks names up in the normalized form that Object stored, otherwise a different spelling of
  // the same name would be missed.
  if (IsASCII(name)) return attributes.find(name) != attributes.end();
  return attributes.find(NormalizeNFC(name)) != attributes.end();
}

// An absent name is a programming error, so ask HasAttribute first when the name may be missing.
const DataType& DataType::AttributeType(std::string_view name) const {
  const auto& attributes = AttributeTypes();
  auto it = IsASCII(name) ? attributes.find(name) : attributes.find(NormalizeNFC(name));
  if (it == attributes.end()) {
    base::ThrowProgrammingError(base::Sprintf("object type has no attribute %q", name));
  }
  return it->second;
}

const std::vector<DataType>& DataType::TupleElementTypes() const {
  if (!IsTuple()) wrongKind("TupleElementTypes", kind());
  return node().elements;
}

size_t DataType::TupleLength() const { return TupleElementTypes().size(); }

bool DataType::StructurallyEqual(const DataType& a, const DataType& b) {
  const Node* x = &a.node();
  const Node* y = &b.node();
  if (x == y) return true;
  // A different hash settles inequality cheaply. An equal one proves nothing, so the contents are
  // still compared below.
  if (x->kind != y->kind || x->hash != y->hash) return false;
  switch (x->kind) {
    case TypeKind::kObject:
      // Types are stored in name order, so once the names agree the two vectors line up attribute
      // by attribute.
      return x->names == y->names && x->elements == y->elements;
    case TypeKind::kList:
    case TypeKind::kSet:
    case TypeKind::kMap:
    case TypeKind::kTuple:
      return x->elements == y->elements;
    default:
      return true;
  }
}

namespace {

// Objects and tuples appear by kind alone, so a list of objects reads "list of object" whatever
// the attributes. In constraint mode dynamic is "any single type" as an element and "any type" on
// its own.
void appendFriendlyName(std::string& out, const DataType& type, TypeNameMode mode) {
  switch (type.kind()) {
    case TypeKind::kList:
    case TypeKind::kSet:
    case TypeKind::kMap: {
      out += kindName(type.kind());
      out += " of ";
      if (mode == TypeNameMode::kConstraint && type.ElementType().IsDynamic()) {
        out += "any single type";
      } else {
        appendFriendlyName(out, type.ElementType(), mode);
      }
      return;
    }
    case TypeKind::kDynamic:
      out += mode == TypeNameMode::kConstraint ? "any type" : "dynamic";
      return;
    default:
      out += kindName(type.kind());
      return;
  }
}

// Spells the type out in full, unlike the friendly name: a list of string becomes
// values.List(values.String), and attributes follow in name order.
void appendGoLiteral(std::string& out, const DataType& type) {
  switch (type.kind()) {
    case TypeKind::kBool:
      out += "values.Bool";
      return;
    case TypeKind::kNumber:
      out += "values.Number";
      return;
    case TypeKind::kString:
      out += "values.String";
      return;
    case TypeKind::kDynamic:
      out += "values.Dynamic";
      return;
    case TypeKind::kList:
    case TypeKind::kSet:
    case TypeKind::kMap:
      out += type.IsList() ? "values.List(" : type.IsSet() ? "values.Set(" : "values.Map(";
      appendGoLiteral(out, type.ElementType());
      out += ')';
      return;
    case TypeKind::kObject: {
      if (type.AttributeTypes().empty()) {
        out += "values.EmptyObject";
        return;
      }
      out += "values.Object(map[string]values.DataType{";
      bool first = true;
      for (const auto& [name, attribute] : type.AttributeTypes()) {
        if (!first) out += ", ";
        first = false;
        base::AppendQuoted(out, name);
        out += ':';
        appendGoLiteral(out, attribute);
      }
      out += "})";
      return;
    }
    case TypeKind::kTuple: {
      if (type.TupleElementTypes().empty()) {
        out += "values.EmptyTuple";
        return;
      }
      out += "values.Tuple([]values.DataType{";
      bool first = true;
      for (const auto& element : type.TupleElementTypes()) {
        if (!first) out += ", ";
        first = false;
        appendGoLiteral(out, element);
      }
      out += "})";
      return;
    }
  }
}

}  // namespace

std::string FriendlyTypeName(const DataType& type, TypeNameMode mode) {
  std::string out;
  appendFriendlyName(out, type, mode);
  return out;
}

void GoFormat(std::string& out, const DataType& type, const base::FormatSpec& spec) {
  switch (spec.verb) {
    case 'v':
      if (spec.sharp) {
        // The literal is built in a string of its own so that padding applies to the whole text
        // and not to its parts.
        std::string literal;
        appendGoLiteral(literal, type);
        base::AppendPadded(out, literal, spec);
        return;
      }
      [[fallthrough]];
    case 's':
      base::AppendPadded(out, FriendlyTypeName(type), spec);
      return;
    case 'q':
      base::AppendPadded(out, base::Quote(FriendlyTypeName(type)), spec);
      return;
    case 'T':
      base::AppendPadded(out, GoTypeName(type), spec);
      return;
    default:
      base::FormatBadVerb(out, spec, GoTypeName(type), FriendlyTypeName(type));
  }
}

std::string GoTypeName(const DataType&) { return "values.DataType"; }

}  // namespace values
