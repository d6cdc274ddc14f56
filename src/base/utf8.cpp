/*
 * Decodes the text one code point at a time, so a continuation byte between 0x80 and 0x9F inside a
 * longer character does not count as a control.
 */
#include "base/utf8.h"

#include <utf8proc.h>

namespace base {

bool HasControlCharacter(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    utf8proc_int32_t cp = -1;
    const auto n = utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) return false;
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return true;
    i += static_cast<size_t>(n);
  }
  return false;
}

}  // namespace base
