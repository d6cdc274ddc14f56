// removeAttributes: a stored state may hold object members that the resource's current schema
// no longer declares; they are dropped, with a log line each, so that the state decodes.
#pragma once

#include "shims/json_map.h"
#include "values/data_type.h"

namespace helper::plugin::internal {

// Removes, in place, every member of `map` and of the maps and lists nested in it that `type`
// (the object type the map is read as) does not have. Lists are followed when their type is a
// list or set type, maps when it is a map type (each member with the element type) or an object
// type. Logged on the plain logger: "[DEBUG] attribute %q no longer present in schema" per
// removed member, "[DEBUG] ignoring dynamic block: %#v" for a map where the type is `dynamic`
// and "[WARN] unexpected type %#v for map in json state" for a map where it is some other type
// that is no object; neither of the last two is looked into. Never fails. Thread-safe for
// distinct maps.
void removeAttributes(shims::JSONMap& map, const values::DataType& type);

}  // namespace helper::plugin::internal
