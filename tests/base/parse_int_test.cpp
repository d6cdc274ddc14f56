/*
 * Parses signed integers from text for a given radix and bit size, and checks which of two reasons
 * a failure carries. The table drives the plain parser; the later tests cover the wrappers, which
 * put their function name and the quoted text before the reason, and the arguments that throw
 * instead of returning an error.
 */
#include "base/parse_int.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace base {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;

constexpr std::string_view kSyntax = "invalid syntax";
constexpr std::string_view kRange = "value out of range";

TEST(ParseIntegerTest, SignsDigitsAndLimits) {
  // Radix 0 takes the base from the prefix: "017" is 1*8+7 = 15, and "018" fails because 8 is no
  // octal digit. Radix 10 ignores prefixes, so "007" is 7. In the two rows ending in x, twenty
  // nines exceed even the unsigned 64-bit range before the x is reached, while 9223372036854775808
  // exceeds only the signed one, which is tested after all digits are read.
  const struct {
    std::string_view text;
    int radix;
    int bits;
    int64_t value;           // when `error` is empty
    std::string_view error;  // the reason
  } kCases[] = {
      {"0", 10, 64, 0, ""},
      {"42", 10, 64, 42, ""},
      {"+1", 10, 64, 1, ""},
      {"-1", 10, 64, -1, ""},
      {"-0", 10, 64, 0, ""},
      {"007", 10, 64, 7, ""},
      {"9223372036854775807", 10, 64, INT64_MAX, ""},
      {"-9223372036854775808", 10, 64, INT64_MIN, ""},
      {"9223372036854775808", 10, 64, 0, kRange},
      {"-9223372036854775809", 10, 64, 0, kRange},
      {"18446744073709551616", 10, 64, 0, kRange},
      {"2147483647", 10, 32, INT32_MAX, ""},
      {"-2147483648", 10, 32, INT32_MIN, ""},
      {"2147483648", 10, 32, 0, kRange},
      {"-2147483649", 10, 32, 0, kRange},
      {"", 10, 64, 0, kSyntax},
      {"+", 10, 64, 0, kSyntax},
      {"-", 10, 64, 0, kSyntax},
      {"+-1", 10, 64, 0, kSyntax},
      {"-+1", 10, 64, 0, kSyntax},
      {"--1", 10, 64, 0, kSyntax},
      {" 1", 10, 64, 0, kSyntax},
      {"1 ", 10, 64, 0, kSyntax},
      {"1.0", 10, 64, 0, kSyntax},
      {"0x10", 10, 64, 0, kSyntax},
      // Overflow found before the invalid character wins; after it, the syntax does.
      {"99999999999999999999x", 10, 64, 0, kRange},
      {"9223372036854775808x", 10, 64, 0, kSyntax},
      {"ff", 16, 64, 255, ""},
      {"FF", 16, 64, 255, ""},
      {"0x1F", 0, 64, 31, ""},
      {"-0X10", 0, 64, -16, ""},
      {"017", 0, 64, 15, ""},
      {"018", 0, 64, 0, kSyntax},
      {"0x", 0, 64, 0, kSyntax},
      {"0x-1", 0, 64, 0, kSyntax},
      {"0", 0, 64, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << '"' << c.text << "\" radix " << c.radix << " bits " << c.bits);
    // An empty reason marks a success row; the 0 in failing rows is a filler and is not compared.
    if (c.error.empty()) {
      EXPECT_THAT(ParseInteger(c.text, c.radix, c.bits), IsOkAndHolds(c.value));
    } else {
      EXPECT_THAT(ParseInteger(c.text, c.radix, c.bits), ErrorIs(std::string(c.error)));
    }
  }
}

TEST(ParseIntegerTest, StrconvWrappersQuoteTheTextInTheirFunctionsName) {
  EXPECT_THAT(StrconvAtoi("+7"), IsOkAndHolds(7));
  // The text is quoted with escapes, so the newline appears as a backslash and an n.
  EXPECT_THAT(StrconvAtoi("x\n"), ErrorIs("strconv.Atoi: parsing \"x\\n\": invalid syntax"));
  // The second argument is the bit size, not the radix: 65536 is above the signed 16-bit maximum
  // of 32767, but would be valid hexadecimal.
  EXPECT_THAT(StrconvParseInt("65536", 16),
              ErrorIs("strconv.ParseInt: parsing \"65536\": value out of range"));
  EXPECT_THAT(StrconvParseInt("-1"), IsOkAndHolds(-1));
}

TEST(ParseIntegerTest, UnsupportedRadixOrSizeIsAProgrammingError) {
  // 1 and 37 lie just outside the radixes that digits and letters can express, and 65 just above
  // the widest size. These are caller mistakes, so they throw even though the text itself is fine.
  EXPECT_THROW((void)ParseInteger("1", 1), ProgrammingError);
  EXPECT_THROW((void)ParseInteger("1", 37), ProgrammingError);
  EXPECT_THROW((void)ParseInteger("1", 10, 65), ProgrammingError);
}

}  // namespace
}  // namespace base
