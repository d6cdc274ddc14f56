#include "hostbridge/rpc_server.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include "testing/matchers.h"

namespace hostbridge {
namespace {

using testing_vn::IsOk;

// Connects to `port` over TLS as `client`, writes a byte and closes. With `await_verdict` it
// first reads until the server answers or hangs up: under TLS 1.3 a refused client certificate
// shows only then. Returns false when the session failed.
bool tlsClientSession(int port, const GeneratedCert& client, const std::string& server_cert,
                      bool await_verdict) {
  auto fd = platform::ConnectTcp("127.0.0.1", port);
  if (!fd) return false;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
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

TEST(RPCServerTest, RaisesDoneWhenTheHostCloses) {
  auto listener = platform::ListenTcp("127.0.0.1", 0);
  ASSERT_THAT(listener, IsOk());
  RPCServer server;
  server.DoneCh = std::make_shared<DoneSignal>();
  ASSERT_THAT(server.Init(), IsOk());
  EXPECT_EQ(server.Config(), "");
  std::thread serving([&] { server.Serve(**listener); });

  auto conn = platform::ConnectTcp("127.0.0.1", (*listener)->Port());
  ASSERT_THAT(conn, IsOk());
  ASSERT_EQ(::write(*conn, "legacy", 6), 6);
  EXPECT_FALSE(server.DoneCh->raised());
  platform::CloseHandle(*conn);
  server.DoneCh->Wait();
  serving.join();
}

TEST(RPCServerTest, UnderTLSOnlyTheHostEndsIt) {
  auto server_cert = generateCert();
  auto host = generateCert();
  auto stranger = generateCert();
  ASSERT_THAT(server_cert, IsOk());
  ASSERT_THAT(host, IsOk());
  ASSERT_THAT(stranger, IsOk());
  auto tls = LoadTLSConfig(server_cert->cert_pem, server_cert->key_pem, host->cert_pem);
  ASSERT_THAT(tls, IsOk());

  // The refused client writes to a connection the server has dropped.
  platform::IgnoreBrokenPipes();
  auto listener = platform::ListenTcp("127.0.0.1", 0);
  ASSERT_THAT(listener, IsOk());
  RPCServer server;
  server.TLS = *tls;
  server.DoneCh = std::make_shared<DoneSignal>();
  std::thread serving([&] { server.Serve(**listener); });

  // The server refuses the stranger and hangs up, and keeps waiting for the host.
  EXPECT_FALSE(tlsClientSession((*listener)->Port(), *stranger, server_cert->cert_pem, true));
  EXPECT_FALSE(server.DoneCh->raised());
  EXPECT_TRUE(tlsClientSession((*listener)->Port(), *host, server_cert->cert_pem, false));
  server.DoneCh->Wait();
  serving.join();
}

}  // namespace
}  // namespace hostbridge
