// CoerceValue: brings a configuration value into the exact shape of a block's implied type.
// Thread-safe; recursion is as deep as the schema.
#pragma once

#include "base/error.h"
#include "configs/configschema/block.h"
#include "values/data_value.h"

namespace configs::configschema {

// Fills in missing optional parts (null attributes, empty or null nested blocks), converts the
// attribute values to their declared types and holds the number of nested blocks against their
// limits. A null value gives null of the implied type and an unknown one unknown of it.
//
// On failure returns the first error met, always a value path error (values/value_path.h) whose
// path points at the offending part of `value`; callers that need a placeholder value then use
// the unknown value of ImpliedType(block). When several parts are wrong, names the block lacks
// are reported first, then attributes, then block types, each in byte order of names; callers
// should not depend on which of several errors they get.
base::Result<values::DataValue> CoerceValue(const Block& block, const values::DataValue& value);

}  // namespace configs::configschema
