// Conversions between typed object values and flat maps (vantor/flatmap.h), the form in which
// the framework keeps instance states and diffs.
//
// Writing: attributes of the top-level object go under their own names, nested ones under
// dotted keys; lists, sets and tuples write their elements under ".0", ".1", ... in iteration
// order (never the framework's hash codes) and their count under ".#", maps their entries under
// the whole map key and their count under ".%". Primitives are written as text (numbers in plain
// decimal, the fewest digits that identify them), nulls not at all, unknowns as
// `UnknownVariableValue` (an unknown collection as its count key alone).
//
// Both functions are pure and thread-safe; the flat map given to DataValueFromFlatmap is only
// read.
#pragma once

#include <optional>

#include "base/error.h"
#include "values/data_type.h"
#include "values/data_value.h"
#include "vantor/flatmap.h"

namespace shims {

// The flat map of an object value; nullopt for a null value. Values whose types cannot be
// written (a known `dynamic`) and values that are no object are programming errors.
std::optional<vantor::Flatmap> FlatmapValueFromDataValue(const values::DataValue& value);

// The value of the object type `type` that `map` holds; a null map gives a null object. Fails
// with the first of "invalid value for %q in state: %s", "invalid count value for %q in state:
// %s", "wrong number of values for %q in state: got %d, but need %d" and "cannot decode %s from
// flatmap", and no value. Each map and set reads only the keys under its own prefix.
base::Result<values::DataValue> DataValueFromFlatmap(const vantor::Flatmap* map,
                                                     const values::DataType& type);

}  // namespace shims
