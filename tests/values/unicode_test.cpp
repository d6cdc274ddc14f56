/*
 * Checks that NormalizeNFC composes decomposed characters and returns other text unchanged.
 */
#include "values/internal/unicode.h"

#include <string>

#include <gtest/gtest.h>

namespace values {

using values::internal::NormalizeNFC;
namespace {

// Strings with an embedded NUL need an explicit length, or construction would stop at the NUL. One
// invalid byte leaves the whole text as it was, even the pair before it that could be composed.
TEST(NormalizeNFC, ComposesAndLeavesOtherTextAlone) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } kCases[] = {
      {"ascii", "plain text", "plain text"},
      {"decomposed e acute", "e\xcc\x81", "\xc3\xa9"},
      {"already composed", "\xc3\xa9", "\xc3\xa9"},
      {"hangul jamo", "\xe1\x84\x80\xe1\x85\xa1", "\xea\xb0\x80"},
      {"embedded NUL survives", std::string("a\0e\xcc\x81", 5), std::string("a\0\xc3\xa9", 4)},
      {"invalid UTF-8 kept", "e\xcc\x81\xff", "e\xcc\x81\xff"},
      {"empty", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizeNFC(c.in), c.out);
  }
}

}  // namespace
}  // namespace values
