// Conversions between state values and the generic tree of a decoded JSON object, the form in
// which state upgraders see a stored state.
#pragma once

#include "base/error.h"
#include "configs/configschema/block.h"
#include "values/data_type.h"
#include "values/data_value.h"
#include "vantor/value.h"

namespace shims {

// A decoded JSON object: absent (JSON null), bool, float (every JSON number, whole ones too),
// string, list and map nodes.
using JSONMap = vantor::Value::Map;

// The value in its JSON value encoding, decoded by the generic JSON decoder. A null value gives
// an empty map. Errors of the encoder are returned unchanged.
base::Result<JSONMap> StateValueToJSONMap(const values::DataValue& value,
                                          const values::DataType& type);

// The tree encoded as JSON, decoded against the block's implied type and coerced to the block.
// Errors of the decoder and of the coercion (with their value paths) are returned unchanged.
base::Result<values::DataValue> JSONMapToStateValue(const JSONMap& tree,
                                                    const configs::configschema::Block& block);

}  // namespace shims
