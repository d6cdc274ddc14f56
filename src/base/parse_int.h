// Integer texts read as Go's strconv reads them: the host, stored states and flat-map keys are
// written by Go programs, and the messages quote strconv's own error texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace base {

// The integer `text` spells: an optional '+' or '-', then one or more digits of `radix` (2 to
// 36, letters in either case) and nothing else; no spaces, no second sign. Radix 0 lets a prefix
// after the sign decide: "0x" or "0X" hexadecimal, another leading "0" octal, otherwise decimal.
// The value must fit a signed integer of `bits` bits (1 to 64).
//
// On failure the error's message is the reason alone, as strconv words it: "invalid syntax", or
// "value out of range" for digits beyond the range. Digits are read from the left, so a text
// whose digits overflow an unsigned integer of `bits` bits before its first invalid character
// is out of range, as in strconv.
Result<int64_t> ParseInteger(std::string_view text, int radix = 10, int bits = 64);

// strconv.Atoi: decimal, 64 bits. Fails with `strconv.Atoi: parsing "<text>": <reason>`.
Result<int64_t> StrconvAtoi(std::string_view text);

// strconv.ParseInt(text, 10, bits). Fails with `strconv.ParseInt: parsing "<text>": <reason>`.
Result<int64_t> StrconvParseInt(std::string_view text, int bits = 64);

}  // namespace base
