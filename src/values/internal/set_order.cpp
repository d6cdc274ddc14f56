#include "values/internal/set_order.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include <zlib.h>

namespace values::internal {

namespace {

struct Item {
  DataValue value;
  std::string canonical;
  uint32_t hash;
};

// Ascending set order; a strict weak order in which unordered pairs keep their added order
// under a stable sort. Raw-equal elements are never ordered: each rule below gives them
// equal rank.
bool setLess(const Item& a, const Item& b) {
  const bool a_null = a.value.IsNull(), b_null = b.value.IsNull();
  if (a_null || b_null) return !a_null && b_null;
  const bool a_known = a.value.IsKnown(), b_known = b.value.IsKnown();
  if (!a_known || !b_known) return a_known && !b_known;
  const DataType& type = a.value.type();
  if (type == b.value.type()) {
    switch (type.kind()) {
      case TypeKind::kString:
        return a.value.AsString() < b.value.AsString();
      case TypeKind::kNumber:
        return a.value.AsNumber() < b.value.AsNumber();
      case TypeKind::kBool:
        return !a.value.IsTrue() && b.value.IsTrue();
      default:
        break;
    }
  }
  return a.canonical < b.canonical;
}

}  // namespace

uint32_t CanonicalHash(std::string_view canonical) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most uInt bytes per call.
  while (!canonical.empty()) {
    const size_t chunk = std::min<size_t>(canonical.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(canonical.data()), static_cast<uInt>(chunk));
    canonical.remove_prefix(chunk);
  }
  return static_cast<uint32_t>(crc);
}

std::vector<uint32_t> NormalizeSetElements(std::vector<DataValue>& elements) {
  std::vector<Item> items;
  items.reserve(elements.size());
  std::unordered_map<uint32_t, std::vector<size_t>> buckets;
  for (auto& element : elements) {
    std::string canonical = CanonicalForm(element);
    const uint32_t hash = CanonicalHash(canonical);
    auto& bucket = buckets[hash];
    bool merged = false;
    for (const size_t index : bucket) {
      if (Equal(items[index].value, element) == Tristate::kTrue) {
        merged = true;
        break;
      }
    }
    if (merged) continue;
    bucket.push_back(items.size());
    items.push_back(Item{std::move(element), std::move(canonical), hash});
  }
  std::stable_sort(items.begin(), items.end(), setLess);
  elements.clear();
  std::vector<uint32_t> hashes;
  hashes.reserve(items.size());
  for (auto& item : items) {
    elements.push_back(std::move(item.value));
    hashes.push_back(item.hash);
  }
  return hashes;
}

}  // namespace values::internal
