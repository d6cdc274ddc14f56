// Where the system keeps its bundle of trusted root certificates.
//
// The shipped executable carries libcurl and OpenSSL with Debian's locations built in, and other
// distributions keep the bundle elsewhere, so the client looks for it itself: the file named by
// SSL_CERT_FILE when that is set (the usual way to point TLS clients at other roots), otherwise
// the first regular file among the well-known locations (platform::kSystemRootsFiles; none on
// Windows).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dynapi::internal {

// The bundle to trust as the system's roots, or empty when there is none: the system's
// certificate store then applies where it has one (platform::kRootsInCertificateStore),
// libcurl's built-in location elsewhere. `candidates` replaces the well-known list in tests.
std::string SystemRootsFile(
    const platform::Environment& env,
    std::span<const std::string_view> candidates = platform::kSystemRootsFiles);

}  // namespace dynapi::internal
