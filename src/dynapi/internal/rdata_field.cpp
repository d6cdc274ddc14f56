/*
 * Checks the text of a single record field against its syntax and returns the canonical spelling,
 * or an error quoting the text. CanonicalField picks a checker by syntax; the checkers share the
 * byte-class helpers, and scan lets hex and base64 validate long texts before deciding whether a
 * copy without blanks is needed. Some syntaxes are normalised (numbers lose leading zeros, metres
 * their unit, type lists extra blanks), while addresses, host names and words come back as
 * written. SameField and FieldNumber work on the results, and nothing here keeps state between
 * calls.
 */
#include "dynapi/internal/rdata_field.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/outside_text.h"
#include "dynapi/internal/char_class.h"
#include "platform/platform.h"

namespace dynapi::internal {
namespace {

// A domain name's limits: 63 bytes a label, 253 for the name without its final dot.
constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxName = 253;

bool isLetter(char c) { return Is(c, kLetter); }
bool isAlnum(char c) { return Is(c, kDigit | kLetter); }
bool isHex(char c) { return Is(c, kHexDigit); }

base::Error notA(std::string_view text, std::string_view what) {
  return base::Errorf("%q is not %s", text, what);
}

// Whether `text` is not empty and every byte of it is of one of `classes`.
bool allOf(std::string_view text, uint8_t classes) {
  // Without this, an empty text would pass as all digits; decimal also relies on it to refuse ".5"
  // and "5.".
  if (text.empty()) return false;
  for (const char c : text) {
    if (!Is(c, classes)) return false;
  }
  return true;
}

bool anyOf(std::string_view text, uint8_t classes) {
  for (const char c : text) {
    if (Is(c, classes)) return true;
  }
  return false;
}

std::string withoutBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (!Is(c, kBlank)) out += c;
  }
  return out;
}

// Parses into 64 bits and prints the number again, which drops leading zeros: "007" becomes "7".
// With a `max` of 255, "300" parses but is refused by the range test.
base::Result<std::string> number(std::string_view text, uint64_t max) {
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // std::from_chars stops quietly at the first byte that is not a digit, so "12a" would read as 12
  // without the tests on the digits and on `end`. `ec` catches numbers too large for 64 bits.
  if (!allOf(text, kDigit) || ec != std::errc() || end != text.data() + text.size() || n > max) {
    return base::Fail(notA(text, base::Sprintf("a number from 0 to %d", max)));
  }
  return std::to_string(n);
}

// The first byte must be a letter, so no text can be both a mnemonic and a number.
bool isMnemonic(std::string_view text) {
  if (text.empty() || !isLetter(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return isAlnum(c) || c == '-' || c == '/' || c == '_' || c == '.' || c == '+';
  });
}

// A mnemonic keeps its spelling and is not looked up in any list. "008" becomes "8", and "8x" is
// refused as neither form.
base::Result<std::string> numberOrMnemonic(std::string_view text, uint64_t max) {
  if (isMnemonic(text)) return std::string(text);
  if (allOf(text, kDigit)) return number(text, max);
  return base::Fail(notA(text, base::Sprintf("a number from 0 to %d or a mnemonic", max)));
}

base::Result<std::string> hostName(std::string_view text) {
  // The root name needs its own case: with its dot removed it would be empty and fail as an empty
  // label.
  if (text == ".") return std::string(text);
  auto fail = [&](std::string_view why) {
    return base::Fail(notA(text, base::Sprintf("a host name (%s)", why)));
  };
  if (text.empty()) return fail("it is empty");
  if (anyOf(text, kBlank | kControl)) return fail("it holds a blank or a control character");
  // One final dot is set aside for the length and label checks, though the returned text keeps it.
  // A second one remains, so "a.." fails with an empty label.
  std::string_view name = text.ends_with('.') ? text.substr(0, text.size() - 1) : text;
  if (name.size() > kMaxName) return fail("it is longer than 253 characters");
  for (size_t start = 0;;) {
    const size_t dot = name.find('.', start);
    const size_t length = (dot == std::string_view::npos ? name.size() : dot) - start;
    if (length == 0) return fail("it has an empty label");
    if (length > kMaxLabel) return fail("a label is longer than 63 characters");
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return std::string(text);
}

// Keys, certificates and digests run to thousands of characters: hexadecimal and base64 are
// checked in one pass over their runs, and copied without their blanks only when they have some.

// The end of the run of bytes of `classes` from `i`.
size_t runOf(std::string_view text, size_t i, uint8_t classes) {
  while (i < text.size() && Is(text[i], classes)) ++i;
  return i;
}

// Bytes of `classes`, blanks between them allowed: the number of such bytes, whether there were
// blanks, and where the first byte of neither kind is (`text.size()` when there is none).
struct Scan {
  // Blanks are not counted, so the count can be tested for parity directly.
  size_t count = 0;
  bool blanks = false;
  size_t end = 0;
};

// Alternates between runs of wanted bytes and runs of blanks. With hexadecimal digits, "AB CD"
// gives count 4, blanks true and end 5; "AB=" stops with count 2 and end 2.
Scan scan(std::string_view text, uint8_t classes) {
  Scan result;
  // The scan position is the result's `end` itself, so leaving the loop at any point already
  // records where it stopped.
  size_t& i = result.end;
  while (i < text.size()) {
    const size_t run = runOf(text, i, classes);
    result.count += run - i;
    i = run;
    if (i == text.size() || !Is(text[i], kBlank)) break;
    result.blanks = true;
    i = runOf(text, i, kBlank);
  }
  return result;
}

base::Result<std::string> hex(std::string_view text) {
  const Scan digits = scan(text, kHexDigit);
  // Zero digits must be refused separately, because 0 is even and an empty text is scanned to its
  // end. "AB CD" passes with 4 digits and becomes "ABCD"; "ABC" is refused.
  if (digits.end != text.size() || digits.count == 0 || digits.count % 2 != 0) {
    return base::Fail(notA(text, "hexadecimal (an even number of digits)"));
  }
  return digits.blanks ? withoutBlanks(text) : std::string(text);
}

base::Result<std::string> nsap(std::string_view text) {
  const bool prefixed = text.starts_with("0x") || text.starts_with("0X");
  const std::string_view rest = prefixed ? text.substr(2) : std::string_view();
  const auto digits = std::count_if(rest.begin(), rest.end(), isHex);
  // Dots may separate digits but not lead, trail or double up, and they do not count as digits:
  // "0x47.0005" has 6 and is returned with its dot. Without the prefix `rest` is empty, so the
  // text is refused.
  const bool shaped =
      !rest.empty() && !rest.starts_with('.') && !rest.ends_with('.') &&
      rest.find("..") == std::string_view::npos &&
      std::all_of(rest.begin(), rest.end(), [](char c) { return isHex(c) || c == '.'; });
  if (!prefixed || !shaped || digits % 2 != 0) {
    return base::Fail(
        notA(text, "an NSAP address (\"0x\" and an even number of hexadecimal digits)"));
  }
  return std::string(text);
}

// Base64 characters, then at most two '=' of padding; blanks anywhere between them.
base::Result<std::string> base64(std::string_view text) {
  // The scan stops at the first "=", and the loop below takes over for padding and blanks. "QUJD
  // RA = =" ends with 6 characters and 2 paddings and becomes "QUJDRA=="; in "QQ=Q" the loop stops
  // at the last Q, short of the end, so it is refused.
  const Scan chars = scan(text, kBase64Char);
  bool blanks = chars.blanks;
  size_t i = chars.end;
  size_t padding = 0;
  for (; i < text.size() && (text[i] == '=' || Is(text[i], kBlank)); ++i) {
    if (text[i] == '=') {
      ++padding;
    } else {
      blanks = true;
    }
  }
  if (i != text.size() || chars.count == 0 || padding > 2) {
    return base::Fail(notA(text, "base64"));
  }
  return blanks ? withoutBlanks(text) : std::string(text);
}

// Rejoins the words with single blanks, so "A   MX " becomes "A MX". The names are checked for
// letters and digits, not against known types, and keep their case.
base::Result<std::string> typeList(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && Is(text[i], kBlank)) ++i;
    const size_t start = i;
    while (i < text.size() && !Is(text[i], kBlank)) ++i;
    const std::string_view type = text.substr(start, i - start);
    // An empty word means only trailing blanks were left.
    if (type.empty()) break;
    if (!allOf(type, kDigit | kLetter)) return base::Fail(notA(text, "a list of record types"));
    if (!out.empty()) out += ' ';
    out += type;
  }
  if (out.empty()) return base::Fail(notA(text, "a list of record types"));
  return out;
}

base::Result<std::string> token(std::string_view text) {
  if (text.empty() || anyOf(text, kBlank | kControl)) return base::Fail(notA(text, "one word"));
  return std::string(text);
}

// A decimal without leading or trailing zeros ("007.50" -> "7.5"), or nullopt when `text` is not
// digits with an optional fraction (and an optional leading "-" when `signed_ok`).
std::optional<std::string> decimal(std::string_view text, bool signed_ok) {
  const bool negative = signed_ok && text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  // A dot needs digits on both sides, so the fraction is tested whenever there is a dot, even if
  // nothing follows it.
  if (!allOf(whole, kDigit) || (dot != std::string_view::npos && !allOf(fraction, kDigit))) {
    return std::nullopt;
  }
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string out(whole);
  if (!fraction.empty()) out += "." + std::string(fraction);
  // Negative zero loses its sign: "-0.00" has been cut down to "0" by now and stays that way.
  if (negative && out != "0") out.insert(0, "-");
  return out;
}

// Whether the canonical decimal `text` lies within [min, max]; one too large for a double does
// not.
bool within(std::string_view text, double min, double max) {
  double n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && end == text.data() + text.size() && n >= min && n <= max;
}

// Metres: a decimal with an optional "m", within [min, max].
base::Result<std::string> metres(std::string_view text, double min, double max,
                                 std::string_view what) {
  const std::string_view digits = text.ends_with('m') ? text.substr(0, text.size() - 1) : text;
  // A sign is accepted only if the range reaches below zero, so "-5m" can be an altitude but not a
  // distance.
  std::optional<std::string> canonical = decimal(digits, min < 0);
  if (!canonical || !within(*canonical, min, max)) {
    return base::Fail(notA(text, what));
  }
  return *canonical;
}

// "d [m [s]] H": degrees up to `max_degrees`, whole minutes and decimal seconds below 60, and a
// hemisphere letter of `hemispheres` in either case.
base::Result<std::string> angle(std::string_view text, int max_degrees,
                                std::string_view hemispheres) {
  const std::string what = base::Sprintf("degrees, minutes and seconds followed by %c or %c",
                                         hemispheres[0], hemispheres[1]);
  std::vector<std::string_view> parts;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && Is(text[i], kBlank)) ++i;
    const size_t start = i;
    while (i < text.size() && !Is(text[i], kBlank)) ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  // Two to four parts means one to three numbers and the hemisphere, which keeps the index into
  // `limits` below within its three entries.
  if (parts.size() < 2 || parts.size() > 4 || parts.back().size() != 1) {
    return base::Fail(notA(text, what));
  }
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char may hold.
  const char hemisphere =
      static_cast<char>(std::toupper(static_cast<unsigned char>(parts.back()[0])));
  if (hemispheres.find(hemisphere) == std::string_view::npos) return base::Fail(notA(text, what));
  std::string out;
  // One upper limit for each position: degrees, minutes, seconds. Seconds of 59.9995 are therefore
  // refused.
  const double limits[] = {static_cast<double>(max_degrees), 59, 59.999};
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // Only the seconds may have a fraction.
    std::optional<std::string> n = decimal(parts[i], false);
    // The fraction test looks at the canonical number, so minutes written "30.0" have become "30"
    // and pass, while "30.5" fails. Parts left out are not filled in: "42 21 54.0 n" gives "42 21
    // 54 N", and "42 n" gives "42 N".
    if (!n || (i < 2 && n->find('.') != std::string::npos) || !within(*n, 0, limits[i])) {
      return base::Fail(notA(text, what));
    }
    out += *n + " ";
  }
  out += hemisphere;
  return out;
}

}  // namespace

base::Result<std::string> CanonicalField(FieldSyntax syntax, std::string_view text) {
  switch (syntax) {
    case FieldSyntax::kUint8:
      return number(text, 255);
    case FieldSyntax::kUint16:
      return number(text, 65535);
    case FieldSyntax::kUint32:
      return number(text, 4294967295U);
    case FieldSyntax::kAlgorithm:
      return numberOrMnemonic(text, 255);
    case FieldSyntax::kCertType:
      return numberOrMnemonic(text, 65535);
    case FieldSyntax::kIPv4:
      if (!platform::IsIPv4Address(text)) return base::Fail(notA(text, "an IPv4 address"));
      return std::string(text);
    case FieldSyntax::kIPv6:
      if (!platform::IsIPv6Address(text)) return base::Fail(notA(text, "an IPv6 address"));
      return std::string(text);
    case FieldSyntax::kHostName:
      return hostName(text);
    case FieldSyntax::kTag:
      if (!allOf(text, kDigit | kLetter)) {
        return base::Fail(notA(text, "a tag of letters and digits"));
      }
      return std::string(text);
    case FieldSyntax::kCharString:
      // An empty character-string is valid here, unlike the empty text of a word, tag or number.
      if (!base::IsValidUTF8(text)) return base::Fail(notA(text, "valid UTF-8"));
      return std::string(text);
    case FieldSyntax::kHex:
      return hex(text);
    case FieldSyntax::kNSAP:
      return nsap(text);
    case FieldSyntax::kBase64:
      return base64(text);
    case FieldSyntax::kTypeList:
      return typeList(text);
    case FieldSyntax::kToken:
    case FieldSyntax::kGateway:
      // A gateway is checked here merely as one word, because its exact form depends on another
      // field that this function is not given.
      return token(text);
    case FieldSyntax::kLatitude:
      return angle(text, 90, "NS");
    case FieldSyntax::kLongitude:
      return angle(text, 180, "EW");
    case FieldSyntax::kAltitude:
      return metres(text, -100000, 42849672.95,
                    "an altitude in metres from -100000 to 42849672.95");
    case FieldSyntax::kDistance:
      return metres(text, 0, 90000000, "a distance in metres from 0 to 90000000");
  }
  // A syntax without a case above keeps its text unchanged.
  return std::string(text);
}

// Beyond equal text, only host names have a second chance: "sip.example.com" matches
// "sip.example.com.", but a difference in letter case still counts.
bool SameField(FieldSyntax syntax, std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (syntax != FieldSyntax::kHostName) return false;
  auto undotted = [](std::string_view v) {
    return v.ends_with('.') ? v.substr(0, v.size() - 1) : v;
  };
  return undotted(a) == undotted(b);
}

// Expects a number that CanonicalField has already accepted; every unsigned 32-bit value fits the
// result. The parse error is dropped, so text that does not start with a number, such as a
// mnemonic, gives 0.
int64_t FieldNumber(std::string_view canonical) {
  int64_t n = 0;
  (void)std::from_chars(canonical.data(), canonical.data() + canonical.size(), n);
  return n;
}

}  // namespace dynapi::internal
