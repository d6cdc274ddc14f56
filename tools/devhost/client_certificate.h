// The key pair a host presents to a plug-in under automatic mutual TLS, and the conversions the
// TLS set-up needs.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace devhost {

// A certificate and its private key, both in PEM form.
struct CertificateKeyPair {
  std::string certificate_pem;
  std::string private_key_pem;
};

// Generates a fresh self-signed certificate for "localhost" on an ECDSA P-521 key from the
// system's random source. It is its own authority (the plug-in trusts exactly this
// certificate), valid from 30 seconds ago for 30 years, for client and server authentication.
// Fails only when the crypto library does. Thread-safe.
base::Result<CertificateKeyPair> GenerateClientCertificate();

// The PEM form of a DER certificate; fails when `der` is not one certificate.
base::Result<std::string> CertificateDerToPem(std::string_view der);

}  // namespace devhost
