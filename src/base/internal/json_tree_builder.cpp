/*
 * Words the failures that JSONTreeBuilder keeps as its error text, for refused nesting and for
 * parse errors.
 */
#include "base/internal/json_tree_builder.h"

#include "base/format.h"

namespace base::internal {

std::string jsonNestingMessage(int max_depth) {
  return Sprintf("JSON nesting exceeds the limit of %d levels", max_depth);
}

std::string jsonErrorText(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    const size_t end = what.find("] ");
    // The 2 also drops "] " itself; without that mark the text stays whole.
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace base::internal
