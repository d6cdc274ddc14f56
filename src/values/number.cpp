#include "values/number.h"

// <cstdint> before <mpfr.h> enables the intmax_t functions.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <gmp.h>
#include <mpfr.h>

#include "base/error.h"

namespace values {

struct Number::Big {
  explicit Big(mpfr_prec_t precision) { mpfr_init2(v, precision); }
  ~Big() { mpfr_clear(v); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;

  mpfr_t v;
};

namespace {

constexpr int64_t kTwoTo53 = int64_t{1} << 53;

// An mpz_t that frees itself.
struct Integer {
  Integer() { mpz_init(v); }
  ~Integer() { mpz_clear(v); }
  Integer(const Integer&) = delete;
  Integer& operator=(const Integer&) = delete;
  mpz_t v;
};

// A value of precision `precision` may be held inline when it is an int64 whose text at that
// precision is its plain integer text: always from 64 bits of precision up, and for at most 53
// significant bits below.
bool fitsInline(int64_t value, int precision) {
  if (precision >= Number::kIntegerPrecision) return true;
  return value >= -kTwoTo53 && value <= kTwoTo53;
}

// The big value as an inline integer, when it is one that fitsInline allows.
bool inlineValue(const mpfr_t v, int precision, int64_t* out) {
  if (!mpfr_integer_p(v) || !mpfr_fits_intmax_p(v, MPFR_RNDN)) return false;
  const intmax_t value = mpfr_get_sj(v, MPFR_RNDN);
  if (!fitsInline(value, precision)) return false;
  *out = value;
  return true;
}

// The search behind shortestDecimal, over a finite non-zero `v`: its magnitude x and the ends
// lo and hi of the interval of values that round to it, as integers over 2^shift, and for a
// decimal exponent k the candidates: the integers c in [lo, hi] / 10^k.
class ShortestDecimalSearch {
 public:
  explicit ShortestDecimalSearch(const mpfr_t v);

  // The largest k that has a candidate; leaves its candidates and 10^|k| behind for Nearest.
  long LargestExponent();
  // Of the candidates of LargestExponent's k, the one nearest to x (ties to the even one).
  void Nearest(long k, mpz_t out);

 private:
  // n * 10^-k / 2^shift rounded up or down, and whether it was exact; power_ holds 10^|k|.
  bool divide(mpz_t out, const mpz_t n, long k, bool up);
  // Whether k has a candidate; sets power_, c_min_ and c_max_ for it. Exclusive bounds step
  // past exact hits.
  bool range(long k);

  mpfr_prec_t precision_;
  bool inclusive_;
  long e2_;  // value = x_ * 2^e2_
  mp_bitcnt_t shift_;
  Integer x_, hi_, lo_, t_, power_, c_min_, c_max_;
};

ShortestDecimalSearch::ShortestDecimalSearch(const mpfr_t v) : precision_(mpfr_get_prec(v)) {
  Integer m;
  long e = mpfr_get_z_2exp(m.v, v);  // v = m * 2^e, |m| has `precision` bits
  mpz_abs(m.v, m.v);
  // The significand has `precision` bits; widen it should it come back shorter.
  const long bits = static_cast<long>(mpz_sizeinbase(m.v, 2));
  if (bits < precision_) {
    mpz_mul_2exp(m.v, m.v, static_cast<mp_bitcnt_t>(precision_ - bits));
    e -= precision_ - bits;
  }
  inclusive_ = mpz_even_p(m.v);
  // A power of two has its lower neighbour at half the distance of the upper one.
  const bool power_of_two = mpz_scan1(m.v, 0) == static_cast<mp_bitcnt_t>(precision_ - 1);

  // Scaled by 4 so that both half-gaps are whole: x = 4m, upper = 4m + 2, lower = 4m - 2 (or 1).
  mpz_mul_2exp(x_.v, m.v, 2);
  mpz_add_ui(hi_.v, x_.v, 2);
  mpz_sub_ui(lo_.v, x_.v, power_of_two ? 1 : 2);
  e2_ = e - 2;
  // As fractions over a power of two, so that most divisions below are shifts.
  shift_ = e2_ < 0 ? static_cast<mp_bitcnt_t>(-e2_) : 0;
  if (e2_ > 0) {
    mpz_mul_2exp(x_.v, x_.v, static_cast<mp_bitcnt_t>(e2_));
    mpz_mul_2exp(hi_.v, hi_.v, static_cast<mp_bitcnt_t>(e2_));
    mpz_mul_2exp(lo_.v, lo_.v, static_cast<mp_bitcnt_t>(e2_));
  }
}

bool ShortestDecimalSearch::divide(mpz_t out, const mpz_t n, long k, bool up) {
  bool exact = false;
  if (k < 0) {
    mpz_mul(t_.v, n, power_.v);
    exact = mpz_divisible_2exp_p(t_.v, shift_);
    (up ? mpz_cdiv_q_2exp : mpz_fdiv_q_2exp)(out, t_.v, shift_);
  } else {
    // Nested rounding divisions of positive integers round like one division.
    exact = mpz_divisible_2exp_p(n, shift_);
    (up ? mpz_cdiv_q_2exp : mpz_fdiv_q_2exp)(t_.v, n, shift_);
    exact = exact && mpz_divisible_p(t_.v, power_.v);
    (up ? mpz_cdiv_q : mpz_fdiv_q)(out, t_.v, power_.v);
  }
  return exact;
}

bool ShortestDecimalSearch::range(long k) {
  mpz_ui_pow_ui(power_.v, 10, static_cast<unsigned long>(k < 0 ? -k : k));
  if (divide(c_min_.v, lo_.v, k, /*up=*/true) && !inclusive_) mpz_add_ui(c_min_.v, c_min_.v, 1);
  if (divide(c_max_.v, hi_.v, k, /*up=*/false) && !inclusive_) mpz_sub_ui(c_max_.v, c_max_.v, 1);
  return mpz_cmp(c_min_.v, c_max_.v) <= 0;
}

long ShortestDecimalSearch::LargestExponent() {
  // The largest k with a candidate lies between the exponent of the gap (there is always a
  // candidate at a step below the gap's width) and the exponent of the value itself.
  const double log10_2 = 0.30102999566398120;
  // log2 of the upper bound, rounded up: 10^k_high exceeds it, so k_high has no candidate.
  const long hi_bits = static_cast<long>(mpz_sizeinbase(hi_.v, 2)) + (e2_ < 0 ? e2_ : 0);
  long k_high = static_cast<long>(std::floor(static_cast<double>(hi_bits) * log10_2)) + 1;
  long k_low = k_high - static_cast<long>(static_cast<double>(precision_) * log10_2) - 3;
  while (!range(k_low)) k_low -= 8;  // cannot happen for a correct estimate; stays total
  while (range(k_high)) k_high += 1;
  // Now range(k_low) holds and range(k_high) does not: bisect to the largest k that holds.
  while (k_high - k_low > 1) {
    const long mid = k_low + (k_high - k_low) / 2;
    if (range(mid)) {
      k_low = mid;
    } else {
      k_high = mid;
    }
  }
  range(k_low);
  return k_low;
}

void ShortestDecimalSearch::Nearest(long k, mpz_t out) {
  // x * 10^-k as out + remainder / denominator.
  Integer remainder, denominator;
  mpz_set_ui(denominator.v, 1);
  mpz_mul_2exp(denominator.v, denominator.v, shift_);
  if (k < 0) {
    mpz_mul(t_.v, x_.v, power_.v);
  } else {
    mpz_set(t_.v, x_.v);
    mpz_mul(denominator.v, denominator.v, power_.v);
  }
  mpz_fdiv_qr(out, remainder.v, t_.v, denominator.v);
  mpz_mul_2exp(remainder.v, remainder.v, 1);
  const int half = mpz_cmp(remainder.v, denominator.v);
  if (half > 0 || (half == 0 && mpz_odd_p(out))) mpz_add_ui(out, out, 1);
  if (mpz_cmp(out, c_min_.v) < 0) mpz_set(out, c_min_.v);
  if (mpz_cmp(out, c_max_.v) > 0) mpz_set(out, c_max_.v);
}

// The shortest decimal digits and decimal exponent (value = digits * 10^exponent) that round to
// |v| at its precision under round-to-nearest-even. `v` is finite and non-zero.
void shortestDecimal(const mpfr_t v, std::string* digits, long* exponent) {
  ShortestDecimalSearch search(v);
  long k = search.LargestExponent();
  Integer c;
  search.Nearest(k, c.v);
  std::string text(mpz_sizeinbase(c.v, 10) + 2, '\0');
  mpz_get_str(text.data(), 10, c.v);
  text.resize(std::char_traits<char>::length(text.c_str()));
  while (text.size() > 1 && text.back() == '0') {
    text.pop_back();
    ++k;
  }
  *digits = std::move(text);
  *exponent = k;
}

// The shortest round-trip digits of a normal double, from the standard library's printing: the
// same digits as shortestDecimal gives at 53 bits, at a fraction of the cost. Subnormal doubles
// have fewer bits than their 53-bit number, so they take the general path.
bool shortestDouble(double d, std::string* digits, long* exponent) {
  if (!std::isnormal(d)) return false;
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(d), std::chars_format::scientific);
  if (ec != std::errc()) return false;
  const std::string_view text(buffer, static_cast<size_t>(end - buffer));
  const size_t e = text.find('e');
  std::string mantissa;
  for (const char c : text.substr(0, e)) {
    if (c != '.') mantissa += c;
  }
  long scientific = std::strtol(std::string(text.substr(e + 1)).c_str(), nullptr, 10);
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  *exponent = scientific - static_cast<long>(mantissa.size()) + 1;
  *digits = std::move(mantissa);
  return true;
}

std::string plainText(bool negative, const std::string& digits, long exponent) {
  std::string out;
  if (negative) out += '-';
  const long length = static_cast<long>(digits.size());
  if (exponent >= 0) {
    out += digits;
    out.append(static_cast<size_t>(exponent), '0');
  } else if (length > -exponent) {
    out.append(digits, 0, static_cast<size_t>(length + exponent));
    out += '.';
    out.append(digits, static_cast<size_t>(length + exponent), std::string::npos);
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - length), '0');
    out += digits;
  }
  return out;
}

// The %.10g form from up to ten significant digits and the decimal exponent of the first one.
std::string shortText(bool negative, std::string digits, long exponent10) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (negative) out += '-';
  if (exponent10 < -4 || exponent10 >= 10) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += exponent10 < 0 ? "e-" : "e+";
    const long magnitude = exponent10 < 0 ? -exponent10 : exponent10;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
  }
  // Plain: digits * 10^(exponent10 - (digits - 1)).
  return plainText(negative, digits, exponent10 - static_cast<long>(digits.size()) + 1);
}

// Syntax of decimal number text; also the decimal exponent of its first significant digit
// (approximate, for the magnitude bound), or false for text that is no number.
bool checkSyntax(std::string_view text, bool* is_plain_integer, long* magnitude, bool* is_zero) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  long first_significant = 0;  // decimal exponent of the first non-zero digit before scaling
  bool seen_nonzero = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (text[i] != '0' && !seen_nonzero) seen_nonzero = true;
    if (seen_nonzero) ++first_significant;
    ++i;
    ++int_digits;
  }
  long position = first_significant - 1;  // exponent of the first significant integer digit
  bool fraction = false, has_exponent = false;
  if (i < text.size() && text[i] == '.') {
    fraction = true;
    ++i;
    long place = -1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (text[i] != '0' && !seen_nonzero) {
        seen_nonzero = true;
        position = place;
      }
      --place;
      ++i;
      ++frac_digits;
    }
  }
  if (int_digits + frac_digits == 0) return false;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    has_exponent = true;
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  *is_plain_integer = !fraction && !has_exponent;
  *is_zero = !seen_nonzero;
  *magnitude = position + exponent;
  return true;
}

}  // namespace

struct NumberAccess {
  static Number FromBig(std::shared_ptr<Number::Big> big, int precision) {
    int64_t small = 0;
    if (mpfr_number_p(big->v) && inlineValue(big->v, precision, &small)) {
      return Number(small, precision);
    }
    return Number(std::shared_ptr<const Number::Big>(std::move(big)), precision);
  }
  static Number Inline(int64_t value, int precision) { return Number(value, precision); }
  static const Number::Big* BigOf(const Number& n) { return n.big_.get(); }
  static int64_t SmallOf(const Number& n) { return n.small_; }
};

Number Number::FromInt64(int64_t value) { return Number(value, kIntegerPrecision); }

Number Number::FromUint64(uint64_t value) {
  if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return Number(static_cast<int64_t>(value), kIntegerPrecision);
  }
  auto big = std::make_shared<Big>(kIntegerPrecision);
  mpfr_set_uj(big->v, value, MPFR_RNDN);
  return Number(std::shared_ptr<const Big>(std::move(big)), kIntegerPrecision);
}

Number Number::FromDouble(double value) {
  if (std::isnan(value)) base::ThrowProgrammingError("a number value cannot be NaN");
  if (value == 0) return Number(0, kDoublePrecision);
  if (std::isfinite(value) && std::trunc(value) == value &&
      std::fabs(value) <= 9007199254740992.0) {
    return Number(static_cast<int64_t>(value), kDoublePrecision);
  }
  auto big = std::make_shared<Big>(kDoublePrecision);
  mpfr_set_d(big->v, value, MPFR_RNDN);
  return Number(std::shared_ptr<const Big>(std::move(big)), kDoublePrecision);
}

Number Number::Infinity(bool negative) {
  auto big = std::make_shared<Big>(kDoublePrecision);
  mpfr_set_inf(big->v, negative ? -1 : 1);
  return Number(std::shared_ptr<const Big>(std::move(big)), kDoublePrecision);
}

std::optional<Number> Number::Parse(std::string_view text) {
  bool plain_integer = false, zero = false;
  long magnitude = 0;
  if (!checkSyntax(text, &plain_integer, &magnitude, &zero)) return std::nullopt;
  if (zero) return Number(0, kParsePrecision);
  // 10^4933 > 2^16384: anything beyond is out of range before any arithmetic is spent on it.
  if (magnitude > 4933 || magnitude < -4934) return std::nullopt;
  if (plain_integer) {
    // Up to 18 digits always fit an int64.
    size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() - start <= 18) {
      int64_t value = 0;
      for (size_t i = start; i < text.size(); ++i) value = value * 10 + (text[i] - '0');
      return Number(text[0] == '-' ? -value : value, kParsePrecision);
    }
  }
  auto big = std::make_shared<Big>(kParsePrecision);
  const std::string owned(text);
  char* end = nullptr;
  mpfr_strtofr(big->v, owned.c_str(), &end, 10, MPFR_RNDN);
  if (end != owned.c_str() + owned.size() || !mpfr_number_p(big->v) || mpfr_zero_p(big->v)) {
    return std::nullopt;
  }
  const mpfr_exp_t exponent = mpfr_get_exp(big->v);
  if (exponent > kMaxBinaryExponent || exponent < -kMaxBinaryExponent) return std::nullopt;
  return NumberAccess::FromBig(std::move(big), kParsePrecision);
}

bool Number::IsInfinite() const { return big_ != nullptr && mpfr_inf_p(big_->v); }

bool Number::IsZero() const { return big_ == nullptr ? small_ == 0 : mpfr_zero_p(big_->v); }

bool Number::IsNegative() const { return big_ == nullptr ? small_ < 0 : mpfr_sgn(big_->v) < 0; }

bool Number::IsInteger() const { return big_ == nullptr || mpfr_integer_p(big_->v); }

std::optional<int64_t> Number::ToInt64() const {
  if (big_ == nullptr) return small_;
  if (!mpfr_integer_p(big_->v) || !mpfr_fits_intmax_p(big_->v, MPFR_RNDN)) return std::nullopt;
  return static_cast<int64_t>(mpfr_get_sj(big_->v, MPFR_RNDN));
}

std::optional<uint64_t> Number::ToUint64() const {
  if (big_ == nullptr) {
    if (small_ < 0) return std::nullopt;
    return static_cast<uint64_t>(small_);
  }
  if (!mpfr_integer_p(big_->v) || !mpfr_fits_uintmax_p(big_->v, MPFR_RNDN)) return std::nullopt;
  return static_cast<uint64_t>(mpfr_get_uj(big_->v, MPFR_RNDN));
}

std::optional<double> Number::ToExactDouble() const {
  if (big_ == nullptr) {
    if (small_ >= -kTwoTo53 && small_ <= kTwoTo53) return static_cast<double>(small_);
    const double d = static_cast<double>(small_);
    // d may be 2^63, which has no int64: compare in the double domain first.
    if (d >= 9223372036854775808.0) return std::nullopt;
    if (static_cast<int64_t>(d) != small_) return std::nullopt;
    return d;
  }
  const double d = mpfr_get_d(big_->v, MPFR_RNDN);
  if (std::isinf(d) && !mpfr_inf_p(big_->v)) return std::nullopt;
  if (mpfr_cmp_d(big_->v, d) != 0) return std::nullopt;
  return d;
}

double Number::ToDouble() const {
  if (big_ == nullptr) return static_cast<double>(small_);
  return mpfr_get_d(big_->v, MPFR_RNDN);
}

std::string Number::ToString() const {
  if (big_ == nullptr) return std::to_string(small_);
  if (mpfr_inf_p(big_->v)) return mpfr_sgn(big_->v) < 0 ? "-Inf" : "+Inf";
  if (mpfr_zero_p(big_->v)) return "0";
  std::string digits;
  long exponent = 0;
  if (precision_ == kDoublePrecision &&
      shortestDouble(mpfr_get_d(big_->v, MPFR_RNDN), &digits, &exponent)) {
    return plainText(mpfr_sgn(big_->v) < 0, digits, exponent);
  }
  shortestDecimal(big_->v, &digits, &exponent);
  return plainText(mpfr_sgn(big_->v) < 0, digits, exponent);
}

std::string Number::ToShortString() const {
  if (big_ == nullptr && small_ >= -kTwoTo53 && small_ <= kTwoTo53) {
    // to_chars rather than printf: no locale can change the decimal point.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(small_),
                                   std::chars_format::general, 10);
    return std::string(buffer, end);
  }
  mpfr_t local;
  const mpfr_t* v = nullptr;
  if (big_ == nullptr) {
    mpfr_init2(local, kIntegerPrecision);
    mpfr_set_sj(local, small_, MPFR_RNDN);
    v = &local;
  } else {
    v = &big_->v;
  }
  std::string out;
  if (mpfr_inf_p(*v)) {
    out = mpfr_sgn(*v) < 0 ? "-Inf" : "+Inf";
  } else {
    char buffer[16];
    mpfr_exp_t exponent = 0;
    mpfr_get_str(buffer, &exponent, 10, 10, *v, MPFR_RNDN);
    const bool negative = buffer[0] == '-';
    out = shortText(negative, std::string(buffer + (negative ? 1 : 0)), exponent - 1);
  }
  if (big_ == nullptr) mpfr_clear(local);
  return out;
}

std::string Number::IdentityKey() const {
  // The odd part of the significand in hexadecimal and the power of two that scales it.
  if (big_ == nullptr) {
    if (small_ == 0) return "0";
    uint64_t magnitude =
        small_ < 0 ? 0 - static_cast<uint64_t>(small_) : static_cast<uint64_t>(small_);
    const int zeros = __builtin_ctzll(magnitude);
    magnitude >>= zeros;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%llxp%d", small_ < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude), zeros);
    return buffer;
  }
  if (mpfr_inf_p(big_->v)) return mpfr_sgn(big_->v) < 0 ? "-Inf" : "+Inf";
  if (mpfr_zero_p(big_->v)) return "0";
  Integer m;
  long e = mpfr_get_z_2exp(m.v, big_->v);
  const mp_bitcnt_t zeros = mpz_scan1(m.v, 0);
  mpz_tdiv_q_2exp(m.v, m.v, zeros);
  e += static_cast<long>(zeros);
  const bool negative = mpz_sgn(m.v) < 0;
  mpz_abs(m.v, m.v);
  std::string out = negative ? "-" : "";
  std::string hex(mpz_sizeinbase(m.v, 16) + 2, '\0');
  mpz_get_str(hex.data(), 16, m.v);
  out += hex.c_str();
  out += 'p';
  out += std::to_string(e);
  return out;
}

std::strong_ordering Number::Compare(const Number& other) const {
  if (big_ == nullptr && other.big_ == nullptr) return small_ <=> other.small_;
  int c = 0;
  if (big_ != nullptr && other.big_ != nullptr) {
    c = mpfr_cmp(big_->v, other.big_->v);
  } else {
    mpfr_t local;
    mpfr_init2(local, kIntegerPrecision);
    if (big_ == nullptr) {
      mpfr_set_sj(local, small_, MPFR_RNDN);
      c = mpfr_cmp(local, other.big_->v);
    } else {
      mpfr_set_sj(local, other.small_, MPFR_RNDN);
      c = mpfr_cmp(big_->v, local);
    }
    mpfr_clear(local);
  }
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

void GoFormat(std::string& out, const Number& number, const base::FormatSpec& spec) {
  switch (spec.verb) {
    case 'v':
      if (spec.sharp) {
        base::AppendPadded(out, "values.Number(" + number.ToString() + ")", spec);
        return;
      }
      [[fallthrough]];
    case 's':
    case 'd':
      base::AppendPadded(out, number.ToString(), spec);
      return;
    case 'T':
      base::AppendPadded(out, GoTypeName(number), spec);
      return;
    default:
      base::FormatBadVerb(out, spec, GoTypeName(number), number.ToString());
  }
}

std::string GoTypeName(const Number&) { return "values.Number"; }

}  // namespace values
