// Duration texts, as users write operation time limits: "1h30m", "90s", "1.5h", "-2m", "0".
//
// Pure and thread-safe.
#pragma once

#include <chrono>
#include <string_view>

#include "base/error.h"

namespace helper::schema::internal {

// One or more decimal numbers, each with an optional fraction and a unit among "ns", "us", "ms",
// "s", "m" and "h", the whole optionally signed; or "0" alone. Fails with
// "time: invalid duration %q", "time: missing unit in duration %q" or
// "time: unknown unit %q in duration %q"; a duration beyond the 64-bit nanosecond range is
// invalid.
base::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace helper::schema::internal
