/*
 * Builds each object or map from its entries, trying the existing type first and falling back to
 * one derived from the elements.
 */
#include "helper/plugin/internal/rebuild.h"

#include <algorithm>

namespace helper::plugin::internal {

using values::DataType;
using values::DataValue;
using values::ValueEntries;

namespace {

bool fitsObject(const DataType& type, const ValueEntries& entries) {
  if (!type.IsObject()) return false;
  const values::AttributeTypeMap& types = type.AttributeTypes();
  if (types.size() != entries.size()) return false;
  // Compares position by position, which works because both sides are in name order. An attribute
  // declared as a string whose entry is now a number makes the object unfit.
  return std::ranges::equal(types, entries, [](const auto& declared, const auto& entry) {
    return declared.first == entry.first && declared.second == entry.second.type();
  });
}

}  // namespace

DataValue RebuildObject(const DataType& like, ValueEntries entries) {
  if (entries.empty()) return DataValue::EmptyObject();
  if (fitsObject(like, entries)) return DataValue::ObjectOfType(like, std::move(entries));
  return DataValue::ObjectFromEntries(std::move(entries));
}

DataValue RebuildMap(const DataType& like, ValueEntries entries) {
  // Without elements there is nothing to derive a type from, so it comes from `like`.
  if (entries.empty()) return DataValue::EmptyMap(like.ElementType());
  const DataType& element = like.ElementType();
  const bool fits = std::ranges::all_of(entries, [&](const auto& entry) {
    // A dynamic element fits too: a string map holding strings and one dynamic element keeps its
    // type.
    return entry.second.type() == element || entry.second.type().IsDynamic();
  });
  if (fits) return DataValue::MapOfType(like, std::move(entries));
  return DataValue::MapFromEntries(std::move(entries));
}

}  // namespace helper::plugin::internal
