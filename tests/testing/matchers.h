// gMock matchers for Result and Status values. Tests check the exact error text, never just
// "it failed".
#pragma once

#include <regex>
#include <string>

#include <gmock/gmock.h>

#include "base/error.h"

namespace testing_vn {

// A string that `pattern` (ECMAScript syntax) matches whole. gMock's MatchesRegex speaks the
// system's regular expressions, and on Windows only a small subset of them (no [], {} or |).
MATCHER_P(MatchesPattern, pattern, "matches the pattern " + ::testing::PrintToString(pattern)) {
  return std::regex_match(std::string(arg), std::regex(pattern));
}

// Matches a successful Result whose value matches `m`.
MATCHER_P(IsOkAndHolds, m, "") {
  if (!arg.has_value()) {
    *result_listener << "which failed with \"" << arg.error().message() << "\"";
    return false;
  }
  return ::testing::ExplainMatchResult(m, *arg, result_listener);
}

// Matches a successful Result or Status.
MATCHER(IsOk, "") {
  if (!arg.has_value()) {
    *result_listener << "which failed with \"" << arg.error().message() << "\"";
    return false;
  }
  return true;
}

// Matches a failed Result whose error message matches `m` (a string or a matcher).
MATCHER_P(ErrorIs, m, "") {
  if (arg.has_value()) {
    *result_listener << "which succeeded";
    return false;
  }
  if (::testing::ExplainMatchResult(m, arg.error().message(), result_listener)) return true;
  *result_listener << "whose message is \"" << arg.error().message() << "\"";
  return false;
}

}  // namespace testing_vn
