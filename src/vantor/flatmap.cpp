/*
 * Turns typed primitives into flat-map text, leaving the choice of float digits to base::Sprintf.
 */
#include "vantor/flatmap.h"

#include "base/format.h"

namespace vantor {

std::string FormatFlatmapBool(bool value) { return value ? "true" : "false"; }

std::string FormatFlatmapInt(int64_t value) { return std::to_string(value); }

std::string FormatFlatmapFloat(double value) { return base::Sprintf("%G", value); }

}  // namespace vantor
