/*
 * Merges a configuration with a prior state by walking both along the schema. ProposedNewState
 * handles one block and passes its nested blocks to proposeBlocks, which calls back for each
 * single block, list element or map entry it merges. The configuration decides which attributes
 * and elements exist, so prior elements without a counterpart are dropped.
 */
#include "devhost/proposed_state.h"

namespace devhost {
namespace {

using configs::configschema::Block;
using configs::configschema::NestedBlock;
using values::DataValue;

// Despite the name, an empty collection passes; only null and unknown values fail.
bool hasElements(const DataValue& v) { return v.IsKnown() && !v.IsNull(); }

// The prior value of attribute `name`, or null of `type` when the prior has none.
DataValue priorAttribute(const DataValue& prior, const std::string& name,
                         const values::DataType& type) {
  if (!hasElements(prior) || !prior.type().IsObject() || !prior.type().HasAttribute(name)) {
    return DataValue::Null(type);
  }
  return prior.GetAttribute(name);
}

DataValue proposeBlocks(const NestedBlock& nested, const DataValue& prior,
                        const DataValue& config) {
  if (!hasElements(config)) return config;
  switch (nested.Nesting) {
    case configs::configschema::NestingSingle:
    case configs::configschema::NestingGroup:
      return ProposedNewState(nested, prior, config);
    case configs::configschema::NestingList: {
      // `List` is given nothing but the elements, so an empty one is returned as it is and keeps
      // its type.
      if (!config.type().IsList() || config.Length() == 0) return config;
      std::vector<DataValue> elements;
      for (size_t i = 0; i < config.Length(); ++i) {
        // With prior [a, b] and configuration [x, a, b], x is paired with a, a with b, and b with
        // null: an insertion at the front shifts the computed values.
        const bool has_prior = hasElements(prior) && i < prior.Length();
        elements.push_back(ProposedNewState(
            nested, has_prior ? prior.AsSequence()[i] : DataValue::Null(nested.ImpliedType()),
            config.AsSequence()[i]));
      }
      return DataValue::List(std::move(elements));
    }
    case configs::configschema::NestingMap: {
      if (!config.type().IsMap() || config.Length() == 0) return config;
      values::ValueEntries elements;
      for (const auto& [key, element] : config.AsMapping()) {
        const DataValue* before = hasElements(prior) ? prior.FindElement(key) : nullptr;
        elements.emplace_back(
            key, ProposedNewState(
                     nested, before != nullptr ? *before : DataValue::Null(nested.ImpliedType()),
                     element));
      }
      return DataValue::MapFromEntries(std::move(elements));
    }
    default:
      return config;
  }
}

}  // namespace

DataValue ProposedNewState(const Block& block, const DataValue& prior, const DataValue& config) {
  if (!hasElements(config)) return config;
  values::ValueEntries attributes;
  for (const auto& [name, value] : config.AsMapping()) {
    if (const auto* attribute = block.FindAttribute(name)) {
      // With a prior `id` of "7", a null computed `id` becomes "7". An unknown one is not null and
      // stays unknown.
      attributes.emplace_back(name, value.IsNull() && attribute->Computed
                                        ? priorAttribute(prior, name, value.type())
                                        : value);
    } else if (const NestedBlock* nested = block.FindBlockType(name)) {
      attributes.emplace_back(
          name, proposeBlocks(*nested, priorAttribute(prior, name, value.type()), value));
    } else {
      // A name the schema does not have passes through unchanged.
      attributes.emplace_back(name, value);
    }
  }
  return DataValue::ObjectFromEntries(std::move(attributes));
}

}  // namespace devhost
