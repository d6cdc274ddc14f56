/*
 * Converts between typed values and the wire message, with the block's implied type steering both
 * directions. Encoding passes a failure on as an error result; decoding folds it into the returned
 * struct, which callers must inspect.
 */
#include "devhost/dynamic_value.h"

#include "base/format.h"
#include "values/msgpack.h"
#include "values/value_json.h"
#include "values/value_path.h"

namespace devhost {

base::Result<vnplugin5::DynamicValue> EncodeDynamicValue(
    const values::DataValue& value, const configs::configschema::Block& block) {
  ASSIGN_OR_RETURN(std::string bytes, values::EncodeMsgpack(value, block.ImpliedType()));
  vnplugin5::DynamicValue encoded;
  encoded.set_msgpack(std::move(bytes));
  return encoded;
}

DecodedValue DecodeDynamicValue(bool present, const vnplugin5::DynamicValue& value,
                                const configs::configschema::Block* block) {
  DecodedValue decoded;
  decoded.present = present;
  // An unset field is not an error: both `value` and `error` stay empty.
  if (!present) return decoded;
  if (block == nullptr) {
    decoded.error = "no schema to decode it with";
    return decoded;
  }
  // This failure stands when both encodings are empty; msgpack wins when both are set.
  base::Result<values::DataValue> result = base::Fail("neither msgpack nor json bytes");
  if (!value.msgpack().empty()) {
    result = values::DecodeMsgpack(value.msgpack(), block->ImpliedType());
  } else if (!value.json().empty()) {
    result = values::DecodeValueJSON(value.json(), block->ImpliedType());
  }
  if (result) {
    decoded.value = *std::move(result);
  } else if (const values::ValuePath* path = values::ErrorValuePath(result.error());
             path != nullptr && !path->empty()) {
    // The place is named only when the error carries a non-empty path.
    decoded.error = base::Sprintf("%s (at %v)", result.error(), *path);
  } else {
    decoded.error = result.error().message();
  }
  return decoded;
}

}  // namespace devhost
