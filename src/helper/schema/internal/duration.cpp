/*
 * Consumes the text from the front, one number and unit at a time, while a string_view shrinks
 * past what has been read. Each pair becomes whole nanoseconds added to an unsigned total, and the
 * sign is applied last. Errors quote the full text, sign included.
 */
#include "helper/schema/internal/duration.h"

#include <array>
#include <cstdint>
#include <utility>

#include "base/format.h"

namespace helper::schema::internal {
namespace {

constexpr uint64_t kLimit = uint64_t{1} << 63;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of one unit in nanoseconds, or 0 for an unknown unit.
uint64_t unitNanoseconds(std::string_view unit) {
  static constexpr std::array<std::pair<std::string_view, uint64_t>, 6> kUnits = {{
      {"ns", 1},
      {"us", 1'000},
      {"ms", 1'000'000},
      {"s", 1'000'000'000},
      {"m", 60'000'000'000},
      {"h", 3'600'000'000'000},
  }};
  for (const auto& [name, ns] : kUnits) {
    if (name == unit) return ns;
  }
  return 0;
}

}  // namespace

base::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const auto invalid = [&] { return base::Failf("time: invalid duration %q", text); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();

  uint64_t total = 0;
  while (!s.empty()) {
    if (s.front() != '.' && !isDigit(s.front())) return invalid();

    uint64_t whole = 0;
    size_t n = 0;
    for (; n < s.size() && isDigit(s[n]); ++n) {
      // Tested before the multiplication so that it cannot wrap 64 bits; the test after the
      // addition catches a last digit that passes the limit.
      if (whole > kLimit / 10) return invalid();
      whole = whole * 10 + static_cast<uint64_t>(s[n] - '0');
      if (whole > kLimit) return invalid();
    }
    const bool has_whole = n > 0;
    s.remove_prefix(n);

    // Digits of the fraction beyond what 63 bits hold no longer change the result.
    uint64_t fraction = 0;
    double scale = 1;
    bool has_fraction = false;
    if (!s.empty() && s.front() == '.') {
      s.remove_prefix(1);
      bool full = false;
      for (n = 0; n < s.size() && isDigit(s[n]); ++n) {
        if (full || fraction > (kLimit - 1) / 10) {
          full = true;
          // Still counts the digit, so that it is removed from the text; fraction and scale stop
          // growing together, which keeps their ratio right.
          continue;
        }
        fraction = fraction * 10 + static_cast<uint64_t>(s[n] - '0');
        scale *= 10;
      }
      has_fraction = n > 0;
      s.remove_prefix(n);
    }
    if (!has_whole && !has_fraction) return invalid();

    // A unit runs up to the next digit or point, so "1h30m" yields "h" and leaves "30m" for the
    // next round.
    for (n = 0; n < s.size() && s[n] != '.' && !isDigit(s[n]); ++n) {
    }
    if (n == 0) return base::Failf("time: missing unit in duration %q", text);
    const std::string_view unit_name = s.substr(0, n);
    s.remove_prefix(n);
    const uint64_t unit = unitNanoseconds(unit_name);
    if (unit == 0) return base::Failf("time: unknown unit %q in duration %q", unit_name, text);

    if (whole > kLimit / unit) return invalid();
    whole *= unit;
    if (fraction > 0) {
      // For "1.5h" this adds 5 * (3.6e12 / 10) = 1.8e12 to 3.6e12. The cast truncates, so "0.5ns"
      // adds 0.
      whole += static_cast<uint64_t>(static_cast<double>(fraction) *
                                     (static_cast<double>(unit) / scale));
      if (whole > kLimit) return invalid();
    }
    total += whole;
    if (total > kLimit) return invalid();
  }
  // Two's complement negation in unsigned arithmetic: a total of exactly 2^63 becomes the smallest
  // int64_t, a magnitude that the positive case below must reject.
  if (negative) return std::chrono::nanoseconds(static_cast<int64_t>(~total + 1));
  if (total > kLimit - 1) return invalid();
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

}  // namespace helper::schema::internal
