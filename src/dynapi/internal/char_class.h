// The classes of bytes that record data is read by, as tables: a value's text is scanned a byte
// at a time, and a long key or certificate has thousands of them.
#pragma once

#include <array>
#include <cstdint>

namespace dynapi::internal {

enum CharClass : uint8_t {
  kBlank = 1 << 0,       // space, tab, line break
  kDigit = 1 << 1,       // 0-9
  kHexDigit = 1 << 2,    // 0-9, a-f, A-F
  kLetter = 1 << 3,      // a-z, A-Z
  kBase64Char = 1 << 4,  // letters, digits, '+', '/'
  kControl = 1 << 5,     // bytes below 0x20, and 0x7f
  kSpecial = 1 << 6,     // '"' and '\\', which end a plain run of a zone-file text
};

inline constexpr std::array<uint8_t, 256> kCharClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    uint8_t bits = 0;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') bits |= kBlank;
    if (c >= '0' && c <= '9') bits |= kDigit | kHexDigit | kBase64Char;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= kHexDigit;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) bits |= kLetter | kBase64Char;
    if (c == '+' || c == '/') bits |= kBase64Char;
    if (c < 0x20 || c == 0x7f) bits |= kControl;
    if (c == '"' || c == '\\') bits |= kSpecial;
    classes[static_cast<size_t>(c)] = bits;
  }
  return classes;
}();

inline bool Is(char c, uint8_t classes) {
  return (kCharClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

}  // namespace dynapi::internal
