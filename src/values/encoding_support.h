// Rules shared by the encodings of values and by the code that builds values against a known type.
#pragma once

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "values/data_type.h"
#include "values/data_value.h"

namespace values {

// Whether a value of type `have` can be written against `want` without conversion: the types are
// equal, except that `dynamic` anywhere in `want` accepts any type at that place (objects still
// need the same attribute names, tuples the same length).
bool TypeConforms(const DataType& have, const DataType& want);

// Runs `encode` on `value`, or on its conversion to `type` when it does not conform; a failed
// conversion is the result.
base::Status EncodeConforming(const DataValue& value, const DataType& type,
                              const std::function<base::Status(const DataValue&)>& encode);

// Whether decoded elements of a collection whose element type has dynamic parts can form one
// collection: all of them of one type, or `dynamic` (an unknown or null of unknown type).
bool ElementTypesAgree(const std::vector<DataValue>& elements);
bool ElementTypesAgree(const ValueEntries& entries);

// Whether every decoded element has exactly `element_type`, or `dynamic` where `element_type`
// has no dynamic parts: then the collection can take the wanted type as it is.
bool AllOfElementType(const std::vector<DataValue>& elements, const DataType& element_type);
bool AllOfElementType(const ValueEntries& entries, const DataType& element_type);

// An object from one entry per attribute of the object type `type`, in name order: on `type`
// itself when every value has exactly its attribute's type, otherwise (where `dynamic` or the
// reading of an empty object let a value's type differ) on the object type of the values.
DataValue ObjectOfTypeOrValues(const DataType& type, ValueEntries entries);

// The null and unknown values that one decode makes, one node for each type: a list of a million
// nulls then holds a million pointers to one node, not a million nodes of a hundred and more bytes
// each. Values are immutable, so the sharing cannot be seen. For one decode on one thread.
class SharedStates {
 public:
  DataValue Null(const DataType& type);
  DataValue Unknown(const DataType& type);

 private:
  std::unordered_map<DataType, DataValue> nulls_;
  std::unordered_map<DataType, DataValue> unknowns_;
};

}  // namespace values
