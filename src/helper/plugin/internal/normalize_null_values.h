// normalizeNullValues: the framework keeps values in flat maps, where null, empty and zero look
// alike, so a value read back from one (the result) is reconciled with the value the host sent
// (the source), keeping the source's form where only such a difference separates them.
#pragma once

#include "values/data_value.h"

namespace helper::plugin::internal {

// The result `dst` reconciled with the source `src`; `apply` is false when refreshing and
// planning, true when applying. The first rule that fits decides:
//
//  1. An unknown `src` is kept when `dst` is null and this is no apply; otherwise `dst`.
//  2. On apply, a list, map or set `dst` where one side is null and the other known and empty
//     gives `src`.
//  3. A null `src` or an unknown `dst` gives `dst`.
//  4. Maps and objects are reconciled element by element over the elements of `src` (a map key
//     that `dst` lacks is passed over; an object attribute that `dst` lacks is taken as null).
//     With no elements left, a null `dst` gives a wholly known `src` on apply, else `dst`. In a
//     map, an element that came back unknown takes the known source element.
//  5. A set gives a wholly known `src` on apply, else `dst`.
//  6. A null list or tuple `dst` gives an empty wholly known `src` on apply, and outside apply a
//     `src` none of whose elements is known; lists and tuples of the same non-zero length are
//     reconciled position by position; otherwise `dst`.
//  7. A null string `dst` gives an empty string `src`.
//  8. Otherwise `dst`.
//
// Both values must be of the same type, as decoded against one block. Pure and thread-safe;
// recursion is as deep as the type.
values::DataValue normalizeNullValues(const values::DataValue& dst, const values::DataValue& src,
                                      bool apply);

}  // namespace helper::plugin::internal
