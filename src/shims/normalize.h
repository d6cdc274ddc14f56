// NormalizeObjectFromLegacySDK: gives an object read back from a flat map the shape its block
// demands for nested blocks. A flat map cannot tell a null list block from an empty one, nor
// holds an unknown block other than as a count, so list and set blocks become empty collections
// instead of null, group blocks their empty value, and unknown blocks a stub object of unknowns.
#pragma once

#include "configs/configschema/block.h"
#include "values/data_value.h"

namespace shims {

// `value` must be a value of the block's implied type (a programming error otherwise); a null
// value gives null of that type. Attributes and map blocks are kept as they are, and so is every
// block whose implied type has dynamic types. Pure and thread-safe.
values::DataValue NormalizeObjectFromLegacySDK(const values::DataValue& value,
                                               const configs::configschema::Block& block);

}  // namespace shims
