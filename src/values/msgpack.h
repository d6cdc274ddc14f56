// The MessagePack encoding of a DataValue against a DataType: the content of every
// DynamicValue.msgpack that crosses the provider protocol.
//
// The encoder writes exactly one form for each value: the shortest integer, string, array and
// map headers, float64 for non-integral doubles and infinities, decimal text (as a str) for
// numbers that neither an int64 nor a double holds, d4 00 00 (fixext1 of type 0) for an unknown
// value, and a two-element array of type JSON (as bin) and value wherever the type is `dynamic`.
// A value whose type does not conform to the target type is converted first (ConvertValue).
//
// The decoder accepts every standard form where the type allows it; any extension reads as an
// unknown value, nil as null. Bytes after the first complete value are ignored. Malformed,
// truncated or hostile input ends in an error, never in a crash: a declared length longer than
// the rest of the input fails before anything is allocated for it, and nesting (through
// dynamically typed values, whose types come from the input) is bounded by kMaxNestingDepth.
//
// Errors at a nested value are ValuePathErrors with the path of that value; note that object
// attributes appear in decoder error paths as ElementSteps keyed by the attribute name, which is
// what the host expects from this encoding. Both functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "values/data_type.h"
#include "values/data_value.h"

namespace values {

base::Result<std::string> EncodeMsgpack(const DataValue& value, const DataType& type);
base::Result<DataValue> DecodeMsgpack(std::string_view bytes, const DataType& type);

}  // namespace values
