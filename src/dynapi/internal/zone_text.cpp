#include "dynapi/internal/zone_text.h"

#include <algorithm>

#include "base/format.h"

namespace dynapi::internal {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

base::Result<std::vector<ZoneToken>> SplitZoneText(std::string_view text) {
  std::vector<ZoneToken> tokens;
  size_t i = 0;
  while (true) {
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i == text.size()) return tokens;
    if (text[i] == '"') {
      const size_t start = ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (i >= text.size()) return base::Fail("unterminated quoted string");
      tokens.push_back({text.substr(start, i - start), true});
      ++i;
    } else {
      const size_t start = i;
      while (i < text.size() && !isBlank(text[i])) i += text[i] == '\\' ? 2 : 1;
      i = std::min(i, text.size());
      tokens.push_back({text.substr(start, i - start), false});
    }
  }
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
