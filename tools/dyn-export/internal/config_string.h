// The configuration language's quoted strings, as a host reads them back.
#pragma once

#include <string>
#include <string_view>

namespace dyn_export::internal {

// `text` as a quoted string of the configuration language that reads back as exactly `text`:
// the escapes \\, \", \n, \r and \t, other control characters as \uNNNN, and "${" and "%{"
// doubled to "$${" and "%%{" so that the host takes them as text, not as a template.
// Everything else, UTF-8 beyond ASCII included, stands as it is.
std::string ConfigString(std::string_view text);

}  // namespace dyn_export::internal
