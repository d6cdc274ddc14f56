/*
 * Reshapes a value to fit a block's schema, or fails with an error that carries the path of the
 * offending part. coerceBlock matches the given attributes to the schema, converts each attribute,
 * and passes each block type to coerceBlockType, which picks the handling by nesting mode and
 * comes back to coerceBlock for every nested block. A null or unknown block ends the descent early
 * and comes out with the implied type. Absent parts become nulls, empty collections or empty
 * blocks, or an error when they are required. A chain of PathFrames follows the recursion down,
 * and the first failure stops the whole coercion.
 */
#include "configs/configschema/coerce_value.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "configs/configschema/empty_value.h"
#include "values/convert.h"
#include "values/encoding_support.h"
#include "values/value_path.h"

namespace configs::configschema {

using values::DataType;
using values::DataValue;

namespace {

// The path of the part being coerced, kept as a chain of stack frames so that descending into
// thousands of nested blocks costs no allocation; it becomes a ValuePath only for an error.
struct PathFrame {
  enum Kind { kRoot, kAttribute, kIndex, kKey, kElement };

  // A child frame points at this frame and only views the name, key or element it is given. All of
  // them must outlive the child, so frames are passed down the call stack and never stored.
  PathFrame Attribute(std::string_view name) const { return {this, kAttribute, name, 0, nullptr}; }
  PathFrame Index(int64_t index) const { return {this, kIndex, {}, index, nullptr}; }
  PathFrame Key(std::string_view key) const { return {this, kKey, key, 0, nullptr}; }
  PathFrame Element(const DataValue& element) const { return {this, kElement, {}, 0, &element}; }

  // The walk goes from the innermost frame up to the root, so the frames are read back in reverse.
  // For root, attribute "disk", index 2, frames holds index then attribute, and the steps come out
  // as attribute "disk", index 2. The root itself adds no step.
  values::ValuePath ToPath() const {
    std::vector<const PathFrame*> frames;
    for (const PathFrame* f = this; f->kind != kRoot; f = f->parent) frames.push_back(f);
    std::vector<values::PathStep> steps;
    steps.reserve(frames.size());
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      const PathFrame& f = **it;
      switch (f.kind) {
        case kAttribute:
          steps.emplace_back(values::AttributeStep{std::string(f.name)});
          break;
        case kIndex:
          steps.emplace_back(values::ElementStep::Index(f.index));
          break;
        case kKey:
          steps.emplace_back(values::ElementStep::Key(f.name));
          break;
        case kElement:
          steps.emplace_back(values::ElementStep{*f.element});
          break;
        case kRoot:
          break;
      }
    }
    return values::ValuePath(std::move(steps));
  }

  const PathFrame* parent = nullptr;
  Kind kind = kRoot;
  std::string_view name;
  int64_t index = 0;
  const DataValue* element = nullptr;
};

// The unexpected it returns converts to a Result of whatever type the caller returns. The frame
// chain is turned into a real path only here and where conversion errors are wrapped.
template <class... Args>
std::unexpected<base::Error> failAt(const PathFrame& path, std::string_view format,
                                    const Args&... args) {
  return std::unexpected(values::ValuePathErrorf(path.ToPath(), format, args...));
}

bool canIterateElements(const DataType& type) {
  return type.IsList() || type.IsSet() || type.IsMap() || type.IsTuple() || type.IsObject();
}

// The value must be known and non-null; callers rule out the other cases first. An object is
// counted through its mapping, the other kinds by Length.
size_t elementCount(const DataValue& collection) {
  return collection.type().IsObject() ? collection.AsMapping().size() : collection.Length();
}

// Calls f(element path, element) for each element of a known, non-null collection or structure,
// in iteration order, until f fails.
template <class F>
base::Status forEachElement(const DataValue& collection, const PathFrame& path, F&& f) {
  const DataType& type = collection.type();
  if (type.IsMap() || type.IsObject()) {
    for (const auto& [key, element] : collection.AsMapping()) {
      RETURN_IF_ERROR(f(path.Key(key), element));
    }
  } else if (type.IsSet()) {
    // A set has no index or key, so the element itself serves as its path step.
    for (const DataValue& element : collection.AsSequence()) {
      RETURN_IF_ERROR(f(path.Element(element), element));
    }
  } else {
    int64_t index = 0;
    for (const DataValue& element : collection.AsSequence()) {
      RETURN_IF_ERROR(f(path.Index(index++), element));
    }
  }
  return base::Ok();
}

// Declared ahead because the recursion is mutual: coerceBlock reaches the list, set and map
// helpers, and they call it for each element.
base::Result<DataValue> coerceBlock(const Block& block, const DataValue& value,
                                    const PathFrame& path);

// Coerces each element of a list or set block's value; `path` is the block type's own path.
base::Result<std::vector<DataValue>> coerceElements(const NestedBlock& nested,
                                                    const DataValue& collection,
                                                    const PathFrame& path) {
  std::vector<DataValue> elements;
  elements.reserve(elementCount(collection));
  RETURN_IF_ERROR(forEachElement(
      collection, path,
      [&](const PathFrame& element_path, const DataValue& element) -> base::Status {
        ASSIGN_OR_RETURN(DataValue coerced, coerceBlock(nested, element, element_path));
        elements.push_back(std::move(coerced));
        return base::Ok();
      }));
  return elements;
}

// Comparing with the first element is enough, as type equality carries over. An empty vector
// counts as one type, and front() is not reached for it.
bool allOfOneType(const std::vector<DataValue>& elements) {
  for (const DataValue& element : elements) {
    if (!(element.type() == elements.front().type())) return false;
  }
  return true;
}

base::Result<DataValue> coerceListOrSet(std::string_view name, const NestedBlock& nested,
                                        const DataValue* part, const PathFrame& path) {
  const bool is_set = nested.Nesting == NestingSet;
  const DataType& t = nested.ImpliedType();
  // An absent block type becomes an empty collection, not null, unless at least one block is
  // demanded.
  if (part == nullptr) {
    if (nested.MinItems != 0) return failAt(path, "attribute %q is required", name);
    return is_set ? DataValue::EmptySet(t) : DataValue::EmptyList(t);
  }
  // This must come before the counting below: a null or unknown collection has no elements to
  // count, so the item limits are not applied to it.
  if (part->IsNull() || !part->IsKnown()) {
    const DataType collection_type = is_set ? DataType::Set(t) : DataType::List(t);
    return part->IsNull() ? DataValue::Null(collection_type) : DataValue::Unknown(collection_type);
  }
  if (!canIterateElements(part->type())) {
    return failAt(path, is_set ? "must be a set" : "must be a list");
  }
  const auto count = static_cast<int64_t>(elementCount(*part));
  // With MinItems 1 and MaxItems 2, a count of 0 fails here and a count of 3 fails at the next
  // check. A MaxItems of 0 skips that second check.
  if (count < nested.MinItems) {
    return failAt(path, "insufficient items for attribute %q; must have at least %d", name,
                  nested.MinItems);
  }
  if (nested.MaxItems > 0 && count > nested.MaxItems) {
    return failAt(path, "too many items for attribute %q; cannot have more than %d", name,
                  nested.MaxItems);
  }
  // An empty collection has no element to take a type from, so t is given outright.
  if (count == 0) return is_set ? DataValue::EmptySet(t) : DataValue::EmptyList(t);
  ASSIGN_OR_RETURN(std::vector<DataValue> elements,
                   coerceElements(nested, *part, path.Attribute(name)));
  // With dynamic parts the blocks may come out of different types, which no collection can
  // hold as they are.
  const bool mixed = t.HasDynamicTypes() && !allOfOneType(elements);
  if (is_set) {
    if (!mixed) return DataValue::Set(std::move(elements));
    // A set needs one element type: the common type of the blocks, if they have one.
    base::Result<DataValue> set = values::ConvertValue(DataValue::Tuple(std::move(elements)),
                                                       DataType::Set(DataType::Dynamic()));
    if (!set) {
      // The conversion knows only the path inside the tuple it was given, so the path down to this
      // block type is added in front.
      return std::unexpected(values::WrapPathError(set.error(), path.Attribute(name).ToPath()));
    }
    return *std::move(set);
  }
  // The implied type of a list block with dynamic parts is `dynamic`: a tuple keeps the blocks
  // in order.
  if (mixed) return DataValue::Tuple(std::move(elements));
  return DataValue::List(std::move(elements));
}

// path is the block type's own path and leads to its elements; block_path is that of the enclosing
// block.
base::Result<DataValue> coerceMap(const NestedBlock& nested, const DataValue* part,
                                  const PathFrame& path, const PathFrame& block_path) {
  const DataType& t = nested.ImpliedType();
  if (part == nullptr) return DataValue::EmptyMap(t);
  if (part->IsNull()) return DataValue::Null(DataType::Map(t));
  if (!part->IsKnown()) return DataValue::Unknown(DataType::Map(t));
  const DataType& part_type = part->type();
  if (!canIterateElements(part_type)) return failAt(block_path, "must be a map");
  // The choice between map and object further down looks at elements, so an empty value is settled
  // here as a map of t, even when an object was given.
  if (elementCount(*part) == 0) return DataValue::EmptyMap(t);

  values::ValueEntries elements;
  elements.reserve(elementCount(*part));
  if (part_type.IsMap() || part_type.IsObject()) {
    for (const auto& [key, element] : part->AsMapping()) {
      ASSIGN_OR_RETURN(DataValue coerced, coerceBlock(nested, element, path.Key(key)));
      elements.emplace_back(key, std::move(coerced));
    }
  } else {
    // A list, set or tuple serves only if its keys are known strings: a set of strings, whose
    // elements then fail as blocks. Anything else cannot be a map.
    RETURN_IF_ERROR(forEachElement(
        *part, path, [&](const PathFrame& element_path, const DataValue& element) -> base::Status {
          if (element_path.kind != PathFrame::kElement || !element.IsKnown() || element.IsNull() ||
              !element.type().IsString()) {
            return failAt(path, "must be a map");
          }
          ASSIGN_OR_RETURN(DataValue coerced, coerceBlock(nested, element, element_path));
          elements.emplace_back(element.AsString(), std::move(coerced));
          return base::Ok();
        }));
  }

  // A given object stays an object. A given map stays a map only if no element changed type while
  // being coerced. For example, if the elements have a number attribute that the schema wants as a
  // string, each coerced element differs from the given element type, and the result is an object.
  bool use_object = part_type.IsObject();
  if (!use_object) {
    const DataType& given = part_type.IsMap() ? part_type.ElementType() : DataType::String();
    for (const auto& entry : elements) {
      if (!(entry.second.type() == given)) {
        use_object = true;
        break;
      }
    }
  }
  if (use_object) return DataValue::ObjectFromEntries(std::move(elements));
  return DataValue::MapFromEntries(std::move(elements));
}

base::Result<DataValue> coerceBlockType(std::string_view name, const NestedBlock& nested,
                                        const DataValue* part, const PathFrame& path) {
  switch (nested.Nesting) {
    case NestingSingle:
    case NestingGroup:
      // A null given outright counts as present and goes to coerceBlock, which returns a typed
      // null. So a group block yields its empty value only when the name is missing altogether.
      if (part != nullptr) return coerceBlock(nested, *part, path.Attribute(name));
      if (nested.MinItems == 1 || nested.MaxItems == 1) {
        return failAt(path, "attribute %q is required", name);
      }
      return nested.Nesting == NestingGroup ? EmptyValue(nested.block())
                                            : DataValue::Null(nested.ImpliedType());
    case NestingList:
    case NestingSet:
      return coerceListOrSet(name, nested, part, path);
    case NestingMap:
      return coerceMap(nested, part, path.Attribute(name), path);
    default:
      // The implied type of an unknown mode is `dynamic`: whatever was given stands.
      return part != nullptr ? *part : EmptyValue(nested);
  }
}

base::Result<DataValue> coerceBlock(const Block& block, const DataValue& value,
                                    const PathFrame& path) {
  const DataType& implied = block.ImpliedType();
  // Null and unknown are settled before the type check, so they are accepted whatever type they
  // carry.
  if (value.IsNull()) return DataValue::Null(implied);
  if (!value.IsKnown()) return DataValue::Unknown(implied);
  if (!value.type().IsObject()) return failAt(path, "an object is required");

  // One pass over the given attributes (in name order, as the block's names are) finds the part
  // for each attribute and block type and any name the block lacks.
  const values::ValueEntries& given = value.AsMapping();
  const Block::AttributeMap& attributes = block.Attributes();
  const Block::BlockTypeMap& block_types = block.BlockTypes();
  // Slots for attributes come first, then those for block types; a null pointer marks a part that
  // was not given. With attributes a and c and block type b, the slots are a=0, c=1, b=2. Given a
  // and b, slot 0 is filled, the attribute cursor moves on to c, b fills slot 2, and slot 1 stays
  // null.
  std::vector<const DataValue*> parts(attributes.size() + block_types.size(), nullptr);
  auto attribute_it = attributes.begin();
  auto block_type_it = block_types.begin();
  size_t attribute_index = 0;
  size_t block_type_index = attributes.size();
  for (const auto& [name, part] : given) {
    // The cursors only move forward, which makes the matching linear but relies on the given names
    // coming in the same order as the maps' keys. A name passed over here was not given, and its
    // slot stays null.
    while (attribute_it != attributes.end() && attribute_it->first < name) {
      ++attribute_it;
      ++attribute_index;
    }
    while (block_type_it != block_types.end() && block_type_it->first < name) {
      ++block_type_it;
      ++block_type_index;
    }
    if (attribute_it != attributes.end() && attribute_it->first == name) {
      parts[attribute_index] = &part;
    } else if (block_type_it != block_types.end() && block_type_it->first == name) {
      parts[block_type_index] = &part;
    } else {
      return failAt(path, "unexpected attribute %q", name);
    }
  }

  values::ValueEntries result;
  result.reserve(parts.size());
  size_t index = 0;
  for (const auto& [name, attribute] : attributes) {
    const DataValue* part = parts[index++];
    DataValue attribute_value;
    if (part != nullptr) {
      // Only presence is tested, so a null given outright satisfies a required attribute and is
      // then converted like any other value.
      attribute_value = *part;
    } else if (!attribute.Optional && !attribute.Computed) {
      return failAt(path, "attribute %q is required", name);
    } else {
      attribute_value = DataValue::Null(attribute.Type);
    }
    base::Result<DataValue> converted = values::ConvertValue(attribute_value, attribute.Type);
    if (!converted) {
      return std::unexpected(
          values::WrapPathError(converted.error(), path.Attribute(name).ToPath()));
    }
    result.emplace_back(name, *std::move(converted));
  }
  // index carries on from the attribute loop and now stands at attributes.size(), the first block
  // type slot. The two loops must therefore keep this order.
  for (const auto& [name, nested] : block_types) {
    ASSIGN_OR_RETURN(DataValue coerced, coerceBlockType(name, nested, parts[index++], path));
    result.emplace_back(name, std::move(coerced));
  }
  // result holds two runs, each sorted by name: attributes, then block types. Merging puts them in
  // one name order, so a, c followed by b becomes a, b, c.
  std::inplace_merge(result.begin(),
                     result.begin() + static_cast<std::ptrdiff_t>(attributes.size()), result.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  // A coerced part may have a more definite type than the implied one: a list block with mixed
  // dynamic parts gives a tuple where the implied type says dynamic. Both the type and the values
  // are therefore handed over.
  return values::ObjectOfTypeOrValues(implied, std::move(result));
}

}  // namespace

base::Result<DataValue> CoerceValue(const Block& block, const DataValue& value) {
  // The root frame is a temporary that lives until coerceBlock returns, long enough for the frames
  // below that point back to it.
  return coerceBlock(block, value, PathFrame{});
}

}  // namespace configs::configschema
