/*
 * Both directions pass through JSON text, which links the typed value codec to the generic tree; a
 * failing step ends the call with its error.
 */
#include "shims/json_map.h"

#include "base/format.h"
#include "configs/configschema/coerce_value.h"
#include "values/value_json.h"

namespace shims {

base::Result<JSONMap> StateValueToJSONMap(const values::DataValue& value,
                                          const values::DataType& type) {
  ASSIGN_OR_RETURN(const std::string text, values::EncodeValueJSON(value, type));
  ASSIGN_OR_RETURN(vantor::Value tree, vantor::Value::ParseJSON(text));
  // JSON null is no map, so it has to be answered before the check below turns it into an error.
  if (tree.IsAbsent()) return JSONMap{};
  if (!tree.IsMap()) {
    return base::Failf("cannot decode a JSON %s as an object", vantor::KindName(tree.kind()));
  }
  return tree.map();
}

base::Result<values::DataValue> JSONMapToStateValue(const JSONMap& tree,
                                                    const configs::configschema::Block& block) {
  const std::string text = vantor::Value::FromMap(tree).DumpJSON();
  ASSIGN_OR_RETURN(values::DataValue value, values::DecodeValueJSON(text, block.ImpliedType()));
  // Decoding settles the types first; coercion then fits the result to the block.
  return configs::configschema::CoerceValue(block, value);
}

}  // namespace shims
