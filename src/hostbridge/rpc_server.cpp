#include "hostbridge/rpc_server.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace hostbridge {
namespace {

// The server context of automatic mutual TLS: client certificate required and verified against
// the host's authorities, TLS 1.2 at least.
SSL_CTX* tlsContext(const TLSConfig& tls) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  BIO* cert_bio = BIO_new_mem_buf(tls.cert_pem.data(), static_cast<int>(tls.cert_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(tls.key_pem.data(), static_cast<int>(tls.key_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  bool ok = cert != nullptr && key != nullptr && SSL_CTX_use_certificate(ctx, cert) == 1 &&
            SSL_CTX_use_PrivateKey(ctx, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cert_bio);
  BIO_free(key_bio);

  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  BIO* ca_bio =
      BIO_new_mem_buf(tls.client_ca_pem.data(), static_cast<int>(tls.client_ca_pem.size()));
  while (X509* ca = PEM_read_bio_X509(ca_bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, ca);
    X509_free(ca);
  }
  BIO_free(ca_bio);
  ERR_clear_error();
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  if (!ok) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// False when the peer failed the handshake (no trusted client certificate).
bool drainTLS(int fd, const TLSConfig& tls) {
  SSL_CTX* ctx = tlsContext(tls);
  if (ctx == nullptr) return true;
  SSL* ssl = SSL_new(ctx);
  bool accepted = false;
  if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
    accepted = true;
    char buf[4096];
    while (SSL_read(ssl, buf, sizeof buf) > 0) {
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return accepted;
}

}  // namespace

void RPCServer::Serve(platform::TcpListener& listener) {
  // One connection is the host's; a peer that fails the TLS handshake is not it, so keep
  // waiting for the host.
  for (;;) {
    auto conn = listener.Accept();
    if (!conn) break;
    if (!TLS) {
      platform::DiscardUntilClosed(*conn);
      platform::CloseHandle(*conn);
      break;
    }
    const bool host = drainTLS(*conn, *TLS);
    platform::CloseHandle(*conn);
    if (host) break;
  }
  if (DoneCh) DoneCh->Raise();
}

}  // namespace hostbridge
