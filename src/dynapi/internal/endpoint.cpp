/*
 * Builds request paths from raw values: EndpointPath passes each value through PathSegment, which
 * copies or escapes it byte by byte, and only then adds the separators, so a slash inside a value
 * comes out as %2F.
 */
#include "dynapi/internal/endpoint.h"

#include "base/format.h"

namespace dynapi::internal {
namespace {

bool keepsAsIs(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':  // sub-delimiters
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

}  // namespace

base::Result<std::string> PathSegment(std::string_view value) {
  if (value == "." || value == "..") {
    return base::Failf("Cannot use %q as a path segment of a Dyn API request", value);
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    // Without the cast, a byte from 0x80 up could be negative where char is signed, and the shift
    // below would index before kHex. Byte 0xC3 gives %C3.
    const auto c = static_cast<unsigned char>(ch);
    if (keepsAsIs(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

base::Result<std::string> EndpointPath(std::initializer_list<std::string_view> segments) {
  std::string path;
  bool first = true;
  for (const std::string_view segment : segments) {
    ASSIGN_OR_RETURN(const std::string encoded, PathSegment(segment));
    // Testing path.empty() instead would lose the slash after an empty first segment: "" and "a"
    // give "/a".
    if (!first) path += '/';
    first = false;
    path += encoded;
  }
  return path;
}

}  // namespace dynapi::internal
