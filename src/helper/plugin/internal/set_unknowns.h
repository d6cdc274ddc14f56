// SetUnknowns: what a creation will compute is not known when it is planned, so the planned
// value of a new instance shows every unset computed attribute as unknown.
#pragma once

#include "configs/configschema/block.h"
#include "values/data_value.h"

namespace helper::plugin::internal {

// `value` (an object of the block's implied type) with every Computed attribute of `block` that
// is null made unknown of the attribute's type, and the same done inside every nested block that
// is neither null nor unknown, element by element for list, set, tuple, map and object values
// of a block type. An empty list or set of blocks becomes the empty list or set of the nested
// block's implied type, an empty map the empty map of it, and an empty object an object of that
// type whose attributes are all null. Unknown and null values are returned as they are. Pure and
// thread-safe; recursion is as deep as the schema.
values::DataValue SetUnknowns(const values::DataValue& value,
                              const configs::configschema::Block& block);

}  // namespace helper::plugin::internal
