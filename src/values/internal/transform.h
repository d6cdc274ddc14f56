// Transform: rebuilds a value bottom-up through a callback, the way the adapter rewrites values
// (nulls to empties, unknowns to nulls and back).
#pragma once

#include <functional>

#include "base/error.h"
#include "values/data_value.h"
#include "values/value_path.h"

namespace values::internal {

// Called with the path of a value and the value (already rebuilt from its transformed elements);
// its result replaces the value, its error ends the walk.
using TransformCallback =
    std::function<base::Result<DataValue>(const ValuePath& path, const DataValue& value)>;

// Visits `value` with the empty path. A known, non-null list, set, tuple, map or object with at
// least one element or attribute is first rebuilt from its transformed elements (each visited with
// the path extended by its ElementStep or AttributeStep); unknowns, nulls and empty collections go
// to the callback as they are. Returns the callback's result for the root, or the first error.
// A callback that gives the elements of one list, set or map different types breaks the
// collection rule of DataValue and throws base::ProgrammingError. Recursion is as deep as the
// value (bounded by kMaxNestingDepth).
base::Result<DataValue> Transform(const DataValue& value, const TransformCallback& callback);

}  // namespace values::internal
