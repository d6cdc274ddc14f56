// Endpoint paths built from record values. A zone, name, type or identifier is pasted into the
// request path, so each value must stay exactly one path segment: otherwise a name holding "/",
// "?", "#", "%" or ".." would address another endpoint than the one meant.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dynapi::internal {

// `value` percent-encoded as one path segment: every byte outside the unreserved characters
// (letters, digits, "-", ".", "_", "~") and the sub-delimiters ("!$&'()*+,;=") becomes "%XX", so
// wildcard names such as "*.example.com" stay as they are. The empty segment is allowed. Fails
// for "." and "..", which no encoding keeps from being read as a step through the path.
base::Result<std::string> PathSegment(std::string_view value);

// The segments encoded by PathSegment and joined with "/"; fails on the first refused segment.
base::Result<std::string> EndpointPath(std::initializer_list<std::string_view> segments);

}  // namespace dynapi::internal
