// Conversions between typed values and the framework's generic configuration tree.
//
// A `ConfigValue` is a vantor::Value restricted to absent, bool, string, int, float, list and
// map nodes; a value that is not yet known is the string `UnknownVariableValue` standing where
// the value would be. `ResourceConfig` holds such a tree, built by ConfigValueFromDataBlock.
//
// All functions are pure and thread-safe. Inputs outside the documented kinds (an unknown object
// for ConfigValueFromDataBlock, a known value of type `dynamic`, a set node) are programming
// errors and throw base::ProgrammingError.
#pragma once

#include <optional>

#include "configs/configschema/block.h"
#include "values/data_value.h"
#include "vantor/value.h"

namespace shims {

using ConfigValue = vantor::Value;

// The map of a known object value shaped by `block`: null attributes and null or empty nested
// blocks are left out, an unknown nested block (or block element) becomes the sentinel string.
// A null value gives nullopt.
std::optional<ConfigValue::Map> ConfigValueFromDataBlock(const values::DataValue& value,
                                                         const configs::configschema::Block& block);

// Unknown gives the sentinel string, null absent; whole numbers in the int64 range an int, other
// numbers the nearest float; lists, sets and tuples a list (null elements stay, as absent items);
// maps and objects a map without their null elements.
ConfigValue ConfigValueFromDataValue(const values::DataValue& value);

// Absent gives null and the sentinel string unknown, both of type `dynamic`; lists become tuples
// and maps objects, each item keeping its own type.
values::DataValue DataValueFromConfigValue(const ConfigValue& value);

}  // namespace shims
