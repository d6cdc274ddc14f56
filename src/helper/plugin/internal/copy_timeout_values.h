// copyTimeoutValues: the "timeouts" block of a resource lives in the configuration only; the
// framework never reads it back, so a value it returns takes the block from the value the host
// sent.
#pragma once

#include "values/data_value.h"

namespace helper::plugin::internal {

// `to` with its "timeouts" attribute replaced by that of `from` when that is known, not null
// and wholly known, and by a null of its type otherwise. `to` is returned as it is when it is
// null or unknown or has no "timeouts" attribute; a null or unknown `from` only clears it. Pure
// and thread-safe.
values::DataValue copyTimeoutValues(const values::DataValue& to, const values::DataValue& from);

}  // namespace helper::plugin::internal
