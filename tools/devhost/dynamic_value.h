// The host's side of a DynamicValue: typed values encoded as MessagePack against a block's implied
// type on the way out, and decoded the same way on the way back. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "configs/configschema/block.h"
#include "values/data_value.h"
#include "vnplugin5.pb.h"

namespace devhost {

// A DynamicValue field of a message as the host reads it.
struct DecodedValue {
  // The field was set in the message.
  bool present = false;
  // The value, when the field was set and decoded.
  std::optional<values::DataValue> value;
  // Why a field that was set did not decode.
  std::string error;

  bool ok() const { return value.has_value(); }
};

// `value` as MessagePack against the block's implied type. Fails with the encoder's message.
base::Result<vnplugin5::DynamicValue> EncodeDynamicValue(const values::DataValue& value,
                                                         const configs::configschema::Block& block);

// The value of a DynamicValue field (`present` says whether the message had it), decoded from its
// msgpack bytes, or from its json bytes when it carries only those, against `block`. Never fails:
// without a block (a type the provider does not have), with neither encoding, or with bytes that
// do not decode, `error` says so.
DecodedValue DecodeDynamicValue(bool present, const vnplugin5::DynamicValue& value,
                                const configs::configschema::Block* block);

}  // namespace devhost
