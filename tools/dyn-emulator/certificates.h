// The emulator's TLS identity: a server key and certificate, and the PEM text of the CA
// certificate that clients should trust to verify it.
#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/error.h"

namespace dyn_emulator {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

struct ServerIdentity {
  PkeyPtr key;
  X509Ptr cert;
  std::string ca_pem;
};

// Makes a fresh CA (ECDSA P-256, valid for a day on either side of now plus 30 days) and a
// server certificate for "127.0.0.1" and "localhost" signed by it. Fails with OpenSSL's reason
// when a step fails.
base::Result<ServerIdentity> MakeServerIdentity();

// Reads a PEM certificate and its private key; `ca_file` (the certificate itself when empty)
// is what clients are told to trust. Fails when a file cannot be read, does not hold the
// expected PEM block, or the key does not belong to the certificate.
base::Result<ServerIdentity> LoadServerIdentity(const std::string& cert_file,
                                                const std::string& key_file,
                                                const std::string& ca_file);

}  // namespace dyn_emulator
