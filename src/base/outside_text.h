// Text from outside the process (a request's fields and values, an answer of the Dyn API), made
// fit to be quoted back: in an answer's string fields, which a host's protocol library refuses
// whole when they are not UTF-8, and in messages, which must not grow with what they quote.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The most of outside text that one quote of it holds.
inline constexpr size_t kMaxQuotedBytes = 1024;

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF).
bool IsValidUTF8(std::string_view text);

// `text` with each run of bytes that are not well-formed UTF-8 replaced by one U+FFFD; valid
// text comes back as it is.
std::string ToValidUTF8(std::string_view text);

// `text` itself when it has at most `limit` bytes; otherwise its first `limit` bytes or fewer,
// cut where a character begins, followed by "... [cut: the first <n> of <total> bytes]".
std::string Excerpt(std::string_view text, size_t limit = kMaxQuotedBytes);

}  // namespace base
