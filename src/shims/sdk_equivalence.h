// ValuesSDKEquivalent: whether two values differ by more than the details a flat map does not
// keep apart (null against empty or zero, the precision of fractional numbers).
#pragma once

#include "values/data_value.h"

namespace shims {

// True when `a` and `b` are raw-equal, both unknown (whatever their types), both null-or-zero
// (null, an empty collection or structure, "", 0 or false), or collections and structures of the
// same kind whose elements are equivalent in turn (sets: each element of each side equivalent to
// some element of the other), or fractional numbers that round to the same double. Pure and
// thread-safe.
bool ValuesSDKEquivalent(const values::DataValue& a, const values::DataValue& b);

}  // namespace shims
