// Empty values: what a block, or a nested block type, holds when the configuration says nothing
// about it. Pure functions of the schema; thread-safe.
#pragma once

#include "configs/configschema/block.h"
#include "values/data_value.h"

namespace configs::configschema {

// An object with null of the attribute's type for every attribute and EmptyValue(nested block)
// for every block type. Its type is the block's implied type.
values::DataValue EmptyValue(const Block& block);

// By nesting mode, T the nested block's implied type: null of T (single); the nested block's
// EmptyValue, an object rather than null (group); the empty list of T, or the empty tuple when T
// has dynamic types (list); the empty set of T (set); the empty map of T, or the empty object
// when T has dynamic types (map); null of `dynamic` for any other mode.
values::DataValue EmptyValue(const NestedBlock& nested);

}  // namespace configs::configschema
