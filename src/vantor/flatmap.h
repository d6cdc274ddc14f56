// The flat-map form of nested values, shared by the protocol adapter and the framework.
//
// A flat map holds every nested value of an instance under a dotted key: attribute names and
// element indexes, set element codes or map keys joined by "." ("rule.0.port"); lists and sets
// carry their element count under "<key>.#", maps under "<key>.%". Primitives are stored as text
// (see the Format* helpers below); a value that is not known yet is `UnknownVariableValue`,
// compared by exact string equality, wherever a value, a configuration value or a count stands.
//
// The map is ordered by key so that every key under a prefix is one contiguous range
// (`PrefixRange`): readers of one collection visit only that collection's keys.
#pragma once

#include <cstdint>
#include <map>
#include <ranges>
#include <string>
#include <string_view>

namespace vantor {

// Marks a value that will only be known later (computed on apply or interpolated).
inline constexpr std::string_view UnknownVariableValue = "74D93920-ED26-11E3-AC10-0800200C9A66";

using Flatmap = std::map<std::string, std::string, std::less<>>;

// The entries of `map` (a flat map, or any ordered map with string keys and a transparent
// comparator) whose keys start with `prefix`, in key order.
template <class Map>
auto PrefixRange(const Map& map, std::string_view prefix) {
  auto first = map.lower_bound(prefix);
  auto last = first;
  while (last != map.end() && std::string_view(last->first).starts_with(prefix)) ++last;
  return std::ranges::subrange(first, last);
}

// The text of a primitive in a flat map: "true" / "false"; integers in decimal; floats as the
// shortest text that reads back to the same double, in %G form ("0.5", "1E+06", "1.5E-07").
std::string FormatFlatmapBool(bool value);
std::string FormatFlatmapInt(int64_t value);
std::string FormatFlatmapFloat(double value);

}  // namespace vantor
