// The checks of a dyn_record configuration that run when the host validates it, before any plan
// or request: each finding is an error naming its attribute and quoting its value, at the
// attribute's path. A value not known yet is never checked, and nothing the API would take is
// refused.
#pragma once

#include <string_view>

#include "helper/schema/schema.h"
#include "vantor/resource_config.h"
#include "vantor/value.h"

namespace dyn::internal {

// `type`: one of the supported types, spelled exactly as Dyn spells it.
helper::schema::ValidateResult checkRecordType(const vantor::Value& value, std::string_view key);

// `ttl`: a decimal number of seconds from 0 to 2147483647 (or empty: none given).
helper::schema::ValidateResult checkTTL(const vantor::Value& value, std::string_view key);

// `zone` and `name`: valid UTF-8 without control characters.
helper::schema::ValidateResult checkNameText(const vantor::Value& value, std::string_view key);

// `value` has the shape of a value of the configured `type` (for the resource's ValidateConfig).
helper::schema::ValidateResult checkRecordValue(const vantor::ResourceConfig& config);

}  // namespace dyn::internal
