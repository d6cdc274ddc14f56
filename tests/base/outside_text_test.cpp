/*
 * Checks how text of unknown encoding is made valid UTF-8 and how long text is shortened for
 * quoting. Both tests compare whole results byte by byte, including the notice that a cut appends.
 */
#include "base/outside_text.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(OutsideText, RunsOfBytesThatAreNotUTF8BecomeOneReplacementCharacter) {
  const struct {
    std::string_view name;
    std::string text;
    std::string valid;
  } kCases[] = {
      {"ASCII", "zone example.com", "zone example.com"},
      {"characters of every length", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"a NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a stray byte", "\xff", "\xef\xbf\xbd"},
      {"a run of them, once", "a\xff\xfe\x80z", "a\xef\xbf\xbdz"},
      {"a character cut short", "x\xe2\x82", "x\xef\xbf\xbd"},
      {"an overlong form", "\xc0\xaf!", "\xef\xbf\xbd!"},
      {"a surrogate", "\xed\xa0\x80", "\xef\xbf\xbd"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd"},
      {"good after bad", "\xff\xc3\xa9", "\xef\xbf\xbd\xc3\xa9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The table needs no separate flag: text counts as valid exactly when the expected repair
    // leaves it unchanged.
    EXPECT_EQ(IsValidUTF8(c.text), c.text == c.valid);
    EXPECT_EQ(ToValidUTF8(c.text), c.valid);
    EXPECT_TRUE(IsValidUTF8(ToValidUTF8(c.text)));
  }
}

TEST(OutsideText, AnExcerptCutsWhereACharacterBeginsAndSaysSo) {
  EXPECT_EQ(Excerpt("short"), "short");
  // Text of exactly the limit is still quoted whole, without a notice.
  EXPECT_EQ(Excerpt(std::string(kMaxQuotedBytes, 'a')), std::string(kMaxQuotedBytes, 'a'));
  // 4 << 20 is 4194304, the total the notice reports beside the 1024 bytes kept.
  EXPECT_EQ(Excerpt(std::string(4 << 20, 'a')),
            std::string(kMaxQuotedBytes, 'a') + "... [cut: the first 1024 of 4194304 bytes]");
  // "é" takes two bytes: the one that would be split is left out whole.
  EXPECT_EQ(Excerpt("ab\xc3\xa9"
                    "cd",
                    3),
            "ab... [cut: the first 2 of 6 bytes]");
}

}  // namespace
}  // namespace base
