// Automatic mutual TLS between host and plug-in: a fresh self-signed server certificate per
// start, and the TLS configuration that trusts exactly the host's client certificates.
//
// All functions are thread-safe; failures come back as errors with OpenSSL's reason text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>

#include "base/error.h"

namespace hostbridge::internal {

struct GeneratedCert {
  std::string cert_pem;  // one "CERTIFICATE" block
  std::string key_pem;   // one "EC PRIVATE KEY" block (SEC 1)
};

// The organisation entry of the generated certificate's subject.
inline constexpr std::string_view kCertOrganization = "Vantor Plugin";

// A P-521 ECDSA key and a self-signed certificate for "localhost", valid from 30 seconds ago
// for 30 years, usable as authority, server and client.
base::Result<GeneratedCert> generateCert();

// The server side of a TLS setup: one key pair, and the client authorities it accepts. Client
// certificates are always required and verified; TLS 1.2 is the minimum version.
struct TLSConfig {
  std::string cert_pem;
  std::string key_pem;
  // Concatenated PEM certificates; never empty (see ParseClientCertificates).
  std::string client_ca_pem;
  // DER bytes of the leaf certificate, announced on the handshake line.
  std::string cert_der;
};

// Every PEM certificate in `pem`, re-encoded one after another. When none parses, the error
// says why in counts and library reasons, never quoting `pem`: it may be a private key.
base::Result<std::string> ParseClientCertificates(std::string_view pem);

// Checks that `cert_pem` and `key_pem` form a key pair and builds the configuration. An empty
// `client_ca_pem` would let the TLS layer fall back to default authorities, so the server's own
// certificate stands in for it: no client holds its key, so every client is refused, which is
// what an empty pool of trusted authorities means.
base::Result<TLSConfig> LoadTLSConfig(std::string cert_pem, std::string key_pem,
                                      std::string client_ca_pem);

// Unpadded standard Base64.
std::string Base64RawStd(std::string_view bytes);

std::shared_ptr<grpc::ServerCredentials> ServerCredentialsFor(const TLSConfig& tls);
// For connecting out with the same identity (the broker's Dial); trusts the client authorities.
std::shared_ptr<grpc::ChannelCredentials> ChannelCredentialsFor(const TLSConfig& tls);

}  // namespace hostbridge::internal
