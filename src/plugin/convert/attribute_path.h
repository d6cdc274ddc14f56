// Conversions between value paths and the protocol's attribute paths. Pure functions; thread-safe.
#pragma once

#include "values/value_path.h"
#include "vnplugin5.pb.h"

namespace plugin::convert {

// One protocol step per path step, for diagnostics: an attribute step gives `attribute_name`; an
// element step with a string key `element_key_string`; with a number key `element_key_int`, the
// number truncated toward zero to a signed 64-bit integer, saturating at the limits. Any other key
// (a set element) cannot be named in the protocol, so the path stops there: it points at the
// nearest part that can be named.
vnplugin5::AttributePath PathToAttributePath(const values::ValuePath& path);

// The adapter's variant for the replacement paths of a plan: as PathToAttributePath, but an
// element step with any other key is skipped and the following steps are kept.
vnplugin5::AttributePath pathToAttributePath(const values::ValuePath& path);

// The reverse, for the host side: `attribute_name` gives an attribute step, `element_key_string`
// an element step with a string key (normalised to form C), `element_key_int` one with a number
// key; a step with no member set is skipped.
values::ValuePath AttributePathToPath(const vnplugin5::AttributePath& path);

}  // namespace plugin::convert
