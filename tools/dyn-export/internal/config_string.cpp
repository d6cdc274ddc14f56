/*
 * Builds the quoted form in one pass over the bytes, looking one byte ahead to tell a template
 * opener from a lone '$' or '%'.
 */
#include "dyn-export/internal/config_string.h"

namespace dyn_export::internal {

std::string ConfigString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The bound on i + 1 keeps a final '$' or '%' from reading past the end. The brace follows on
    // the next pass, so "${a}" gives "$${a}" while "$5" stays.
    const bool opens_template = (c == '$' || c == '%') && i + 1 < text.size() && text[i + 1] == '{';
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (opens_template) {
          out += c;
          out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace dyn_export::internal
