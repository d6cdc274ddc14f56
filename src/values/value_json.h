// The JSON encoding of a DataValue against a DataType: the form in which the host stores state
// (read back by the state upgrade) and in which state is handed to the framework's upgrade.
//
// EncodeValueJSON writes no whitespace: null, true/false, numbers as plain decimal text, strings,
// arrays for lists, sets and tuples, objects for maps and objects (members in ascending byte order
// of keys), and {"value":V,"type":T} wherever the type is `dynamic`. Unknown values and
// infinities have no JSON form and fail.
//
// DecodeValueJSON reads the first JSON value of the input against the type and ignores what
// follows. It is lenient where the stored form has always been: a string may stand for a bool or
// a number, and a number or bool for a string; object attributes missing from the input are null.
// Failures are ValuePathErrors at the offending value; read failures of the JSON reader come
// wrapped in the message of what was being read. Nesting is bounded by kMaxNestingDepth. Both
// functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "values/data_type.h"
#include "values/data_value.h"

namespace values {

base::Result<std::string> EncodeValueJSON(const DataValue& value, const DataType& type);
base::Result<DataValue> DecodeValueJSON(std::string_view bytes, const DataType& type);

}  // namespace values
