// A raw TLS client for tests of the servers' TLS set-up.
#pragma once

#include <chrono>
#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "hostbridge/internal/tls.h"
#include "platform/platform.h"
#include "testing/sockets.h"

namespace hostbridge {

// Connects to `port` over TLS as `client`, writes a byte and closes. With `await_verdict` it
// first reads until the server answers or hangs up: under TLS 1.3 a refused client certificate
// shows only then. Every read and write gives up after 10 seconds. `max_version` caps the protocol
// version offered (0: no cap). Returns false when the session failed.
inline bool TLSClientSession(int port, const internal::GeneratedCert& client,
                             const std::string& server_cert, bool await_verdict, int max_version) {
  auto fd = platform::ConnectTcp("127.0.0.1", port);
  if (!fd) return false;
  // A server that never answers fails the session instead of hanging the test.
  testing_vn::SetSocketTimeouts(*fd, std::chrono::seconds(10));
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // gRPC servers speak HTTP/2 only and say so in the handshake.
  SSL_CTX_set_alpn_protos(ctx, reinterpret_cast<const unsigned char*>("\x02h2"), 3);
  if (max_version != 0) {
    // Old versions are off at OpenSSL's default security level; allow them so that only the
    // server can refuse.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, 0);
    SSL_CTX_set_max_proto_version(ctx, max_version);
  }
  BIO* cb = BIO_new_mem_buf(client.cert_pem.data(), static_cast<int>(client.cert_pem.size()));
  BIO* kb = BIO_new_mem_buf(client.key_pem.data(), static_cast<int>(client.key_pem.size()));
  BIO* sb = BIO_new_mem_buf(server_cert.data(), static_cast<int>(server_cert.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  X509* trusted = PEM_read_bio_X509(sb, nullptr, nullptr, nullptr);
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), trusted);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, *fd);
  bool ok = SSL_connect(ssl) == 1 && SSL_write(ssl, "x", 1) == 1;
  if (ok && await_verdict) {
    char c;
    ok = SSL_peek(ssl, &c, 1) > 0;
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  X509_free(cert);
  X509_free(trusted);
  EVP_PKEY_free(key);
  BIO_free(cb);
  BIO_free(kb);
  BIO_free(sb);
  ERR_clear_error();
  platform::CloseHandle(*fd);
  return ok;
}

}  // namespace hostbridge
