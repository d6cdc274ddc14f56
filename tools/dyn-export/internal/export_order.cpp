#include "dyn-export/internal/export_order.h"

#include <algorithm>
#include <compare>

namespace dyn_export::internal {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The last label of `name` (after its last dot), taken off it.
std::string_view takeLastLabel(std::string_view& name) {
  const size_t dot = name.rfind('.');
  std::string_view label = dot == std::string_view::npos ? name : name.substr(dot + 1);
  name = dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
  return label;
}

std::strong_ordering compareLabels(std::string_view a, std::string_view b) {
  return std::lexicographical_compare_three_way(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(lower(x)) <=> static_cast<unsigned char>(lower(y));
      });
}

// Decimal identifiers by their number: the shorter one (leading zeros aside, which Dyn does not
// write) is the smaller.
std::strong_ordering compareIDs(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a <=> b;
}

}  // namespace

bool NameBefore(std::string_view a, std::string_view b) {
  while (a.ends_with('.')) a.remove_suffix(1);
  while (b.ends_with('.')) b.remove_suffix(1);
  while (!a.empty() && !b.empty()) {
    const std::strong_ordering labels = compareLabels(takeLastLabel(a), takeLastLabel(b));
    if (labels != 0) return labels < 0;
  }
  return a.empty() && !b.empty();
}

bool ExportsBefore(const dynapi::Record& a, const dynapi::Record& b) {
  if (NameBefore(a.FQDN, b.FQDN)) return true;
  if (NameBefore(b.FQDN, a.FQDN)) return false;
  if (a.Type != b.Type) return a.Type < b.Type;
  return compareIDs(a.ID, b.ID) < 0;
}

}  // namespace dyn_export::internal
