// validateConfigNulls: the framework cannot take a list, set or tuple with a null element, so
// configurations are searched for them before they reach it.
#pragma once

#include "plugin/convert/diagnostics.h"
#include "values/data_value.h"
#include "values/value_path.h"

namespace helper::plugin::internal {

// One ERROR diagnostic per null element of a list, set or tuple anywhere in `value`, in
// iteration order (map entries and object attributes by ascending key): summary "Null value
// found in list", detail "Null values are not allowed for this attribute value." and the
// attribute path of `path` extended to the element (for a set, whose elements cannot be named,
// the path of the set itself). Null and unknown values, and everything inside them, give none.
// Pure and thread-safe; recursion is as deep as the value's type.
::plugin::convert::ProtoDiagnostics validateConfigNulls(const values::DataValue& value,
                                                        const values::ValuePath& path = {});

}  // namespace helper::plugin::internal
