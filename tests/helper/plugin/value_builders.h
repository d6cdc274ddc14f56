// Short builders of typed values for the adapter step tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "values/data_type.h"
#include "values/data_value.h"
#include "values/printers.h"

namespace helper::plugin::testvals {

using values::DataType;
using values::DataValue;

// Wraps the DataValue and DataType factories in short names, so that test tables can spell out
// nested values as literals.
inline DataValue Str(std::string_view s) { return DataValue::String(s); }
inline DataValue Num(int64_t n) { return DataValue::Int(n); }
inline DataValue NullStr() { return DataValue::Null(DataType::String()); }
inline DataValue UnknownStr() { return DataValue::Unknown(DataType::String()); }
// Attributes may each have a different type, unlike the elements of a list or map.
inline DataValue Obj(std::initializer_list<std::pair<const std::string, DataValue>> attributes) {
  return DataValue::Object(values::ValueMap(attributes));
}
inline DataValue MapOf(std::initializer_list<std::pair<const std::string, DataValue>> elements) {
  return DataValue::Map(values::ValueMap(elements));
}
// No element type is passed, so the tests write an empty list with DataValue::EmptyList, which
// names it.
inline DataValue ListOf(std::vector<DataValue> elements) {
  return DataValue::List(std::move(elements));
}
inline DataValue SetOf(std::vector<DataValue> elements) {
  return DataValue::Set(std::move(elements));
}
// Gives a type, not a value; pass it to DataValue::Null or DataValue::Unknown to get a list
// without elements.
inline DataType StrList() { return DataType::List(DataType::String()); }

}  // namespace helper::plugin::testvals
