/*
 * Brings text to normalisation form C through utf8proc, with a byte scan first so that ASCII text
 * is only copied.
 */
#include "values/internal/unicode.h"

#include <cstdlib>
#include <memory>

#include <utf8proc.h>

namespace values::internal {

bool IsASCII(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string NormalizeNFC(std::string_view text) {
  if (IsASCII(text)) return std::string(text);
  // utf8proc allocates the result with malloc, hence the free below. Composing can shorten text:
  // "e" plus U+0301 takes three bytes, the single composed letter two.
  utf8proc_uint8_t* normalized = nullptr;
  // utf8proc_map rather than utf8proc_NFC: it takes a length, so embedded NUL bytes survive.
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &normalized,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // A negative length is an error code, not a size.
  if (length < 0) return std::string(text);
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(normalized, &std::free);
  return std::string(reinterpret_cast<const char*>(normalized), static_cast<size_t>(length));
}

}  // namespace values::internal
