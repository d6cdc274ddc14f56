/*
 * Checks Number through its printed text, its comparisons and its conversions to built-in types.
 * Tables send fixed inputs through the factories, while seeded generators build doubles and
 * decimals, print them and compare the text with an independently built answer. Parse yields an
 * optional, so inputs known to be good are dereferenced at once and doubtful ones are tested
 * first. The tests share no state and can run in any order.
 */
#include "values/number.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/error.h"
#include "printers.h"

namespace values {
namespace {

// The digits printed depend on the precision a number carries, not on its value alone. 2^60 is
// exactly 1152921504606846976, but from a double it prints as 1152921504606847000, since 16 digits
// already single it out among 53-bit numbers. Exponents are written out as zeros, and negative
// zero loses its sign.
TEST(Number, TextUsesFewestDigitsAtItsPrecision) {
  const struct {
    const char* name;
    Number number;
    std::string text;
  } kCases[] = {
      {"int one", Number::FromInt64(1), "1"},
      {"int min", Number::FromInt64(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"uint max", Number::FromUint64(std::numeric_limits<uint64_t>::max()),
       "18446744073709551615"},
      {"double half", Number::FromDouble(0.5), "0.5"},
      {"double tenth", Number::FromDouble(0.1), "0.1"},
      {"double 1e21", Number::FromDouble(1e21), "1000000000000000000000"},
      {"double 2^60 at 53 bits", Number::FromDouble(std::ldexp(1.0, 60)), "1152921504606847000"},
      {"double -2.5e-7", Number::FromDouble(-2.5e-7), "-0.00000025"},
      {"negative zero", Number::FromDouble(-0.0), "0"},
      {"parsed tenth", *Number::Parse("0.1"), "0.1"},
      {"parsed 1e3", *Number::Parse("1e3"), "1000"},
      {"parsed 1e21", *Number::Parse("1e21"), "1000000000000000000000"},
      {"parsed long fraction", *Number::Parse("3.14159265358979323846264338327950288"),
       "3.14159265358979323846264338327950288"},
      {"parsed 2^64-1", *Number::Parse("18446744073709551615"), "18446744073709551615"},
      {"parsed -.5", *Number::Parse("-.5"), "-0.5"},
      {"infinity", Number::Infinity(false), "+Inf"},
      {"negative infinity", Number::FromDouble(-HUGE_VAL), "-Inf"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.number.ToString(), c.text);
  }
}

// The significant digits of plain or exponent text, without sign, point, exponent and the
// zeros that only place the point.
std::string significantDigits(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c == 'e') break;
    // Zeros are skipped until a first digit is stored, so -0.00000025 and 2.5e-07 both give 25.
    // Stopping at the e keeps the exponent's own digits out.
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

// At 53 bits the shortest text must round-trip and carry as many digits as the standard
// library's shortest round-trip printing: a broad check of the digit search, power-of-two bounds
// included.
TEST(Number, DoubleTextIsShortestRoundTrip) {
  // The fixed seed makes a failing value come up again on the next run.
  std::mt19937_64 random(42);
  auto check = [](double d) {
    const std::string text = Number::FromDouble(d).ToString();
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    // A failed ASSERT leaves just this lambda, so the loops below go on to their next value.
    ASSERT_EQ(ec, std::errc());
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
    // to_chars writes no terminating NUL, so the view must end at the returned pointer.
    EXPECT_EQ(significantDigits(text), significantDigits(std::string_view(buffer, end))) << text;
  };
  for (int i = 0; i < 20000; ++i) {
    double d;
    const uint64_t bits = random();
    std::memcpy(&d, &bits, sizeof d);
    // Random bit patterns also give NaN, which FromDouble refuses with an exception, as well as
    // infinities, zeros and subnormals. The magnitude bounds keep the plain text short and let
    // through roughly one pattern in eight.
    if (!std::isnormal(d) || std::fabs(d) > 1e40 || std::fabs(d) < 1e-40) continue;
    check(d);
  }
  // Below a power of two the neighbouring double is half as far away as above it, so the rounding
  // interval is lopsided. Random bits would hardly ever hit such a value.
  for (int e = -100; e <= 100; ++e) check(std::ldexp(1.0, e));
}

// A decimal of up to 40 significant digits is the only one that short among all that round to
// its 512-bit value, so printing gives it back: a check of the general digit search at any
// magnitude.
TEST(Number, ParsedDecimalsPrintBack) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 3000; ++i) {
    // A first digit of 1 to 9 rules out leading zeros, and up to 39 more follow.
    std::string digits = std::to_string(1 + random() % 9);
    const int length = static_cast<int>(random() % 40);
    for (int j = 0; j < length; ++j) digits += static_cast<char>('0' + random() % 10);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Trailing zeros are gone by now, because 120 with exponent -2 would otherwise be expected as
    // 1.20 while 1.2 is printed. The cast comes before the subtraction because the random value is
    // unsigned and would wrap below zero.
    const long exponent = static_cast<long>(random() % 120) - 60;  // value = digits * 10^exponent
    const bool negative = random() % 2 == 0;
    std::string plain = negative ? "-" : "";
    const long n = static_cast<long>(digits.size());
    // The expected text is built by moving the point by hand: 12 with exponent 3 gives 12000,
    // 12345 with -2 gives 123.45, and 12 with -4 gives 0.0012. When the digits exactly fill the
    // fraction, the last branch adds no zeros, as in 0.12.
    if (exponent >= 0) {
      plain += digits + std::string(static_cast<size_t>(exponent), '0');
    } else if (n > -exponent) {
      plain += digits.substr(0, static_cast<size_t>(n + exponent)) + "." +
               digits.substr(static_cast<size_t>(n + exponent));
    } else {
      plain += "0." + std::string(static_cast<size_t>(-exponent - n), '0') + digits;
    }
    const std::string scientific = (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
    const auto parsed = Number::Parse(scientific);
    ASSERT_TRUE(parsed.has_value()) << scientific;
    ASSERT_EQ(parsed->ToString(), plain) << scientific;
  }
}

// Subnormal doubles have fewer significant bits than their 53-bit numbers, so their text is
// longer than the double's shortest form, but still reads back as the same double.
TEST(Number, SubnormalDoublesRoundTrip) {
  for (const double d : {5e-324, 1.5e-310, -2.2250738585072e-308}) {
    const std::string text = Number::FromDouble(d).ToString();
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
    // Without an exponent the text needs over 300 zeros after the point; 5e-324 has 323 of them
    // before its first digit.
    EXPECT_GT(text.size(), 300u);
  }
}

TEST(Number, ParseRoundsTo512BitsAndRejectsWhatIsNoDecimal) {
  EXPECT_EQ(Number::Parse("1.5")->precision(), Number::kParsePrecision);
  EXPECT_EQ(*Number::Parse("12"), Number::FromInt64(12));
  EXPECT_EQ(*Number::Parse("+12.000"), Number::FromInt64(12));
  EXPECT_EQ(*Number::Parse("1E-2"), *Number::Parse("0.01"));
  // 0.1 parsed at 512 bits is nearer to a tenth than the double is, so they differ.
  EXPECT_NE(*Number::Parse("0.1"), Number::FromDouble(0.1));
  // The double nearest to a tenth lies slightly above it, which fixes the direction of the
  // difference.
  EXPECT_LT(*Number::Parse("0.1"), Number::FromDouble(0.1));
  // Besides malformed text, the list holds two well-formed decimals whose exponents are out of
  // range in either direction; 1e4000 below is still accepted.
  for (const char* bad : {"", "-", ".", "e5", "1e", "1e+", " 1", "1 ", "0x10", "inf", "NaN", "1..2",
                          "1e5e5", "--1", "1,5", "1e99999", "1e-99999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Number::Parse(bad).has_value());
  }
  // Zero with a huge exponent is still zero; the magnitude bound applies to non-zero values.
  EXPECT_EQ(*Number::Parse("0e99999999999"), Number());
  EXPECT_TRUE(Number::Parse("1e4000").has_value());
}

TEST(Number, ComparesExactlyAcrossRepresentations) {
  // 2^63 is one more than the largest int64. A comparison that went through double would round
  // that int64 up to 2^63 and call the two equal.
  const Number two_63 = *Number::Parse("9223372036854775808");
  EXPECT_GT(two_63, Number::FromInt64(std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(two_63, Number::FromUint64(uint64_t{1} << 63));
  EXPECT_EQ(Number::FromDouble(3.0), Number::FromInt64(3));
  // The right side is the next double above 3.
  EXPECT_LT(Number::FromInt64(3), Number::FromDouble(3.0000000000000004));
  EXPECT_LT(Number::Infinity(true), Number::FromInt64(std::numeric_limits<int64_t>::min()));
  EXPECT_GT(Number::Infinity(false), *Number::Parse("1e4000"));
}

TEST(Number, ExactAccessors) {
  EXPECT_EQ(Number::FromUint64(std::numeric_limits<uint64_t>::max()).ToInt64(), std::nullopt);
  EXPECT_EQ(Number::FromUint64(std::numeric_limits<uint64_t>::max()).ToUint64(),
            std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(Number::FromInt64(-1).ToUint64(), std::nullopt);
  EXPECT_EQ(Number::FromDouble(1e20).ToInt64(), std::nullopt);
  EXPECT_EQ(Number::FromDouble(-7.0).ToInt64(), -7);
  EXPECT_EQ(Number::Parse("0.5")->ToExactDouble(), 0.5);
  EXPECT_EQ(Number::Parse("0.1")->ToExactDouble(), std::nullopt);
  EXPECT_EQ(Number::Parse("0.1")->ToDouble(), 0.1);
  // 2^62 + 1 needs 63 significant bits and a double has 53, while 2^62 alone needs one.
  EXPECT_EQ(Number::FromInt64((int64_t{1} << 62) + 1).ToExactDouble(), std::nullopt);
  EXPECT_EQ(Number::FromInt64(int64_t{1} << 62).ToExactDouble(), std::ldexp(1.0, 62));
  EXPECT_EQ(Number::Infinity(false).ToExactDouble(), HUGE_VAL);
  EXPECT_FALSE(Number::Infinity(false).IsInteger());
  EXPECT_TRUE(Number::Parse("1e30")->IsInteger());
  EXPECT_FALSE(Number::Parse("1.5")->IsInteger());
  EXPECT_THROW(Number::FromDouble(std::nan("")), base::ProgrammingError);
}

// Rounding comes before the choice of notation: 9999999999.5 rounds up to eleven digits and so
// becomes 1e+10. Integers of up to ten digits stay plain, 0.0001 is still plain while 0.00001 is
// not, and trailing zeros are dropped after rounding.
TEST(Number, ShortStringRoundsToTenDigits) {
  const struct {
    const char* text;
    std::string short_text;
  } kCases[] = {
      {"1e21", "1e+21"},
      {"0.5", "0.5"},
      {"100", "100"},
      {"1234567890", "1234567890"},
      {"12345678901", "1.23456789e+10"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"-2.00000000049", "-2"},
      {"123456789012345678901234", "1.23456789e+23"},
      {"0.333333333333333333", "0.3333333333"},
      {"9999999999.5", "1e+10"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Number::Parse(c.text)->ToShortString(), c.short_text);
  }
  EXPECT_EQ(Number::FromInt64(std::numeric_limits<int64_t>::max()).ToShortString(),
            "9.223372037e+18");
  EXPECT_EQ(Number::Infinity(false).ToShortString(), "+Inf");
}

}  // namespace
}  // namespace values
