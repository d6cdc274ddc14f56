#include "base/parse_int.h"

#include "base/format.h"

namespace base {
namespace {

constexpr std::string_view kInvalidSyntax = "invalid syntax";
constexpr std::string_view kOutOfRange = "value out of range";

// The value of `c` as a digit of any radix up to 36, or 36 for a character that is none.
unsigned digitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  const char lower = static_cast<char>(c | 0x20);
  if (lower >= 'a' && lower <= 'z') return static_cast<unsigned>(lower - 'a' + 10);
  return 36;
}

// Removes a radix prefix from `digits` when `radix` is 0, and returns the radix to read with.
unsigned takeRadix(std::string_view& digits, int radix) {
  if (radix != 0) return static_cast<unsigned>(radix);
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    return 16;
  }
  if (digits.size() > 1 && digits[0] == '0') {
    digits.remove_prefix(1);
    return 8;
  }
  return 10;
}

Result<int64_t> strconvFailure(std::string_view function, std::string_view text,
                               Result<int64_t> parsed) {
  if (parsed) return parsed;
  return Failf("strconv.%s: parsing %q: %s", function, text, parsed.error().message());
}

}  // namespace

Result<int64_t> ParseInteger(std::string_view text, int radix, int bits) {
  if (radix == 1 || radix < 0 || radix > 36 || bits < 1 || bits > 64) {
    ThrowProgrammingError(Sprintf("ParseInteger: radix %d or size %d not supported", radix, bits));
  }
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  const unsigned effective_radix = takeRadix(digits, radix);
  if (digits.empty()) return Fail(std::string(kInvalidSyntax));

  // As strconv does, the digits are read as an unsigned number of `bits` bits first; only
  // then is the magnitude held against the sign's limit, 2^(bits-1), less one when positive.
  const uint64_t unsigned_max = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  uint64_t magnitude = 0;
  for (const char c : digits) {
    const unsigned d = digitValue(c);
    if (d >= effective_radix) return Fail(std::string(kInvalidSyntax));
    if (magnitude > (unsigned_max - d) / effective_radix) return Fail(std::string(kOutOfRange));
    magnitude = magnitude * effective_radix + d;
  }
  const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  if (magnitude > limit) return Fail(std::string(kOutOfRange));
  return negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
}

Result<int64_t> StrconvAtoi(std::string_view text) {
  return strconvFailure("Atoi", text, ParseInteger(text));
}

Result<int64_t> StrconvParseInt(std::string_view text, int bits) {
  return strconvFailure("ParseInt", text, ParseInteger(text, 10, bits));
}

}  // namespace base
