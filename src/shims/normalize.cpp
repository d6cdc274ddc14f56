/*
 * Rebuilds an object to the shape its block describes, giving null or unknown list and set blocks
 * a concrete form. NormalizeObjectFromLegacySDK handles one block level and passes list and set
 * blocks to normalizeElements, which calls it back for each element. unknownBlockStub supplies the
 * known object that stands for an unknown block, built from the schema alone, so the unknowns move
 * down to the attributes.
 */
#include "shims/normalize.h"

#include "base/format.h"
#include "configs/configschema/empty_value.h"

namespace shims {
namespace {

using configs::configschema::Block;
using configs::configschema::NestedBlock;
using values::DataType;
using values::DataValue;

DataValue objectOf(const values::ValueMap& attrs) {
  return attrs.empty() ? DataValue::EmptyObject() : DataValue::Object(attrs);
}

// A known object standing for a block that is not known yet: unknown attributes, and nested
// blocks that hold one such stub (an empty map for map blocks).
DataValue unknownBlockStub(const Block& block) {
  // A block with attribute a and a list block b holding attribute c gives {a = unknown, b = [{c =
  // unknown}]}.
  values::ValueMap attrs;
  for (const auto& [name, attribute] : block.Attributes()) {
    attrs.emplace(name, DataValue::Unknown(attribute.Type));
  }
  for (const auto& [name, nested] : block.BlockTypes()) {
    switch (nested.Nesting) {
      case configs::configschema::NestingSingle:
      case configs::configschema::NestingGroup:
        attrs.emplace(name, unknownBlockStub(nested));
        break;
      case configs::configschema::NestingList:
        attrs.emplace(name, DataValue::List({unknownBlockStub(nested)}));
        break;
      case configs::configschema::NestingSet:
        attrs.emplace(name, DataValue::Set({unknownBlockStub(nested)}));
        break;
      case configs::configschema::NestingMap:
        attrs.emplace(name, DataValue::EmptyMap(nested.ImpliedType()));
        break;
      default:
        attrs.emplace(name, DataValue::Null(DataType::Dynamic()));
        break;
    }
  }
  return objectOf(attrs);
}

DataValue normalizeElements(const DataValue& b, const NestedBlock& nested, bool set) {
  const DataType& t = nested.ImpliedType();
  if (!b.IsKnown()) {
    // An unknown length becomes exactly one stub element.
    return set ? DataValue::Set({unknownBlockStub(nested)})
               : DataValue::List({unknownBlockStub(nested)});
  }
  // Null and empty both end as an empty collection that still carries the element type.
  if (b.IsNull() || b.AsSequence().empty()) {
    return set ? DataValue::EmptySet(t) : DataValue::EmptyList(t);
  }
  std::vector<DataValue> items;
  items.reserve(b.AsSequence().size());
  for (const DataValue& element : b.AsSequence()) {
    // A null element stays a typed null; an unknown one comes back as a known object with unknown
    // attributes.
    items.push_back(NormalizeObjectFromLegacySDK(element, nested));
  }
  return set ? DataValue::Set(std::move(items)) : DataValue::List(std::move(items));
}

}  // namespace

DataValue NormalizeObjectFromLegacySDK(const DataValue& value, const Block& block) {
  const DataType& type = block.ImpliedType();
  // Also ends the recursion for a null single block, which stays null but takes its block's type.
  if (value.IsNull()) return DataValue::Null(type);
  if (!value.type().IsObject()) {
    base::ThrowProgrammingError(
        base::Sprintf("NormalizeObjectFromLegacySDK given %#v; an object is required", value));
  }
  // An unknown object reads as unknown attributes, so its blocks become stubs.
  auto attribute = [&](const std::string& name) -> DataValue {
    if (!value.IsKnown()) return DataValue::Unknown(type.AttributeType(name));
    return value.GetAttribute(name);
  };
  values::ValueMap attrs;
  // Names outside the block are not copied.
  for (const auto& [name, a] : block.Attributes()) attrs.emplace(name, attribute(name));
  for (const auto& [name, nested] : block.BlockTypes()) {
    DataValue b = attribute(name);
    // Passed on as it is, even when null or unknown: elements under a dynamic type may differ,
    // while a list built below has one element type.
    if (nested.ImpliedType().HasDynamicTypes()) {
      attrs.emplace(name, std::move(b));
      continue;
    }
    switch (nested.Nesting) {
      case configs::configschema::NestingSingle:
      case configs::configschema::NestingGroup:
        if (!b.IsKnown()) {
          attrs.emplace(name, unknownBlockStub(nested));
        } else if (b.IsNull() && nested.Nesting == configs::configschema::NestingGroup) {
          // A null group becomes the block's empty value, where a null single block stays null.
          attrs.emplace(name, configs::configschema::EmptyValue(nested.block()));
        } else {
          attrs.emplace(name, NormalizeObjectFromLegacySDK(b, nested));
        }
        break;
      case configs::configschema::NestingList:
        attrs.emplace(name, normalizeElements(b, nested, false));
        break;
      case configs::configschema::NestingSet:
        attrs.emplace(name, normalizeElements(b, nested, true));
        break;
      default:
        // Map blocks land here: a null or unknown one is kept, and their elements are not
        // normalized.
        attrs.emplace(name, std::move(b));
        break;
    }
  }
  return objectOf(attrs);
}

}  // namespace shims
