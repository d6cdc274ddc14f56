/*
 * Builds, reads, compares and prints dynamic values, which are held as nodes behind shared const
 * pointers. The factories check or derive a type, put the payload into its canonical form (Unicode
 * form C text, ascending unique keys, set order), cache whether it is wholly known, and only then
 * hand the node to a DataValue. Nothing here changes a node after that, so the process-wide nodes
 * for booleans, nulls and empty structures can be shared freely. The accessors check state and
 * kind before they cast a node to its payload struct. Lookup and both equality walks rely on the
 * canonical order: one searches by halves, the others compare entries position by position.
 */
#include "values/data_value.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/error.h"
#include "values/internal/set_order.h"
#include "values/internal/unicode.h"

namespace values {

using values::internal::IsASCII;
using values::internal::NormalizeNFC;

using internal::ValueHeader;
using internal::ValueState;

namespace {

// A known value's node holds the payload of its type's kind, and only that: a string costs one
// small allocation, not room for every kind.
struct BoolNode : ValueHeader {
  bool boolean = false;
};
struct NumberNode : ValueHeader {
  Number number;
};
struct StringNode : ValueHeader {
  std::string text;
};
// list, set, tuple
struct SequenceNode : ValueHeader {
  // Lists and tuples keep the order given; a set holds its elements as NormalizeSetElements left
  // them.
  std::vector<DataValue> elements;
  // Runs parallel to `elements`, so the two must be produced and replaced together. It stays empty
  // for lists and tuples.
  std::vector<uint32_t> hashes;  // set: the bucket of each element
};
// map, object, in ascending key order
struct MappingNode : ValueHeader {
  // Keys are in Unicode form C, ascending and without duplicates. findEntry searches on that
  // basis, and for objects the position also matches the attribute's position in the type.
  ValueEntries entries;
};

// The node of a known value of `type`, of the kind that holds its payload.
template <class N>
std::shared_ptr<N> knownNode(const DataType& type) {
  // Only the type is set here, so the header's defaults have to describe a known value. Containers
  // overwrite `wholly_known` once they have looked at their elements.
  auto node = std::make_shared<N>();
  node->type = type;
  return node;
}

// The payload node of a known value (the caller has checked state and kind).
template <class N>
const N& payload(const ValueHeader& node) {
  // The cast is unchecked: N must be the struct the node was created as, and a null or unknown
  // node has no payload behind its header at all.
  return static_cast<const N&>(node);
}

}  // namespace

// Gives the free functions of this file their way into a value's node pointer. Make takes the node
// as const, so a node has to be filled in completely before it is passed.
struct ValueAccess {
  static DataValue Make(std::shared_ptr<const ValueHeader> node) {
    return DataValue(std::move(node));
  }
  static const ValueHeader& NodeOf(const DataValue& value) { return *value.node_; }
};

namespace {

// A null or unknown value: the header alone.
std::shared_ptr<ValueHeader> stateNode(const DataType& type, ValueState state) {
  auto node = std::make_shared<ValueHeader>();
  node->type = type;
  node->state = state;
  // A null counts as wholly known: comparing it with a known value has a definite answer. Only the
  // unknown state clears the flag.
  node->wholly_known = state != ValueState::kUnknown;
  return node;
}

// The known value of a collection or structure type that has no elements.
DataValue emptyValue(const DataType& type) {
  // An object or tuple type passed here must declare no attributes or elements, because the node
  // gets none and later code pairs entries with the type by position.
  if (type.IsMap() || type.IsObject()) return ValueAccess::Make(knownNode<MappingNode>(type));
  return ValueAccess::Make(knownNode<SequenceNode>(type));
}

[[noreturn]] void misuse(std::string_view accessor, const DataValue& value) {
  // The unknown test comes first, so a value is called null only once it is established as known.
  const char* state = !value.IsKnown() ? "an unknown" : value.IsNull() ? "a null" : "a known";
  base::ThrowProgrammingError(base::Sprintf("DataValue::%s called on %s value of type %s", accessor,
                                            state, FriendlyTypeName(value.type())));
}

// Throws unless `value` is known, non-null and of one of the given kinds.
template <class N, class... Kinds>
const N& require(std::string_view accessor, const DataValue& value, Kinds... kinds) {
  const ValueHeader& node = ValueAccess::NodeOf(value);
  // The fold accepts the value if its kind equals any of those listed. The caller must list only
  // kinds whose nodes are of type N, since the cast below depends on this test alone.
  if (node.state != ValueState::kKnown || !((node.type.kind() == kinds) || ...)) {
    misuse(accessor, value);
  }
  return payload<N>(node);
}

// The element type of a collection built from `elements`, per the collection rule.
DataType collectionElementType(std::string_view kind, const std::vector<DataValue>& elements) {
  // The first type that is not `dynamic` decides, wherever it stands: a dynamic unknown followed
  // by a string gives string. If every element is dynamic, the element type stays dynamic.
  DataType element_type = DataType::Dynamic();
  for (const auto& element : elements) {
    if (!element.type().IsDynamic()) {
      element_type = element.type();
      break;
    }
  }
  // Every element is then held against that type, with dynamic ones passing. A number followed by
  // a string throws "inconsistent list element types (number then string)". No conversion is
  // attempted here.
  for (const auto& element : elements) {
    if (!element.type().IsDynamic() && !(element.type() == element_type)) {
      base::ThrowProgrammingError(base::Sprintf("inconsistent %s element types (%s then %s)", kind,
                                                FriendlyTypeName(element_type),
                                                FriendlyTypeName(element.type())));
    }
  }
  return element_type;
}

bool allWhollyKnown(const std::vector<DataValue>& elements) {
  return std::all_of(elements.begin(), elements.end(),
                     [](const DataValue& e) { return e.IsWhollyKnown(); });
}
bool allWhollyKnown(const ValueEntries& entries) {
  return std::all_of(entries.begin(), entries.end(),
                     [](const auto& e) { return e.second.IsWhollyKnown(); });
}

DataValue sequenceValue(const DataType& type, std::vector<DataValue> elements,
                        std::vector<uint32_t> hashes = {}) {
  auto node = knownNode<SequenceNode>(type);
  // Must be computed before the elements are moved out on the next line. Caching it in the node
  // spares equality a walk through the whole tree to learn whether an unknown can turn up.
  node->wholly_known = allWhollyKnown(elements);
  node->elements = std::move(elements);
  node->hashes = std::move(hashes);
  return ValueAccess::Make(std::move(node));
}

DataValue mappingValue(const DataType& type, ValueEntries entries) {
  auto node = knownNode<MappingNode>(type);
  node->wholly_known = allWhollyKnown(entries);
  node->entries = std::move(entries);
  return ValueAccess::Make(std::move(node));
}

// Sorts by key; of equal keys the last one given stays.
void normalizeEntries(ValueEntries& entries) {
  // Stays true only while keys are strictly ascending, so a duplicate clears it as well as a
  // misplaced key. Each key is compared after normalisation, and its predecessor has been
  // normalised in the round before.
  bool in_order = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto& key = entries[i].first;
    if (!IsASCII(key)) key = NormalizeNFC(key);
    in_order = in_order && (i == 0 || entries[i - 1].first < key);
  }
  // Decoders meet keys in order far more often than not.
  if (in_order) return;
  // Stability matters: entries with equal keys keep the order in which they were given, which is
  // how the loop below can tell the last one.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto out = entries.begin();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    auto next = std::next(it);
    // Skips an entry when its successor has the same key, so only the last of a run is kept. For
    // example a:1, b:2, a:3 sorts to a:1, a:3, b:2 and is compacted to a:3, b:2.
    if (next != entries.end() && next->first == it->first) continue;
    // The test avoids moving an entry onto itself, which happens until the first duplicate has
    // been dropped.
    if (out != it) *out = std::move(*it);
    ++out;
  }
  entries.erase(out, entries.end());
}

ValueEntries entriesOf(const ValueMap& map) {
  ValueEntries entries;
  entries.reserve(map.size());
  bool ascii = true;
  for (const auto& [key, value] : map) {
    ascii = ascii && IsASCII(key);
    entries.emplace_back(key, value);
  }
  // With ASCII keys alone the entries are used in the map's own iteration order, so ValueMap must
  // iterate in ascending byte order. Normalising other keys can change their order or make two of
  // them equal, hence the full pass.
  if (!ascii) normalizeEntries(entries);
  return entries;
}

DataValue makeMap(ValueEntries entries) {
  if (entries.empty()) {
    base::ThrowProgrammingError("DataValue::Map needs at least one element; use EmptyMap");
  }
  std::vector<DataValue> values;
  values.reserve(entries.size());
  // The values are copied, which leaves `entries` intact to be moved into the node after the
  // element type has been derived.
  for (const auto& entry : entries) values.push_back(entry.second);
  return mappingValue(DataType::Map(collectionElementType("map", values)), std::move(entries));
}

DataValue makeObject(ValueEntries entries) {
  if (entries.empty()) return DataValue::EmptyObject();
  AttributeTypeMap types;
  // The entries arrive sorted and unique, so the end is the right hint for each insertion and the
  // type's attributes line up one to one with the entries. A duplicate name would leave the type
  // shorter than the payload.
  for (const auto& [name, value] : entries) types.emplace_hint(types.end(), name, value.type());
  return mappingValue(DataType::Object(std::move(types)), std::move(entries));
}

// Throws unless `type` is of `kind` and, for collections, every element has its element type
// or `dynamic`.
template <class Range, class Get>
void requireElementsOf(std::string_view factory, const DataType& type, TypeKind kind,
                       const Range& range, Get get) {
  // The kind is checked before ElementType() is called, so the error names the factory that was
  // misused. `get` picks the value out of an item, letting one check serve plain sequences and
  // key-value entries.
  if (type.kind() != kind) {
    base::ThrowProgrammingError(
        base::Sprintf("DataValue::%s called with type %s", factory, FriendlyTypeName(type)));
  }
  if (range.empty()) {
    base::ThrowProgrammingError(base::Sprintf("DataValue::%s needs at least one element", factory));
  }
  const DataType& element_type = type.ElementType();
  for (const auto& item : range) {
    const DataType& have = get(item).type();
    // A dynamic element is let through beside typed ones. The equality functions take this into
    // account when they decide whether types still need comparing.
    if (!have.IsDynamic() && !(have == element_type)) {
      base::ThrowProgrammingError(base::Sprintf("DataValue::%s: element of type %s in a %s",
                                                factory, FriendlyTypeName(have),
                                                FriendlyTypeName(type)));
    }
  }
}

const DataValue& identity(const DataValue& value) { return value; }
const DataValue& entryValue(const std::pair<std::string, DataValue>& entry) { return entry.second; }

const DataValue& singleton(bool which_true) {
  // Built once on first use and never deleted, so references to it stay valid until the process
  // ends, static destruction included.
  static const DataValue* const kTrue = [] {
    auto node = knownNode<BoolNode>(DataType::Bool());
    node->boolean = true;
    return new DataValue(ValueAccess::Make(std::move(node)));
  }();
  static const DataValue* const kFalse =
      new DataValue(ValueAccess::Make(knownNode<BoolNode>(DataType::Bool())));
  return which_true ? *kTrue : *kFalse;
}

// The null or unknown value of a primitive type: one node each for the process, since a value
// in one of these states carries nothing but its type.
const DataValue& primitiveState(const DataType& type, ValueState state) {
  static const auto* const kValues = [] {
    auto* values = new std::vector<DataValue>();
    // The order of both loops fixes the index computed below: bool, number, string, and for each
    // of them null before unknown.
    for (const DataType& t : {DataType::Bool(), DataType::Number(), DataType::String()}) {
      for (ValueState st : {ValueState::kNull, ValueState::kUnknown}) {
        values->push_back(ValueAccess::Make(stateNode(t, st)));
      }
    }
    return values;
  }();
  // An unknown string has kind 2 and lands at 2 * 2 + 1 = 5, the last of the six entries. Any type
  // other than bool or number is taken for string, so callers must make sure that the type is
  // primitive.
  const size_t kind = type.IsBool() ? 0 : type.IsNumber() ? 1 : 2;
  return (*kValues)[2 * kind + (state == ValueState::kNull ? 0 : 1)];
}

const DataValue& unknownBool() { return primitiveState(DataType::Bool(), ValueState::kUnknown); }

const DataValue& nullDynamic() {
  static const DataValue* const kValue =
      new DataValue(ValueAccess::Make(stateNode(DataType::Dynamic(), ValueState::kNull)));
  return *kValue;
}

}  // namespace

DataValue::DataValue() : DataValue(nullDynamic()) {}

DataValue DataValue::Bool(bool value) { return singleton(value); }

DataValue DataValue::NumberVal(const Number& value) {
  auto node = knownNode<NumberNode>(DataType::Number());
  node->number = value;
  return ValueAccess::Make(std::move(node));
}

DataValue DataValue::String(std::string_view text) {
  auto node = knownNode<StringNode>(DataType::String());
  if (IsASCII(text)) {
    node->text.assign(text);
  } else {
    // Text is stored in one normal form, so two spellings of the same characters become equal
    // bytes, and equality can compare the strings directly.
    node->text = NormalizeNFC(text);
  }
  return ValueAccess::Make(std::move(node));
}

DataValue DataValue::List(std::vector<DataValue> elements) {
  if (elements.empty()) {
    base::ThrowProgrammingError("DataValue::List needs at least one element; use EmptyList");
  }
  const DataType type = DataType::List(collectionElementType("list", elements));
  return sequenceValue(type, std::move(elements));
}

DataValue DataValue::Set(std::vector<DataValue> elements) {
  if (elements.empty()) {
    base::ThrowProgrammingError("DataValue::Set needs at least one element; use EmptySet");
  }
  const DataType type = DataType::Set(collectionElementType("set", elements));
  // Works on `elements` in place, so it has to run before they are moved into the node. The hashes
  // belong to the elements as this call leaves them.
  std::vector<uint32_t> hashes = internal::NormalizeSetElements(elements);
  return sequenceValue(type, std::move(elements), std::move(hashes));
}

DataValue DataValue::Map(const ValueMap& elements) { return makeMap(entriesOf(elements)); }

DataValue DataValue::MapFromEntries(ValueEntries elements) {
  normalizeEntries(elements);
  return makeMap(std::move(elements));
}

// Unlike ObjectFromEntries, this neither sorts nor normalises: the attributes must already be in
// the type's order, under the names as the type spells them. In return the given type is reused
// instead of being rebuilt.
DataValue DataValue::ObjectOfType(const DataType& type, ValueEntries attributes) {
  if (!type.IsObject()) {
    base::ThrowProgrammingError(
        base::Sprintf("DataValue::ObjectOfType called with type %s", FriendlyTypeName(type)));
  }
  const AttributeTypeMap& types = type.AttributeTypes();
  // Equal counts keep the iterator below inside `attributes` while the loop runs over the declared
  // types.
  if (attributes.size() != types.size()) {
    base::ThrowProgrammingError(base::Sprintf(
        "DataValue::ObjectOfType: %d values for %d attributes", attributes.size(), types.size()));
  }
  if (types.empty()) return EmptyObject();
  auto attribute = attributes.begin();
  for (const auto& [name, attribute_type] : types) {
    const auto& [given_name, value] = *attribute++;
    // Both sides are walked in step, so order matters as much as presence: values given as b, a
    // for a type declaring a, b fail at the first step.
    if (given_name != name) {
      base::ThrowProgrammingError(base::Sprintf(
          "DataValue::ObjectOfType: attribute %q where %q is declared", given_name, name));
    }
    // The types must match exactly. A dynamic null or unknown is refused for a string attribute,
    // although the collection factories would accept one as an element.
    if (!(value.type() == attribute_type)) {
      base::ThrowProgrammingError(
          base::Sprintf("DataValue::ObjectOfType: attribute %q of type %s where %s is declared",
                        name, FriendlyTypeName(value.type()), FriendlyTypeName(attribute_type)));
    }
  }
  return mappingValue(type, std::move(attributes));
}

DataValue DataValue::ListOfType(const DataType& type, std::vector<DataValue> elements) {
  requireElementsOf("ListOfType", type, TypeKind::kList, elements, identity);
  return sequenceValue(type, std::move(elements));
}

DataValue DataValue::SetOfType(const DataType& type, std::vector<DataValue> elements) {
  requireElementsOf("SetOfType", type, TypeKind::kSet, elements, identity);
  std::vector<uint32_t> hashes = internal::NormalizeSetElements(elements);
  return sequenceValue(type, std::move(elements), std::move(hashes));
}

DataValue DataValue::MapOfType(const DataType& type, ValueEntries entries) {
  // The check runs before duplicates are dropped, so an entry that a later one with the same key
  // replaces must still have a fitting type.
  requireElementsOf("MapOfType", type, TypeKind::kMap, entries, entryValue);
  normalizeEntries(entries);
  return mappingValue(type, std::move(entries));
}

DataValue DataValue::EmptyList(const DataType& element) {
  return emptyValue(DataType::List(element));
}
DataValue DataValue::EmptySet(const DataType& element) {
  return emptyValue(DataType::Set(element));
}
DataValue DataValue::EmptyMap(const DataType& element) {
  return emptyValue(DataType::Map(element));
}

DataValue DataValue::Object(const ValueMap& attributes) {
  return makeObject(entriesOf(attributes));
}

DataValue DataValue::ObjectFromEntries(ValueEntries attributes) {
  normalizeEntries(attributes);
  return makeObject(std::move(attributes));
}

DataValue DataValue::EmptyObject() {
  static const DataValue* const kValue = new DataValue(emptyValue(DataType::EmptyObject()));
  return *kValue;
}

DataValue DataValue::Tuple(std::vector<DataValue> elements) {
  // Empty input is legal here, unlike for lists, sets and maps: an empty tuple's type is fully
  // determined, while an empty collection would leave the element type open.
  if (elements.empty()) return EmptyTuple();
  std::vector<DataType> types;
  types.reserve(elements.size());
  for (const auto& element : elements) types.push_back(element.type());
  return sequenceValue(DataType::Tuple(std::move(types)), std::move(elements));
}

DataValue DataValue::EmptyTuple() {
  static const DataValue* const kValue = new DataValue(emptyValue(DataType::EmptyTuple()));
  return *kValue;
}

DataValue DataValue::Unknown(const DataType& type) {
  // Primitive types share one node per state; every other type gets a new node, since the set of
  // such types has no bound.
  if (type.IsPrimitive()) return primitiveState(type, ValueState::kUnknown);
  return ValueAccess::Make(stateNode(type, ValueState::kUnknown));
}

DataValue DataValue::Null(const DataType& type) {
  if (type.IsDynamic()) return nullDynamic();
  if (type.IsPrimitive()) return primitiveState(type, ValueState::kNull);
  return ValueAccess::Make(stateNode(type, ValueState::kNull));
}

size_t DataValue::Length() const {
  // Only the type is read for this choice, so a null or unknown map still reaches the check and
  // throws. Objects match neither branch and throw too; their entries are reached through
  // AsMapping.
  if (type().IsMap()) return require<MappingNode>("Length", *this, TypeKind::kMap).entries.size();
  return require<SequenceNode>("Length", *this, TypeKind::kList, TypeKind::kSet, TypeKind::kTuple)
      .elements.size();
}

// The reference points into the shared node and stays valid only while some value still holds that
// node.
const std::vector<DataValue>& DataValue::AsSequence() const {
  return require<SequenceNode>("AsSequence", *this, TypeKind::kList, TypeKind::kSet,
                               TypeKind::kTuple)
      .elements;
}

const ValueEntries& DataValue::AsMapping() const {
  return require<MappingNode>("AsMapping", *this, TypeKind::kMap, TypeKind::kObject).entries;
}

namespace {

const DataValue* findEntry(const ValueEntries& entries, std::string_view key) {
  // Declared outside the `if` because `key` is made to view it and is still read by the search
  // below.
  std::string normalized;
  if (!IsASCII(key)) {
    normalized = NormalizeNFC(key);
    key = normalized;
  }
  // Finds the first entry whose key is not less than `key`, which is the wanted one only if the
  // keys are equal. The pointer returned leads into the node's own entries.
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const auto& entry, std::string_view k) { return entry.first < k; });
  if (it == entries.end() || it->first != key) return nullptr;
  return &it->second;
}

}  // namespace

const DataValue& DataValue::GetAttribute(std::string_view name) const {
  const MappingNode& node = require<MappingNode>("GetAttribute", *this, TypeKind::kObject);
  // A missing attribute is a programming error here, whereas FindElement returns nullptr for a
  // missing map key.
  const DataValue* found = findEntry(node.entries, name);
  if (found == nullptr) {
    base::ThrowProgrammingError(base::Sprintf("object has no attribute %q", name));
  }
  return *found;
}

const DataValue* DataValue::FindElement(std::string_view key) const {
  return findEntry(require<MappingNode>("FindElement", *this, TypeKind::kMap).entries, key);
}

const std::string& DataValue::AsString() const {
  return require<StringNode>("AsString", *this, TypeKind::kString).text;
}

const Number& DataValue::AsNumber() const {
  return require<NumberNode>("AsNumber", *this, TypeKind::kNumber).number;
}

bool DataValue::IsTrue() const {
  return require<BoolNode>("IsTrue", *this, TypeKind::kBool).boolean;
}

namespace {

bool rawEqualSets(const SequenceNode& a, const SequenceNode& b) {
  // Sets hold no duplicates, so a difference in size already settles the matter.
  if (a.elements.size() != b.elements.size()) return false;
  bool in_order = true;
  for (size_t i = 0; i < a.elements.size() && in_order; ++i) {
    // The cheap attempt first: identical sets usually match position by position, and only a
    // mismatch leads to the search by hashes.
    in_order = a.elements[i].RawEquals(b.elements[i]);
  }
  // Elements that tie in set order may sit in another order in an identical set.
  return in_order || internal::SetElementsRawEqual(a.elements, a.hashes, b.elements, b.hashes);
}

}  // namespace

namespace {

// Raw equality; `trusted` as for equalNodes below.
bool rawEqualNodes(const ValueHeader& a, const ValueHeader& b, bool trusted) {
  // Copies share their node, so this often ends the comparison of large trees at once.
  if (&a == &b) return true;
  if (a.state != b.state) return false;
  // Types are compared unless the caller vouches for them and neither side is dynamic. A dynamic
  // null against a null string in two lists of string is therefore still found to differ.
  if (!(trusted && !a.type.IsDynamic() && !b.type.IsDynamic()) && !(a.type == b.type)) {
    return false;
  }
  // Two nulls or two unknowns carry nothing but their type, which is known to be equal by now.
  // Here an unknown equals an unknown, while equalNodes answers unknown for the same pair.
  if (a.state != ValueState::kKnown) return true;
  switch (a.type.kind()) {
    case TypeKind::kBool:
      return payload<BoolNode>(a).boolean == payload<BoolNode>(b).boolean;
    case TypeKind::kNumber:
      return payload<NumberNode>(a).number == payload<NumberNode>(b).number;
    case TypeKind::kString:
      return payload<StringNode>(a).text == payload<StringNode>(b).text;
    case TypeKind::kList:
    case TypeKind::kTuple: {
      const auto& x = payload<SequenceNode>(a).elements;
      const auto& y = payload<SequenceNode>(b).elements;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!rawEqualNodes(ValueAccess::NodeOf(x[i]), ValueAccess::NodeOf(y[i]),
                           /*trusted=*/true)) {
          return false;
        }
      }
      return true;
    }
    case TypeKind::kSet:
      return rawEqualSets(payload<SequenceNode>(a), payload<SequenceNode>(b));
    case TypeKind::kMap:
    case TypeKind::kObject: {
      const ValueEntries& x = payload<MappingNode>(a).entries;
      const ValueEntries& y = payload<MappingNode>(b).entries;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        // Object attribute names are part of the type and already known to be equal; map keys are
        // data and have to be compared.
        if ((a.type.IsMap() && x[i].first != y[i].first) ||
            !rawEqualNodes(ValueAccess::NodeOf(x[i].second), ValueAccess::NodeOf(y[i].second),
                           /*trusted=*/true)) {
          return false;
        }
      }
      return true;
    }
    case TypeKind::kDynamic:
      return true;  // only unknown and null values have the dynamic type
  }
  return false;
}

}  // namespace

bool DataValue::RawEquals(const DataValue& other) const {
  return rawEqualNodes(ValueAccess::NodeOf(*this), ValueAccess::NodeOf(other), /*trusted=*/false);
}

namespace {

// Combines element results: unknown wins over false, false over true.
struct Accumulator {
  bool any_false = false;
  bool any_unknown = false;
  // Whether the caller may stop: once false is seen and no unknown can follow.
  bool Add(Tristate t, bool unknown_possible) {
    if (t == Tristate::kUnknown) any_unknown = true;
    if (t == Tristate::kFalse) any_false = true;
    // An unknown ends the walk because nothing can override it. For [1, unknown] against [2, 5]
    // the first pair is false, the walk goes on as an unknown may follow, and the result is
    // unknown. For [1, 3] against [2, 5] it stops after the first pair with false.
    return any_unknown || (any_false && !unknown_possible);
  }
  Tristate Result() const {
    return any_unknown ? Tristate::kUnknown : any_false ? Tristate::kFalse : Tristate::kTrue;
  }
};

}  // namespace

namespace {

// Three-valued equality. `trusted` says that the caller compared the parents' types and found
// them equal, so each of these values has the parents' element (or attribute) type or, for
// collection elements, exactly `dynamic`: then two values of non-dynamic kinds have equal types
// without comparing them, which keeps element-wise comparison linear in the values alone.
Tristate equalNodes(const ValueHeader& a, const ValueHeader& b, bool trusted) {
  auto types_equal = [&] {
    if (trusted && !a.type.IsDynamic() && !b.type.IsDynamic()) return true;
    return a.type == b.type;
  };
  const bool a_unknown = a.state == ValueState::kUnknown;
  const bool b_unknown = b.state == ValueState::kUnknown;
  if (a_unknown && b_unknown) return Tristate::kUnknown;
  if (a_unknown || b_unknown) {
    const ValueHeader& known = a_unknown ? b : a;
    const ValueHeader& unknown = a_unknown ? a : b;
    // `known` may also be null, and a null against an unknown stays undecided whatever the types.
    // Otherwise the unknown could still turn out equal if its type is the same or contains
    // `dynamic`; an unknown number against the string "a" is false for certain.
    if (known.state == ValueState::kNull || unknown.type.HasDynamicTypes() || types_equal()) {
      return Tristate::kUnknown;
    }
    return Tristate::kFalse;
  }
  const bool a_null = a.state == ValueState::kNull;
  const bool b_null = b.state == ValueState::kNull;
  // Types are not looked at, so a null string equals a null number here, while RawEquals tells
  // them apart.
  if (a_null && b_null) return Tristate::kTrue;
  if (a_null || b_null) return Tristate::kFalse;
  // Has to follow the null tests, which give a definite answer even for dynamic types. A known
  // value gets here with a list of dynamic, for instance, whose elements are all dynamic.
  if (a.type.HasDynamicTypes() || b.type.HasDynamicTypes()) return Tristate::kUnknown;
  if (!types_equal()) return Tristate::kFalse;
  // With no dynamic types and both sides wholly known no element can compare unknown, so the
  // first false decides.
  const bool unknown_possible = !(a.wholly_known && b.wholly_known);
  switch (a.type.kind()) {
    case TypeKind::kBool:
      return payload<BoolNode>(a).boolean == payload<BoolNode>(b).boolean ? Tristate::kTrue
                                                                          : Tristate::kFalse;
    case TypeKind::kNumber:
      return payload<NumberNode>(a).number == payload<NumberNode>(b).number ? Tristate::kTrue
                                                                            : Tristate::kFalse;
    case TypeKind::kString:
      return payload<StringNode>(a).text == payload<StringNode>(b).text ? Tristate::kTrue
                                                                        : Tristate::kFalse;
    case TypeKind::kList:
    case TypeKind::kTuple: {
      const auto& x = payload<SequenceNode>(a).elements;
      const auto& y = payload<SequenceNode>(b).elements;
      // A different length is decisive even with unknown elements: [unknown] against [1, 2] is
      // false.
      if (x.size() != y.size()) return Tristate::kFalse;
      Accumulator acc;
      for (size_t i = 0; i < x.size(); ++i) {
        const Tristate t =
            equalNodes(ValueAccess::NodeOf(x[i]), ValueAccess::NodeOf(y[i]), /*trusted=*/true);
        if (acc.Add(t, unknown_possible)) break;
      }
      return acc.Result();
    }
    case TypeKind::kMap:
    case TypeKind::kObject: {
      const ValueEntries& x = payload<MappingNode>(a).entries;
      const ValueEntries& y = payload<MappingNode>(b).entries;
      if (x.size() != y.size()) return Tristate::kFalse;
      // Equal object types have the same attribute names; map keys need checking.
      if (a.type.IsMap()) {
        // All keys are compared before any value, so differing keys give false even if an unknown
        // value stands earlier in the map.
        for (size_t i = 0; i < x.size(); ++i) {
          if (x[i].first != y[i].first) return Tristate::kFalse;
        }
      }
      Accumulator acc;
      for (size_t i = 0; i < x.size(); ++i) {
        const Tristate t = equalNodes(ValueAccess::NodeOf(x[i].second),
                                      ValueAccess::NodeOf(y[i].second), /*trusted=*/true);
        if (acc.Add(t, unknown_possible)) break;
      }
      return acc.Result();
    }
    case TypeKind::kSet: {
      const SequenceNode& x = payload<SequenceNode>(a);
      const SequenceNode& y = payload<SequenceNode>(b);
      // Sets have no positions to pair up, so the accumulator is not used and the answer is true
      // or false alone, even when elements are unknown.
      return internal::SetElementsEqual(x.elements, x.hashes, y.elements, y.hashes)
                 ? Tristate::kTrue
                 : Tristate::kFalse;
    }
    case TypeKind::kDynamic:
      return Tristate::kUnknown;
  }
  return Tristate::kUnknown;
}

}  // namespace

Tristate Equal(const DataValue& x, const DataValue& y) {
  // Nothing is known about the two types at the top, so they are compared once here; the recursion
  // then vouches for the levels below.
  return equalNodes(ValueAccess::NodeOf(x), ValueAccess::NodeOf(y), /*trusted=*/false);
}

DataValue DataValue::Equals(const DataValue& other) const {
  switch (Equal(*this, other)) {
    case Tristate::kTrue:
      return True();
    case Tristate::kFalse:
      return False();
    case Tristate::kUnknown:
      break;
  }
  return unknownBool();
}

namespace {

// Writes the form for people: an object with a = 1 and b = ["x", "y"] becomes map[a:1 b:[x y]].
// Strings stand bare, so the text "null" and a null value look the same. The state tests come
// first because the accessors throw on unknown and null values.
void appendNatural(std::string& out, const DataValue& value) {
  if (!value.IsKnown()) {
    out += "unknown";
    return;
  }
  if (value.IsNull()) {
    out += "null";
    return;
  }
  switch (value.type().kind()) {
    case TypeKind::kNumber:
      out += value.AsNumber().ToString();
      return;
    case TypeKind::kBool:
      out += value.IsTrue() ? "true" : "false";
      return;
    case TypeKind::kString:
      out += value.AsString();
      return;
    case TypeKind::kMap:
    case TypeKind::kObject: {
      out += "map[";
      bool first = true;
      for (const auto& [key, element] : value.AsMapping()) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        appendNatural(out, element);
      }
      out += ']';
      return;
    }
    case TypeKind::kList:
    case TypeKind::kSet:
    case TypeKind::kTuple: {
      out += '[';
      bool first = true;
      for (const auto& element : value.AsSequence()) {
        if (!first) out += ' ';
        first = false;
        appendNatural(out, element);
      }
      out += ']';
      return;
    }
    case TypeKind::kDynamic:
      out += "unknown";
      return;
  }
}

// Writes a source-like form that keeps types and states apart: a list of "a" and a null string
// becomes values.ListVal([]values.DataValue{values.StringVal("a"), values.Null(values.String)}).
void appendLiteral(std::string& out, const DataValue& value) {
  const DataType& type = value.type();
  if (!value.IsKnown() || value.IsNull()) {
    out += value.IsKnown() ? "values.Null(" : "values.Unknown(";
    out += base::Sprintf("%#v", type);
    out += ')';
    return;
  }
  auto sequence = [&](const char* name) {
    out += name;
    out += "([]values.DataValue{";
    bool first = true;
    for (const auto& element : value.AsSequence()) {
      if (!first) out += ", ";
      first = false;
      appendLiteral(out, element);
    }
    out += "})";
  };
  auto mapping = [&](const char* name) {
    out += name;
    out += "(map[string]values.DataValue{";
    bool first = true;
    for (const auto& [key, element] : value.AsMapping()) {
      if (!first) out += ", ";
      first = false;
      base::AppendQuoted(out, key);
      out += ':';
      appendLiteral(out, element);
    }
    out += "})";
  };
  switch (type.kind()) {
    case TypeKind::kNumber:
      out += "values.NumberVal(" + value.AsNumber().ToString() + ")";
      return;
    case TypeKind::kBool:
      out += value.IsTrue() ? "values.True" : "values.False";
      return;
    case TypeKind::kString:
      out += "values.StringVal(";
      base::AppendQuoted(out, value.AsString());
      out += ')';
      return;
    case TypeKind::kList:
    case TypeKind::kSet:
    case TypeKind::kMap:
      // An empty collection has no elements to show its element type, so it gets a form of its own
      // that spells the type out.
      if (value.Length() == 0) {
        out += type.IsList()  ? "values.EmptyListVal("
               : type.IsSet() ? "values.EmptySetVal("
                              : "values.EmptyMapVal(";
        out += base::Sprintf("%#v", type.ElementType());
        out += ')';
        return;
      }
      if (type.IsMap()) {
        mapping("values.MapVal");
      } else {
        sequence(type.IsList() ? "values.ListVal" : "values.SetVal");
      }
      return;
    case TypeKind::kTuple:
      if (value.AsSequence().empty()) {
        out += "values.EmptyTupleVal";
      } else {
        sequence("values.TupleVal");
      }
      return;
    case TypeKind::kObject:
      if (value.AsMapping().empty()) {
        out += "values.EmptyObjectVal";
      } else {
        mapping("values.ObjectVal");
      }
      return;
    case TypeKind::kDynamic:
      return;
  }
}

}  // namespace

void GoFormat(std::string& out, const DataValue& value, const base::FormatSpec& spec) {
  // The whole text is built first and padded once, so a width in the format applies to the
  // complete value and not to its elements.
  std::string text;
  switch (spec.verb) {
    case 'v':
      if (spec.sharp) {
        appendLiteral(text, value);
        base::AppendPadded(out, text, spec);
        return;
      }
      // Without the sharp flag %v prints the same as %s.
      [[fallthrough]];
    case 's':
      appendNatural(text, value);
      base::AppendPadded(out, text, spec);
      return;
    case 'q':
      appendNatural(text, value);
      // The quotes go around the finished text, not around each string in it: a list of "a" and
      // "b" prints as "[a b]".
      base::AppendPadded(out, base::Quote(text), spec);
      return;
    case 'T':
      base::AppendPadded(out, GoTypeName(value), spec);
      return;
    default:
      appendNatural(text, value);
      base::FormatBadVerb(out, spec, GoTypeName(value), text);
  }
}

std::string GoTypeName(const DataValue&) { return "values.DataValue"; }

}  // namespace values
