// RequiresReplace: the attribute paths, in the host's terms, of the flat keys whose change
// forces a replacement.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "values/data_type.h"
#include "values/value_path.h"

namespace shims {

// Resolves each flat key against the object type `type` and returns the paths, each cut back to
// its last attribute step, without duplicates. A key naming a map element, a list count or
// anything inside a set gives the path of the map, list or set attribute; a key inside a list
// block keeps the element index before the attribute ("rule", 0, "port"). Fails with "[%s] %s"
// (the key, then "attribute %q not found", "invalid step %q with type %#v", "index %s out of
// range in %#v", "unrecognized type: %s" or the integer parser's message) and no paths. `type`
// must be an object type (a programming error otherwise). Pure and thread-safe.
base::Result<std::vector<values::ValuePath>> RequiresReplace(const std::vector<std::string>& keys,
                                                             const values::DataType& type);

}  // namespace shims
