// ConvertValue: conversion of a value to another type, with the messages that reach the user as
// diagnostics when a conversion does not exist or fails.
//
// Conversions, first matching rule wins: the same type, or a `dynamic` target, gives the value
// unchanged; a `dynamic` source converts from the value's actual type; number and bool convert to
// string; string converts to number (decimal text, "a number is required") and to bool ("true"
// and "1", "false" and "0", else "a bool is required"); objects to objects with every target
// attribute present in the source (extra source attributes are dropped); tuples to tuples of the
// same length; lists and sets to lists and sets; maps to maps; tuples to lists and sets; objects
// to maps. Nothing else converts. Unknown values become unknown of the target type and nulls null
// of it.
//
// When the target's element type is `dynamic` (a tuple to a list or set of dynamic, an object to
// a map of dynamic), the elements are first brought to one common type: the elements' types
// themselves when they are all equal (ignoring elements of type `dynamic`); otherwise the first
// of those types, in element order, to which every other converts without a conversion that can
// fail (so a number and a string unify to string); otherwise the first to which every other
// converts at all; when there is none, the "all list/set/map elements must have the same type"
// message.
//
// Errors at a nested element carry its ValuePath relative to the converted value (see
// value_path.h); a missing conversion is a plain error with TypeMismatchMessage. Thread-safe;
// recursion is as deep as the types (bounded by kMaxNestingDepth).
#pragma once

#include <string>

#include "base/error.h"
#include "values/data_type.h"
#include "values/data_value.h"

namespace values {

base::Result<DataValue> ConvertValue(const DataValue& value, const DataType& want);

// The message for a conversion from `from` to `want` that does not exist.
std::string TypeMismatchMessage(const DataType& from, const DataType& want);

}  // namespace values
