#include "values/internal/set_order.h"

#include <algorithm>
#include <map>
#include <string>

#include <zlib.h>

#include "base/format.h"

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

bool Mergeable(const DataValue& value) {
  return value.IsNull() || (value.IsWhollyKnown() && !value.type().HasDynamicTypes());
}

namespace {

enum class Form {
  kCanonical,
  // Shared by values that are equal (Equal true).
  kIdentity,
  // Shared by values that are raw-equal. Within one set type a known value has exactly the type
  // its place implies and only unknowns and nulls may have the type `dynamic` instead, so
  // marking those is all the type information the key needs.
  kRaw,
};

std::vector<std::string> sortedKeys(const std::vector<DataValue>& elements, Form form);

// The canonical form or a key: the same shape, but keys have exact numbers and nested sets by
// sorted keys (equal sets may hold their elements in different orders, as ties keep the order
// of adding).
void appendForm(std::string& out, const DataValue& value, Form form) {
  if (!value.IsKnown() || value.IsNull()) {
    out += value.IsKnown() ? '~' : '?';
    if (form == Form::kRaw && value.type().IsDynamic()) out += 'd';
    return;
  }
  switch (value.type().kind()) {
    case TypeKind::kNumber:
      if (form != Form::kCanonical) {
        out += '#';
        out += value.AsNumber().IdentityKey();
      } else {
        out += value.AsNumber().ToShortString();
      }
      return;
    case TypeKind::kBool:
      out += value.IsTrue() ? 'T' : 'F';
      return;
    case TypeKind::kString:
      base::AppendQuoted(out, value.AsString());
      return;
    case TypeKind::kMap:
      out += '{';
      for (const auto& [key, element] : value.AsMapping()) {
        base::AppendQuoted(out, key);
        out += ':';
        appendForm(out, element, form);
        out += ';';
      }
      out += '}';
      return;
    case TypeKind::kObject:
      out += '<';
      for (const auto& [name, attribute] : value.AsMapping()) {
        appendForm(out, attribute, form);
        out += ';';
      }
      out += '>';
      return;
    case TypeKind::kSet:
      if (form != Form::kCanonical) {
        out += '[';
        for (const auto& key : sortedKeys(value.AsSequence(), form)) {
          out += key;
          out += ';';
        }
        out += ']';
        return;
      }
      [[fallthrough]];
    case TypeKind::kList:
    case TypeKind::kTuple:
      out += value.type().IsTuple() ? '<' : '[';
      for (const auto& element : value.AsSequence()) {
        appendForm(out, element, form);
        out += ';';
      }
      out += value.type().IsTuple() ? '>' : ']';
      return;
    case TypeKind::kDynamic:
      out += '?';  // only unknown and null values have the dynamic type
      return;
  }
}

std::vector<std::string> sortedKeys(const std::vector<DataValue>& elements, Form form) {
  std::vector<std::string> keys;
  keys.reserve(elements.size());
  for (const auto& element : elements) {
    keys.emplace_back();
    appendForm(keys.back(), element, form);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Related elements share a canonical form and so a bucket: differing bucket multisets rule
// equality out before any key is built.
bool sameBuckets(std::vector<uint32_t> a, std::vector<uint32_t> b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

}  // namespace

std::string IdentityKey(const DataValue& value) {
  std::string out;
  appendForm(out, value, Form::kIdentity);
  return out;
}

bool SetElementsEqual(const std::vector<DataValue>& a, const std::vector<uint32_t>& a_hashes,
                      const std::vector<DataValue>& b, const std::vector<uint32_t>& b_hashes) {
  // An element that can equal nothing has no partner; the elements of one set are pairwise
  // unequal, so the sets are equal exactly when their identity keys agree.
  for (const auto* side : {&a, &b}) {
    for (const auto& element : *side) {
      if (!Mergeable(element)) return false;
    }
  }
  if (a.size() != b.size() || !sameBuckets(a_hashes, b_hashes)) return false;
  return sortedKeys(a, Form::kIdentity) == sortedKeys(b, Form::kIdentity);
}

bool SetElementsRawEqual(const std::vector<DataValue>& a, const std::vector<uint32_t>& a_hashes,
                         const std::vector<DataValue>& b, const std::vector<uint32_t>& b_hashes) {
  if (a.size() != b.size() || !sameBuckets(a_hashes, b_hashes)) return false;
  return sortedKeys(a, Form::kRaw) == sortedKeys(b, Form::kRaw);
}

std::vector<uint32_t> NormalizeSetElements(std::vector<DataValue>& elements) {
  std::vector<Item> items;
  items.reserve(elements.size());
  // Keyed by identity, so merging stays O(n log n) whatever the elements (many unknowns, or
  // many values that share a canonical form, cost no pairwise comparisons).
  // The value is the index of the item that stays.
  std::map<std::string, size_t, std::less<>> seen;
  for (auto& element : elements) {
    if (Mergeable(element)) {
      auto [it, added] = seen.try_emplace(IdentityKey(element), items.size());
      if (!added) {
        // A null of type `dynamic` equals a null of the element type; keeping the typed one
        // keeps the element the set's type promises.
        DataValue& kept = items[it->second].value;
        if (kept.type().IsDynamic() && !element.type().IsDynamic()) kept = std::move(element);
        continue;
      }
    }
    std::string canonical = CanonicalForm(element);
    const uint32_t hash = CanonicalHash(canonical);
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

namespace values {

std::string CanonicalForm(const DataValue& value) {
  std::string out;
  internal::appendForm(out, value, internal::Form::kCanonical);
  return out;
}

}  // namespace values
