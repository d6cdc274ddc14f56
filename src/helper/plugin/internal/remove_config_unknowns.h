// removeConfigUnknowns: when a planned value is turned back into a configuration to rebuild the
// diff at apply time, the values that planning left unknown are dropped, so the diff engine sees
// them as unset rather than as the unknown marker.
#pragma once

#include "vantor/resource_config.h"
#include "vantor/value.h"

namespace helper::plugin::internal {

// Deletes, in place, every member of `map` whose value is the string UnknownVariableValue;
// members that are maps are cleaned in turn, and so is every map item of members that are lists
// (other items, the marker included, stay). Thread-safe for distinct maps.
void removeConfigUnknowns(vantor::Value::Map& map);

// Cleans both trees of `config`, the raw and the interpolated one.
void removeConfigUnknowns(vantor::ResourceConfig& config);

}  // namespace helper::plugin::internal
