// Filling in the defaults of a provider configuration, before it is validated and handed back to
// the host as the prepared configuration.
#pragma once

#include <optional>

#include "helper/schema/schema.h"
#include "plugin/convert/diagnostics.h"
#include "values/data_value.h"

namespace helper::plugin::internal {

// `config` (the decoded provider configuration, an object) with every top-level attribute that is
// null and whose Schema in `schema` declares a default (Default, else DefaultFunc) and is neither
// Deprecated nor Removed given that default, converted to the attribute's type. Unknown and
// nested values are never touched; a null or unknown `config` is returned as it is.
//
// A bool attribute whose default is the empty string takes false, with the WARNING "provider set
// empty string as default value for bool <name>" appended to `diagnostics`. Attributes are
// visited in name order; at the first that fails, an ERROR is appended ("error getting default
// for %q: %s" when the default cannot be had, "error setting default for %q: %s" when it does not
// convert) and nullopt is returned. A default of a kind that no value can hold (a set) is a
// programming error. Thread-safe as far as the schema's default functions are.
std::optional<values::DataValue> FillProviderDefaults(
    const values::DataValue& config, const helper::schema::SchemaMap& schema,
    ::plugin::convert::ProtoDiagnostics& diagnostics);

}  // namespace helper::plugin::internal
