// Unicode normalisation form C for every text that becomes a string value, a map key or an
// attribute name. ASCII text (the common case) is returned without any work.
#pragma once

#include <string>
#include <string_view>

namespace values::internal {

// The text in normalisation form C. Text that is not valid UTF-8 is returned unchanged: it cannot
// be normalised, and dropping or replacing bytes would lose data.
std::string NormalizeNFC(std::string_view text);

// True when `text` holds only ASCII bytes (and so is already in form C).
bool IsASCII(std::string_view text);

}  // namespace values::internal
