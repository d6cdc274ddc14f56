#include "base/outside_text.h"

#include <utf8proc.h>

#include "base/format.h"

namespace base {
namespace {

// The length of the character that starts `text`, or 0 when it starts with bytes that are not
// one. utf8proc rejects what the protocol's libraries reject: overlong forms, surrogates and
// code points above U+10FFFF.
size_t characterAt(std::string_view text) {
  const auto c = static_cast<unsigned char>(text.front());
  if (c < 0x80) return 1;
  utf8proc_int32_t code_point = 0;
  const utf8proc_ssize_t n =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                       static_cast<utf8proc_ssize_t>(text.size()), &code_point);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

bool IsValidUTF8(std::string_view text) {
  while (!text.empty()) {
    const size_t n = characterAt(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::string ToValidUTF8(std::string_view text) {
  if (IsValidUTF8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  bool in_run = false;
  while (!text.empty()) {
    const size_t n = characterAt(text);
    if (n == 0) {
      if (!in_run) out += "\xef\xbf\xbd";
      in_run = true;
      text.remove_prefix(1);
      continue;
    }
    in_run = false;
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

std::string Excerpt(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return Sprintf("%s... [cut: the first %d of %d bytes]", text.substr(0, end), end, text.size());
}

}  // namespace base
