// Whether text holds control characters: names shown to users must not hold characters that
// move the cursor or ring a bell. (Whether text is UTF-8 at all: IsValidUTF8, outside_text.h.)
#pragma once

#include <string_view>

namespace base {

// Whether valid UTF-8 `text` holds a control character: U+0000 to U+001F, U+007F or U+0080 to
// U+009F. Reading stops at the first byte that is not well-formed UTF-8.
bool HasControlCharacter(std::string_view text);

}  // namespace base
