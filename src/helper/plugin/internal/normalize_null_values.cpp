#include "helper/plugin/internal/normalize_null_values.h"

#include <algorithm>

#include "helper/plugin/internal/rebuild.h"

namespace helper::plugin::internal {
namespace {

using values::DataType;
using values::DataValue;

bool isKnownEmpty(const DataValue& v) { return v.IsKnown() && !v.IsNull() && v.Length() == 0; }

// Both mappings iterate in ascending key order, so one merging walk pairs their elements.
DataValue normalizeMapping(const DataValue& dst, const DataValue& src, bool apply) {
  const DataType& type = dst.type();
  static const values::ValueEntries kNone;
  const values::ValueEntries& d = dst.IsNull() ? kNone : dst.AsMapping();
  const values::ValueEntries& s = src.AsMapping();
  values::ValueEntries entries;
  entries.reserve(std::max(d.size(), s.size()));
  auto di = d.begin();
  for (const auto& [key, source] : s) {
    for (; di != d.end() && di->first < key; ++di) entries.push_back(*di);
    if (di != d.end() && di->first == key) {
      entries.emplace_back(key, normalizeNullValues(di->second, source, apply));
      ++di;
    } else if (type.IsObject()) {
      entries.emplace_back(key, normalizeNullValues(DataValue::Null(source.type()), source, apply));
    }
  }
  entries.insert(entries.end(), di, d.end());
  if (entries.empty()) return dst.IsNull() && src.IsWhollyKnown() && apply ? src : dst;

  if (type.IsObject()) return internal::RebuildObject(type, std::move(entries));
  for (auto& [key, element] : entries) {
    if (element.IsKnown()) continue;
    const DataValue* source = src.FindElement(key);
    if (source != nullptr && source->IsKnown() && !source->IsNull()) element = *source;
  }
  return internal::RebuildMap(type, std::move(entries));
}

DataValue normalizeSequence(const DataValue& dst, const DataValue& src, bool apply) {
  if (dst.IsNull()) {
    if (apply) return src.IsWhollyKnown() && src.Length() == 0 ? src : dst;
    const auto& items = src.AsSequence();
    const bool none_known =
        std::ranges::none_of(items, [](const DataValue& item) { return item.IsKnown(); });
    return none_known ? src : dst;
  }
  if (dst.Length() == 0 || dst.Length() != src.Length()) return dst;
  std::vector<DataValue> items;
  items.reserve(dst.Length());
  for (size_t i = 0; i < dst.Length(); ++i) {
    items.push_back(normalizeNullValues(dst.AsSequence()[i], src.AsSequence()[i], apply));
  }
  return dst.type().IsTuple() ? DataValue::Tuple(std::move(items))
                              : DataValue::List(std::move(items));
}

}  // namespace

DataValue normalizeNullValues(const DataValue& dst, const DataValue& src, bool apply) {
  const DataType& type = dst.type();
  if (!src.IsNull() && !src.IsKnown()) return dst.IsNull() && !apply ? src : dst;
  if (apply && (type.IsList() || type.IsMap() || type.IsSet()) &&
      ((dst.IsNull() && isKnownEmpty(src)) || (src.IsNull() && isKnownEmpty(dst)))) {
    return src;
  }
  if (src.IsNull() || !dst.IsKnown()) return dst;
  if (type.IsMap() || type.IsObject()) return normalizeMapping(dst, src, apply);
  if (type.IsSet()) return src.IsWhollyKnown() && apply ? src : dst;
  if (type.IsList() || type.IsTuple()) return normalizeSequence(dst, src, apply);
  if (type.IsString() && dst.IsNull() && src.AsString().empty()) return src;
  return dst;
}

}  // namespace helper::plugin::internal
