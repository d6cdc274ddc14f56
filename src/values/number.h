// Number: the payload of a number value, an arbitrary-precision binary floating-point number that
// remembers its precision.
//
//   - from a signed or unsigned 64-bit integer: exact, precision 64;
//   - from a double: exact, precision 53;
//   - parsed from decimal text: rounded to a 512-bit mantissa, ties to even.
//
// Numbers compare exactly, whatever their precisions. As text a number is plain decimal notation
// without exponent, with the fewest digits that identify it at its precision (1, 0.5, and 1e21
// as a 1 followed by 21 zeros). Positive and negative infinity exist (they travel as IEEE
// infinities on the wire) and print as "+Inf" and "-Inf"; NaN is not a number here: building one
// from a NaN double throws base::ProgrammingError, so decoders test for NaN first. Negative zero
// is taken as zero.
//
// Integers that fit an int64 and have at most 53 significant bits or came from an integer are
// held inline and never touch MPFR; other values share one immutable MPFR node. Copying is cheap,
// every operation is const and thread-safe.
//
// Magnitudes are bounded: text whose value has a binary exponent beyond ±kMaxBinaryExponent (about
// 10^±4932, far beyond any double) does not parse, so one short input cannot become a number
// whose plain decimal text runs to megabytes.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.h"

namespace values {

class Number {
 public:
  static constexpr int kIntegerPrecision = 64;
  static constexpr int kDoublePrecision = 53;
  static constexpr int kParsePrecision = 512;
  static constexpr long kMaxBinaryExponent = 16384;

  // Zero.
  Number() = default;

  static Number FromInt64(int64_t value);
  static Number FromUint64(uint64_t value);
  // Throws base::ProgrammingError for NaN.
  static Number FromDouble(double value);
  static Number Infinity(bool negative);

  // Parses decimal text: an optional sign, digits with an optional fraction (".5" and "5." are
  // accepted), an optional exponent ("e"/"E", optional sign, digits). Surrounding blanks,
  // hexadecimal, "inf" and "nan" are not numbers. Returns nullopt on any failure.
  static std::optional<Number> Parse(std::string_view text);

  bool IsInfinite() const;
  bool IsZero() const;
  bool IsNegative() const;
  bool IsInteger() const;  // false for infinities

  // The exact value when it is an integer in range; nullopt otherwise.
  std::optional<int64_t> ToInt64() const;
  std::optional<uint64_t> ToUint64() const;
  // The exact value when a double holds it (infinities included); nullopt otherwise.
  std::optional<double> ToExactDouble() const;
  // The nearest double (ties to even); may overflow to an infinity.
  double ToDouble() const;

  int precision() const { return precision_; }

  // Plain decimal text with the fewest digits that identify the value at its precision.
  std::string ToString() const;

  // The number rounded to 10 significant digits, trailing zeros dropped, in exponent notation
  // ("1e+21", "1.5e-05") when the decimal exponent is below -4 or at least 10, else plain ("0.5",
  // "100"). Used for set ordering and hashing.
  std::string ToShortString() const;

  // A text that identifies the exact value whatever the precision: two numbers give the same
  // key exactly when they are equal. For keyed lookups, not for people.
  std::string IdentityKey() const;

  // Exact numeric comparison.
  std::strong_ordering Compare(const Number& other) const;
  friend bool operator==(const Number& a, const Number& b) {
    return a.Compare(b) == std::strong_ordering::equal;
  }
  friend std::strong_ordering operator<=>(const Number& a, const Number& b) { return a.Compare(b); }

  struct Big;

 private:
  Number(int64_t small, int precision) : small_(small), precision_(precision) {}
  explicit Number(std::shared_ptr<const Big> big, int precision)
      : big_(std::move(big)), precision_(precision) {}

  int64_t small_ = 0;               // the value when big_ is null
  std::shared_ptr<const Big> big_;  // the value otherwise
  int precision_ = kIntegerPrecision;

  friend struct NumberAccess;
};

// %v, %s and %d print ToString(); %#v "values.Number(text)"; %T "values.Number".
void GoFormat(std::string& out, const Number& number, const base::FormatSpec& spec);
std::string GoTypeName(const Number& number);

}  // namespace values
