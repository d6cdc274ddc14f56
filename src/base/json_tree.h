// Reading JSON text from outside the process (the Dyn API's answers, requests to the emulator, a
// plug-in's log records) into a tree of the JSON library, nlohmann::json or
// nlohmann::ordered_json.
//
// The library's own parser builds the tree as it reads: it nests as deep as the text does, and
// an ordered object finds every new key by a linear search and moves its members, copying them
// whole, each time it grows. Here the tree is built from the bottom up instead. Nesting deeper
// than `max_depth` containers is refused, so that every walk over the result that recurses
// (copying, comparing, printing, and the library's own dump) stays within the stack of a
// serving thread; each container is built once, when it closes, with its members moved in, so
// no member is copied and an object of n keys costs n log n. The result is the tree the
// library's parser gives: for a key given twice an ordered object keeps the first position and
// the last value, an unordered one the last value.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/internal/json_tree_builder.h"

namespace base {

// The depth that every JSON reader of outside input takes at most: far deeper than any of the
// documents the plug-in, the emulator and the devhost read.
inline constexpr int kMaxJSONTreeDepth = 64;

// Parses `text` as one JSON document (nothing but white space may follow it). Fails with the
// parser's message, without its bracketed code, on malformed text, and with "JSON nesting exceeds
// the limit of <max_depth> levels" when containers nest deeper than `max_depth`.
template <class Json>
Result<Json> ParseJSONTree(std::string_view text, int max_depth = kMaxJSONTreeDepth) {
  internal::JSONTreeBuilder<Json> builder(max_depth);
  if (!Json::sax_parse(text, &builder)) return Fail(builder.error());
  return std::move(builder.result());
}

}  // namespace base
