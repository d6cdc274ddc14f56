// diffFromValues: at apply time the instance diff is rebuilt from the prior and the planned value
// that the host sends back, rather than trusted from the plan. The rebuilt diff must not run the
// resource's custom diff or any attribute's state function again: what they produced while
// planning is in the planned value, and the configuration values that the state functions saw
// travel in the planned private data (private_data.h).
#pragma once

#include <memory>

#include "base/error.h"
#include "helper/schema/resource.h"
#include "helper/schema/resource_diff.h"
#include "helper/schema/schema.h"
#include "values/data_value.h"
#include "vantor/instance_diff.h"

namespace helper::plugin::internal {

// The diff from `prior` to `planned` (objects of the resource's CoreConfigSchema type; a null
// prior is a new instance) under `resource`: the planned value is read as the configuration, with
// the values that planning left unknown removed, and diffed against the prior state with
// `customize`, no provider meta and without turning replacements into a new instance. Null when
// nothing changes; fails with the diff engine's error.
base::Result<std::unique_ptr<vantor::InstanceDiff>> diffFromValues(
    const values::DataValue& prior, const values::DataValue& planned,
    const helper::schema::Resource& resource, const helper::schema::CustomizeDiffFunc& customize);

// A copy of `resource` without its custom diff function, whose schema map holds stripSchema
// copies of every attribute.
helper::schema::Resource stripResourceModifiers(const helper::schema::Resource& resource);

// A copy of `schema` without its state function, whose element, when it is a Schema or a
// Resource, is replaced by a stripped copy in turn.
helper::schema::Schema stripSchema(const helper::schema::Schema& schema);

}  // namespace helper::plugin::internal
