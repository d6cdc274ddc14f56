// Rebuilding objects and maps from changed elements, keeping the original type where the
// elements still fit it exactly (so nothing is re-sorted and later type comparisons stay cheap)
// and deriving the type from the elements otherwise.
#pragma once

#include "values/data_type.h"
#include "values/data_value.h"

namespace helper::plugin::internal {

// An object of `entries` (name order, as AsMapping gives them): of type `like` when the names
// and attribute types match it, else of the type the entries imply.
values::DataValue RebuildObject(const values::DataType& like, values::ValueEntries entries);

// A map of `entries` (key order): of type `like` when every element has its element type, else
// of the type the entries imply; no entries give the empty map of `like`'s element type.
values::DataValue RebuildMap(const values::DataType& like, values::ValueEntries entries);

}  // namespace helper::plugin::internal
