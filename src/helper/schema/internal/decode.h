// Conversions of generic values (vantor/value.h) to the representation of a primitive kind, and
// the text syntaxes of primitives.
//
// Weak conversion accepts what a user may have written for the kind: a bool from a number or a
// string, an int from a float (truncated), a bool or a string, and so on. Strict conversion only
// accepts values that already are of the kind (any number kind for numbers). Both give the zero
// value for an absent input, and fail with "expected type 'T', got unconvertible type 'U'" or
// "cannot parse %q as T: ..." otherwise.
//
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "helper/schema/value_type.h"
#include "vantor/value.h"

namespace helper::schema::internal {

base::Result<bool> WeakDecodeBool(const vantor::Value& v);
base::Result<int64_t> WeakDecodeInt(const vantor::Value& v);
base::Result<double> WeakDecodeFloat(const vantor::Value& v);
// Floats in plain decimal with the fewest digits that read back (1e21 is
// "1000000000000000000000"), bools as "1" / "0".
base::Result<std::string> WeakDecodeString(const vantor::Value& v);
// The weak conversion to TypeBool, TypeInt, TypeFloat or TypeString, as a value of that
// representation. Another kind is a programming error ("Unknown validation type: %#v").
base::Result<vantor::Value> WeakDecode(const vantor::Value& v, ValueType t);

// The strict conversion to TypeBool, TypeInt, TypeFloat or TypeString.
base::Result<vantor::Value> StrictDecode(const vantor::Value& v, ValueType t);
// A list from a list (absent: empty); anything else fails.
base::Result<vantor::Value::List> StrictDecodeList(const vantor::Value& v);
// A map from a map (absent: empty); anything else fails.
base::Result<vantor::Value::Map> StrictDecodeMap(const vantor::Value& v);

// "1", "t", "T", "TRUE", "true", "True" and their false twins.
base::Result<bool> ParseBool(std::string_view text);
// A signed 64-bit integer: optional sign, then decimal, "0x"/"0X" hexadecimal or "0" octal.
base::Result<int64_t> ParseInt(std::string_view text);
base::Result<double> ParseFloat(std::string_view text);
// True for a decimal integer with an optional sign, as list indexes are written in paths.
bool IsDecimalInteger(std::string_view text);

}  // namespace helper::schema::internal
