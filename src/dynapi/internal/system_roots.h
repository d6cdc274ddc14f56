// Where the system keeps its bundle of trusted root certificates.
//
// The shipped executable carries libcurl and OpenSSL with Debian's locations built in, and other
// distributions keep the bundle elsewhere, so the client looks for it itself: the file named by
// SSL_CERT_FILE when that is set (the usual way to point TLS clients at other roots), otherwise
// the first regular file among the well-known locations.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dynapi::internal {

inline constexpr std::array<std::string_view, 6> kSystemRootsFiles = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7
    "/etc/ssl/cert.pem",                                  // Alpine, Void
};

// The bundle to trust as the system's roots, or empty when there is none (libcurl's built-in
// location then applies). `candidates` replaces the well-known list in tests.
std::string SystemRootsFile(const platform::Environment& env,
                            std::span<const std::string_view> candidates = kSystemRootsFiles);

}  // namespace dynapi::internal
