#include "dynapi/internal/zone_text.h"

#include "base/format.h"
#include "dynapi/internal/char_class.h"

namespace dynapi::internal {
namespace {

bool isDigit(char c) { return Is(c, kDigit); }

// The end of the run from `i` that holds no byte of `stops`, skipping over escapes; `text.size()`
// when the text ends first.
size_t runEnd(std::string_view text, size_t i, uint8_t stops) {
  while (i < text.size()) {
    const char c = text[i];
    if (!Is(c, stops | kSpecial)) {
      ++i;
    } else if (c == '\\') {
      i += 2;
    } else if (Is(c, stops)) {
      return i;
    } else {
      ++i;  // a quote inside a plain run
    }
  }
  return text.size();
}

// The closing quote of a quoted string whose text starts at `i`, skipping over escapes;
// `text.size()` or beyond when there is none.
size_t quoteEnd(std::string_view text, size_t i) {
  while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
  return i;
}

}  // namespace

void SkipBlanks(std::string_view text, size_t* pos) {
  while (*pos < text.size() && Is(text[*pos], kBlank)) ++*pos;
}

base::Result<std::optional<ZoneToken>> NextZoneToken(std::string_view text, size_t* pos) {
  SkipBlanks(text, pos);
  size_t i = *pos;
  if (i == text.size()) return std::nullopt;
  if (text[i] == '"') {
    const size_t start = ++i;
    i = quoteEnd(text, i);
    if (i >= text.size()) return base::Fail("unterminated quoted string");
    *pos = i + 1;
    return ZoneToken{text.substr(start, i - start), true};
  }
  const size_t start = i;
  *pos = runEnd(text, i, kBlank);
  return ZoneToken{text.substr(start, *pos - start), false};
}

base::Result<std::string> UnescapeZoneText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    if (++i == raw.size()) return base::Fail("a backslash ends the text");
    if (i + 2 < raw.size() && isDigit(raw[i]) && isDigit(raw[i + 1]) && isDigit(raw[i + 2])) {
      const int byte = (raw[i] - '0') * 100 + (raw[i + 1] - '0') * 10 + (raw[i + 2] - '0');
      if (byte > 255) return base::Failf("the escape \\%s is not a byte", raw.substr(i, 3));
      out += static_cast<char>(byte);
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

std::string QuoteZoneText(std::string_view bytes) {
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      base::AppendSprintf(out, "\\%03d", static_cast<int>(byte));
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace dynapi::internal
