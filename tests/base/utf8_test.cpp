#include "base/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UTF8Test, ControlCharactersOfWellFormedText) {
  const struct {
    std::string text;
    bool control;
  } kCases[] = {
      {"", false},
      {"example.com", false},
      {"grüße.example", false},
      {"\xF0\x9F\x8C\x8D", false},  // U+1F30D, four bytes
      {"tab\there", true},
      {std::string("nul\0", 4), true},
      {"del\x7f", true},
      {"\xC2\x85", true},   // U+0085, a C1 control
      {"\xC2\xA0", false},  // U+00A0, the first character after them
      // Reading stops at the first byte that is not well-formed UTF-8.
      {"\xC0\x80", false},      // an overlong NUL
      {"\xED\xA0\x80", false},  // a surrogate
      {"\xFF", false},
      {"ab\xE2\x82", false},  // cut short
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HasControlCharacter(c.text), c.control);
  }
}

}  // namespace
}  // namespace base
