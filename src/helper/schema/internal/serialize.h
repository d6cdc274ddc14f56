// The text from which set element codes are hashed, and the default hash functions of sets.
//
// A value is serialized by its schema: "1;"/"0;" for bools, decimal ints, floats in shortest %g
// form, strings as they are, "(...)" lists, "[k:v;...]" maps and "{...}" sets, each followed by
// ";"; a nested block element as "<" + its user-settable fields ("name:value;" in name order) +
// ">;". Computed-only fields never contribute, so an element's code is known at plan time.
//
// Pure and thread-safe. A value that does not fit its schema (or a schema kind that cannot be
// serialized) is a programming error and throws base::ProgrammingError.
#pragma once

#include <memory>
#include <string>

#include "helper/schema/resource.h"
#include "helper/schema/schema.h"
#include "vantor/value.h"

namespace helper::schema::internal {

void SerializeValueForHash(std::string& buf, const vantor::Value& v, const Schema& schema);
void SerializeResourceForHash(std::string& buf, const vantor::Value& v, const Resource& resource);

// Hash functions: the CRC-32 of the serialization. They keep the schema or resource alive.
SchemaSetFunc HashSchema(std::shared_ptr<const Schema> schema);
SchemaSetFunc HashResource(std::shared_ptr<const Resource> resource);

}  // namespace helper::schema::internal
