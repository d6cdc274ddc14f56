/*
 * Renders typed values as text under printf-style verbs and flags, in the manner of Go's fmt
 * package. AppendSprintfArgs walks the format string, copies literal text, parses each verb into a
 * fresh FormatSpec and hands it to the next argument. The Format functions each turn one kind of
 * value into text for such a spec, and most of them finish in AppendPadded, which applies the
 * width. Output is appended to the caller's string, and a mismatch between verb and argument shows
 * up in that text as a "%!" marker, not as an error. A negative width or precision means that none
 * was given.
 */
#include "base/format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <utf8proc.h>

namespace base {
namespace {

constexpr char kHexLower[] = "0123456789abcdef";

// The bytes that stand for themselves in a quoted string: printable ASCII but '"' and '\\'.
constexpr std::array<bool, 256> kPlainByte = [] {
  // Built at compile time and indexed by unsigned byte. Bytes from 0x7f up stay false, so they
  // take the slower path in AppendQuoted that decodes or escapes them.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7f; ++c) plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// Decodes one UTF-8 sequence at `s[i]`; returns the code point and its length, or -1 and 1 for
// an invalid byte.
std::pair<int32_t, size_t> decodeRune(std::string_view s, size_t i) {
  utf8proc_int32_t cp = -1;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  // Reporting length 1 for a bad byte lets the caller step over just that byte and try again at
  // the next one, so its loop always moves forward.
  if (n <= 0) return {-1, 1};
  return {cp, static_cast<size_t>(n)};
}

// Printable: letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrint(int32_t cp) {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7f;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

// Writes exactly `digits` hex digits, highest first, with leading zeros kept: value 0xa with 4
// digits starts at shift 12 and gives "000a".
void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out += kHexLower[(value >> shift) & 0xf];
}

void appendEscapedRune(std::string& out, int32_t cp) {
  switch (cp) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (cp < ' ' || cp == 0x7f) {
    out += "\\x";
    appendHex(out, static_cast<uint32_t>(cp), 2);
  } else if (cp < 0x10000) {
    out += "\\u";
    appendHex(out, static_cast<uint32_t>(cp), 4);
  } else {
    out += "\\U";
    appendHex(out, static_cast<uint32_t>(cp), 8);
  }
}

// The digits of `value` in `radix`, without sign.
std::string unsignedDigits(uint64_t value, int radix, bool upper) {
  // Radix 2 is the longest case used here, with 64 digits for a full uint64_t, so the buffer
  // suffices and the error code is not looked at.
  char buf[72];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, radix);
  std::string s(buf, end);
  if (upper) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return s;
}

// Integer text for verbs d, x, X, o, b, with precision (minimum digits) and sign flags.
std::string integerText(bool negative, uint64_t magnitude, const FormatSpec& spec) {
  int radix = 10;
  bool upper = false;
  switch (spec.verb) {
    case 'x':
      radix = 16;
      break;
    case 'X':
      radix = 16;
      upper = true;
      break;
    case 'o':
      radix = 8;
      break;
    case 'b':
      radix = 2;
      break;
    default:
      break;
  }
  std::string digits = unsignedDigits(magnitude, radix, upper);
  // An explicit precision of 0 prints zero as no digits at all, as Go does.
  if (spec.precision == 0 && magnitude == 0) digits.clear();
  // Precision is a minimum digit count that leaves out the sign and prefix: 7 with precision 3
  // becomes "007", and -7 becomes "-007".
  if (spec.precision > 0 && static_cast<int>(digits.size()) < spec.precision) {
    digits.insert(0, static_cast<size_t>(spec.precision) - digits.size(), '0');
  }
  std::string prefix;
  if (negative) {
    prefix = "-";
  } else if (spec.plus) {
    prefix = "+";
  } else if (spec.space) {
    prefix = " ";
  }
  if (spec.sharp) {
    if (radix == 16) prefix += upper ? "0X" : "0x";
    // Octal gets a leading zero only if the digits lack one: 8 becomes "010", while 0 stays "0".
    // Digits cleared by precision 0 also get it, so the result is not empty.
    if (radix == 8 && (digits.empty() || digits[0] != '0')) prefix += "0";
  }
  return prefix + digits;
}

// Appends number text, padding with zeros after the sign when the '0' flag asks for it.
void appendNumber(std::string& out, std::string text, const FormatSpec& spec) {
  // Zeros go between the sign or hex prefix and the digits, so they cannot be left to
  // AppendPadded, which would put them in front. With width 8, "0xff" becomes "0x0000ff"; with
  // width 4, "-5" becomes "-005". A '-' flag turns this off, since left alignment pads on the
  // right.
  if (spec.zero && !spec.minus && spec.width > static_cast<int>(text.size())) {
    size_t sign = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
    if (text.compare(sign, 2, "0x") == 0 || text.compare(sign, 2, "0X") == 0) sign += 2;
    text.insert(sign, static_cast<size_t>(spec.width) - text.size(), '0');
    out += text;
    return;
  }
  AppendPadded(out, text, spec);
}

// Go's %e exponent has at least two digits: 1e+06.
std::string fixExponent(std::string s) {
  const auto e = s.find_first_of("eE");
  if (e == std::string::npos) return s;
  // Skips the 'e' and the exponent's sign, so that only the exponent's digits are counted: "1e+6"
  // would become "1e+06", and "1e+06" stays as it is.
  size_t digits_start = e + 2;
  if (digits_start > s.size()) return s;
  if (s.size() - digits_start < 2) s.insert(digits_start, "0");
  return s;
}

// Shortest text that identifies `value`, in %g form: the exponent form when the decimal
// exponent is below -4 or at least 6, as Go's shortest %g and %v print floats.
std::string shortestG(double value, bool upper) {
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same double. The
  // digits and the exponent are then taken apart and laid out again below.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // d.ddde[+-]xx
  const auto e = sci.find('e');
  const int exp = std::stoi(sci.substr(e + 1));
  std::string mantissa = sci.substr(0, e);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.' && c != '-') digits += c;
  }
  // Negative zero compares equal to zero, so its sign has to come from signbit.
  const bool negative = value < 0 || (value == 0 && std::signbit(value));
  std::string s = negative ? "-" : "";
  constexpr int kEprec = 6;
  // For 1000000 the exponent is 6, so the result is "1e+06"; 100000 has exponent 5 and is written
  // out in full.
  if (exp < -4 || exp >= kEprec) {
    s += digits[0];
    if (digits.size() > 1) {
      s += '.';
      s += digits.substr(1);
    }
    s += upper ? 'E' : 'e';
    s += exp < 0 ? '-' : '+';
    const int ax = exp < 0 ? -exp : exp;
    if (ax < 10) s += '0';
    s += std::to_string(ax);
    return s;
  }
  if (exp < 0) {
    s += "0.";
    // An exponent of -1 needs no zero after the point, and each step lower needs one more: 0.00012
    // has digits "12" and exponent -4, so three zeros give "0.00012".
    s.append(static_cast<size_t>(-exp - 1), '0');
    s += digits;
  } else if (static_cast<int>(digits.size()) <= exp + 1) {
    s += digits;
    // The integer part has exp + 1 digits, and zeros fill what the shortest form left out: 1500
    // has digits "15" and exponent 3, so two zeros are added.
    s.append((static_cast<size_t>(exp) + 1) - digits.size(), '0');
  } else {
    // The point goes after the first exp + 1 digits: 12.5 has digits "125" and exponent 1, which
    // gives "12" and "5".
    s += digits.substr(0, (static_cast<size_t>(exp) + 1));
    s += '.';
    s += digits.substr((static_cast<size_t>(exp) + 1));
  }
  return s;
}

std::string floatText(double value, const FormatSpec& spec) {
  // NaN and the infinities return before any digit work, since shortestG expects an exponent to
  // parse. The sign flags do not change these texts.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  std::string s;
  char buf[512];
  const char verb = spec.verb == 'v' ? 'g' : spec.verb;
  if ((verb == 'g' || verb == 'G') && spec.precision < 0) {
    s = shortestG(value, verb == 'G');
  } else {
    const int prec = spec.precision < 0 ? 6 : spec.precision;
    std::chars_format fmt = std::chars_format::general;
    if (verb == 'f' || verb == 'F') fmt = std::chars_format::fixed;
    if (verb == 'e' || verb == 'E') fmt = std::chars_format::scientific;
    auto res = std::to_chars(buf, buf + sizeof buf, value, fmt, prec);
    s = fixExponent(std::string(buf, res.ptr));
    // to_chars writes a lower-case exponent, so the upper-case verbs convert the finished text.
    if (verb == 'E' || verb == 'G') {
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  // Negative numbers already carry their sign. When both flags are set, '+' wins over the space.
  if (s[0] != '-' && (spec.plus || spec.space)) s.insert(0, spec.plus ? "+" : " ");
  return s;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads the flags, width and precision of a verb from `format[i]` on into `spec`; returns where
// the verb's letter is.
size_t parseModifiers(std::string_view format, size_t i, FormatSpec& spec) {
  // Flags may come in any order and may repeat. A '0' here is always taken as the flag, so
  // "%08.3f" sets zero, then width 8, then precision 3.
  for (; i < format.size(); ++i) {
    const char f = format[i];
    bool* flag = f == '+'   ? &spec.plus
                 : f == '-' ? &spec.minus
                 : f == '#' ? &spec.sharp
                 : f == ' ' ? &spec.space
                 : f == '0' ? &spec.zero
                            : nullptr;
    if (flag == nullptr) break;
    *flag = true;
  }
  auto read_number = [&](int& target) {
    if (i < format.size() && format[i] == '*') {
      ++i;
      target = -1;  // widths from arguments are not supported; treated as absent
      return;
    }
    int n = 0;
    bool any = false;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && n < 1'000'000) {
      n = n * 10 + (format[i] - '0');
      ++i;
      any = true;
    }
    // Without digits the target keeps its value: the width stays absent, while a precision keeps
    // the 0 set after the point, so "%.f" means precision 0.
    if (any) target = n;
  };
  read_number(spec.width);
  if (i < format.size() && format[i] == '.') {
    ++i;
    spec.precision = 0;
    read_number(spec.precision);
  }
  return i;
}

// `value` quoted and padded to the spec's width; without a width, quoted straight into `out`.
void appendQuotedPadded(std::string& out, std::string_view value, bool ascii_only,
                        const FormatSpec& spec) {
  if (spec.width < 0) {
    AppendQuoted(out, value, ascii_only);
    return;
  }
  // Padding depends on the length of the quoted text, escapes and quotes included, so it is built
  // separately first.
  std::string quoted;
  AppendQuoted(quoted, value, ascii_only);
  AppendPadded(out, quoted, spec);
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view text, bool ascii_only) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // A run of bytes that stand for themselves goes in whole.
    size_t plain = i;
    while (plain < text.size() && kPlainByte[static_cast<unsigned char>(text[plain])]) ++plain;
    if (plain > i) {
      out.append(text.data() + i, plain - i);
      i = plain;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c >= 0x20 && c < 0x7f) {
        out += static_cast<char>(c);
      } else {
        appendEscapedRune(out, c);
      }
      ++i;
      continue;
    }
    // Only bytes of 0x80 and up get here. A valid sequence is copied or escaped as one code point,
    // while an invalid byte is written as \x and two digits, so the original byte can still be
    // read from the output.
    const auto [cp, len] = decodeRune(text, i);
    if (cp < 0) {
      out += "\\x";
      appendHex(out, c, 2);
    } else if (!ascii_only && isPrint(cp)) {
      out.append(text.substr(i, len));
    } else {
      appendEscapedRune(out, cp);
    }
    i += len;
  }
  out += '"';
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendQuoted(out, text);
  return out;
}

void AppendPadded(std::string& out, std::string_view text, const FormatSpec& spec) {
  if (spec.width < 0) {
    out += text;
    return;
  }
  size_t runes = 0;
  // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so the width is in
  // characters, not bytes: "é" takes two bytes but counts once, and width 3 adds two spaces. Text
  // already wide enough is never cut.
  for (unsigned char c : text) runes += (c & 0xc0) != 0x80;
  if (static_cast<size_t>(spec.width) <= runes) {
    out += text;
    return;
  }
  const size_t pad = static_cast<size_t>(spec.width) - runes;
  if (spec.minus) {
    out += text;
    out.append(pad, ' ');
  } else {
    out.append(pad, spec.zero ? '0' : ' ');
    out += text;
  }
}

// Writes Go's marker for a verb that does not suit the type, for example "%!d(string=hi)". Width
// and flags are not applied to it.
void FormatBadVerb(std::string& out, const FormatSpec& spec, std::string_view type_name,
                   std::string_view value_text) {
  out += "%!";
  out += spec.verb;
  out += '(';
  out += type_name;
  out += '=';
  out += value_text;
  out += ')';
}

void FormatString(std::string& out, std::string_view value, const FormatSpec& spec) {
  switch (spec.verb) {
    case 'v':
      if (spec.sharp) {
        appendQuotedPadded(out, value, false, spec);
        return;
      }
      [[fallthrough]];
    case 's': {
      std::string_view v = value;
      if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < v.size()) {
        v = v.substr(0, static_cast<size_t>(spec.precision));
      }
      AppendPadded(out, v, spec);
      return;
    }
    case 'q':
      // The '+' flag asks for ASCII-only output, so every non-ASCII character is escaped.
      appendQuotedPadded(out, value, spec.plus, spec);
      return;
    case 'x':
    case 'X': {
      std::string hex;
      for (unsigned char c : value) {
        hex += (spec.verb == 'x' ? kHexLower : "0123456789ABCDEF")[c >> 4];
        hex += (spec.verb == 'x' ? kHexLower : "0123456789ABCDEF")[c & 0xf];
      }
      AppendPadded(out, hex, spec);
      return;
    }
    case 'T':
      AppendPadded(out, "string", spec);
      return;
    default:
      FormatBadVerb(out, spec, "string", value);
  }
}

void FormatBool(std::string& out, bool value, const FormatSpec& spec) {
  switch (spec.verb) {
    case 't':
    case 'v':
      AppendPadded(out, value ? "true" : "false", spec);
      return;
    case 'T':
      AppendPadded(out, "bool", spec);
      return;
    default:
      FormatBadVerb(out, spec, "bool", value ? "true" : "false");
  }
}

void FormatInt(std::string& out, int64_t value, std::string_view type_name,
               const FormatSpec& spec) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the smallest int64_t right: its magnitude, 2^63, does
  // not fit in int64_t, so negating `value` itself would overflow.
  const uint64_t magnitude = negative ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value)
                                      : static_cast<uint64_t>(value);
  switch (spec.verb) {
    case 'v':
    case 'd':
      // The '0', '-' and '#' flags need no test: the first two matter only with a width, and '#'
      // adds nothing to decimal.
      if (spec.width < 0 && spec.precision < 0 && !spec.plus && !spec.space) {
        // Plain decimal, the common case.
        char buf[24];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        out.append(buf, end);
        return;
      }
      [[fallthrough]];
    case 'x':
    case 'X':
    case 'o':
    case 'b': {
      FormatSpec s = spec;
      if (s.verb == 'v') s.verb = 'd';
      appendNumber(out, integerText(negative, magnitude, s), s);
      return;
    }
    case 'c':
    case 'q': {
      std::string rune;
      utf8proc_uint8_t buf[4];
      const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(value), buf);
      // A length of 0 means that the number cannot be encoded as a character; U+FFFD, the
      // replacement character, stands in for it.
      if (n == 0) {
        rune = "\xef\xbf\xbd";
      } else {
        rune.assign(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
      }
      if (spec.verb == 'c') {
        AppendPadded(out, rune, spec);
      } else {
        std::string q = "'";
        if (rune == "'") {
          q += "\\'";
        } else if (isPrint(static_cast<int32_t>(value))) {
          q += rune;
        } else {
          appendEscapedRune(q, static_cast<int32_t>(value));
        }
        q += "'";
        AppendPadded(out, q, spec);
      }
      return;
    }
    case 'T':
      AppendPadded(out, type_name, spec);
      return;
    default:
      FormatBadVerb(out, spec, type_name, std::to_string(value));
  }
}

void FormatUint(std::string& out, uint64_t value, std::string_view type_name,
                const FormatSpec& spec) {
  switch (spec.verb) {
    case 'v':
    case 'd':
    case 'x':
    case 'X':
    case 'o':
    case 'b': {
      FormatSpec s = spec;
      if (s.verb == 'v') {
        s.verb = 'd';
        // The '#' flag stays set in the copy, so integerText also adds the prefix: 255 under %#v
        // prints as 0xff.
        if (spec.sharp) {
          s.verb = 'x';  // Go prints unsigned integers in hex under %#v
        }
      }
      appendNumber(out, integerText(false, value, s), s);
      return;
    }
    case 'T':
      AppendPadded(out, type_name, spec);
      return;
    default:
      FormatBadVerb(out, spec, type_name, std::to_string(value));
  }
}

void FormatFloat(std::string& out, double value, std::string_view type_name,
                 const FormatSpec& spec) {
  switch (spec.verb) {
    case 'v':
    case 'g':
    case 'G':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
      appendNumber(out, floatText(value, spec), spec);
      return;
    case 'T':
      AppendPadded(out, type_name, spec);
      return;
    default: {
      FormatSpec v;
      FormatBadVerb(out, spec, type_name, floatText(value, v));
    }
  }
}

void FormatError(std::string& out, const Error& value, const FormatSpec& spec) {
  switch (spec.verb) {
    case 'v':
      if (spec.sharp) {
        out += "&errors.errorString{s:";
        out += Quote(value.message());
        out += '}';
        return;
      }
      [[fallthrough]];
    case 's':
    case 'q':
    case 'x':
    case 'X':
      // The remaining verbs treat the error as its message, so quoting, hex, precision and padding
      // work as they do for a string.
      FormatString(out, value.message(), spec);
      return;
    case 'T':
      AppendPadded(out, "*errors.errorString", spec);
      return;
    default:
      FormatBadVerb(out, spec, "*errors.errorString", value.message());
  }
}

void FormatNil(std::string& out, const FormatSpec& spec) {
  if (spec.verb == 'v') {
    AppendPadded(out, "<nil>", spec);
  } else if (spec.verb == 'T') {
    AppendPadded(out, "<nil>", spec);
  } else {
    out += "%!";
    out += spec.verb;
    out += "(<nil>)";
  }
}

namespace format_internal {
void FormatCString(std::string& out, const void* value, const FormatSpec& spec) {
  const char* s = static_cast<const char*>(value);
  // The type name does not depend on the characters, so this branch leaves the pointer unread.
  if (spec.verb == 'T') {
    AppendPadded(out, "string", spec);
  } else {
    FormatString(out, s, spec);
  }
}
}  // namespace format_internal

std::string SprintfArgs(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  AppendSprintfArgs(out, format, args);
  return out;
}

// `next` counts the arguments used so far, and `i` is the read position in the format. Each pass
// handles either a literal run or one verb, and arguments left at the end are listed.
void AppendSprintfArgs(std::string& out, std::string_view format, std::span<const FormatArg> args) {
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      const size_t pct = format.find('%', i);
      const size_t end = pct == std::string_view::npos ? format.size() : pct;
      out.append(format.data() + i, end - i);
      i = end;
      continue;
    }
    ++i;
    FormatSpec spec;
    // Most verbs come bare ("%s"); anything else first has flags, a width or a precision.
    if (i < format.size() && !isAsciiLetter(format[i])) {
      i = parseModifiers(format, i, spec);
    }
    // The format ended after '%' or its modifiers. Leaving the loop still lets the check for
    // leftover arguments run.
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = format[i++];
    // "%%" prints a percent sign and uses up no argument.
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    // Scanning goes on after a missing argument, so the rest of the text still appears: "%s-%s"
    // with only "a" gives "a-%!s(MISSING)".
    if (next >= args.size()) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    args[next++].Format(out, spec);
  }
  // Each leftover argument is shown as type=value: the format "a" with the string "x" gives
  // "a%!(EXTRA string=x)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      FormatSpec t;
      t.verb = 'T';
      args[k].Format(out, t);
      out += '=';
      FormatSpec v;
      args[k].Format(out, v);
    }
    out += ')';
  }
}

}  // namespace base
