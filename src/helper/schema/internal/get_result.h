// How both accessors turn one reader result into a getResult, and judge it.
#pragma once

#include <string_view>

#include "helper/schema/internal/field_reader.h"
#include "helper/schema/internal/resource_differ.h"
#include "helper/schema/schema.h"

namespace helper::schema::internal {

// The getResult of `result`, read at the address whose step schemas are `schemas`.
getResult finalizeResult(const SchemaList& schemas, FieldReadResult&& result);
// The same for an address whose last step schema is `schema` (null: an address of no schema).
getResult finalizeResult(SchemaPtr schema, FieldReadResult&& result);
// True when `r` exists, is known, and is not the zero value of its schema's type.
bool isSetValue(const getResult& r);
// v == ZeroValue(t).
bool isZeroValue(const vantor::Value& v, ValueType t);
// `key` split on "." into an address; the empty key is the empty address (the whole object).
Address keyAddress(std::string_view key);

}  // namespace helper::schema::internal
