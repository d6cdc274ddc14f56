// The text of a record's data as a zone file writes it: fields separated by blanks, where a
// character-string may be written in double quotes and holds escapes ("\"" for a quote, "\\" for
// a backslash, "\DDD" for the byte of that decimal value).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dynapi::internal {

// One field of the text as written: `raw` without the quotes (escapes still in it), `quoted`
// when it was written in double quotes.
struct ZoneToken {
  std::string_view raw;
  bool quoted = false;

  friend bool operator==(const ZoneToken&, const ZoneToken&) = default;
};

// The next field of `text` from `*pos` on, and `*pos` moved past it; nullopt when only blanks are
// left. Fields are separated by runs of blanks (spaces, tabs, line breaks); one that starts with a
// double quote runs to the next unescaped quote and may hold blanks. The token refers to `text`.
// Fails with "unterminated quoted string" for a quote that is not closed.
base::Result<std::optional<ZoneToken>> NextZoneToken(std::string_view text, size_t* pos);

// `*pos` moved past the blanks there.
void SkipBlanks(std::string_view text, size_t* pos);

// The bytes a character-string stands for: its escapes resolved. Fails for a backslash at the
// end and for "\DDD" above 255.
base::Result<std::string> UnescapeZoneText(std::string_view raw);

// `bytes` as a quoted character-string: a double quote and a backslash are escaped with a
// backslash, control bytes written as "\DDD"; every other byte (UTF-8 included) stands for
// itself. UnescapeZoneText of the text between the quotes gives `bytes` back.
std::string QuoteZoneText(std::string_view bytes);

}  // namespace dynapi::internal
