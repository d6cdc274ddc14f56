#include "hostbridge/internal/rpc_server.h"

#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostbridge/tls_client.h"
#include "testing/matchers.h"
#include "testing/sockets.h"

using hostbridge::internal::DoneSignal;
using hostbridge::internal::generateCert;
using hostbridge::internal::GeneratedCert;
using hostbridge::internal::LoadTLSConfig;
using hostbridge::internal::RPCServer;

namespace hostbridge {
namespace {

using testing_vn::IsOk;

TEST(RPCServerTest, RaisesDoneWhenTheHostCloses) {
  auto listener = platform::ListenTcp("127.0.0.1", 0);
  ASSERT_THAT(listener, IsOk());
  RPCServer server;
  server.DoneCh = std::make_shared<DoneSignal>();
  ASSERT_THAT(server.Init(), IsOk());
  std::thread serving([&] { server.Serve(**listener); });

  auto conn = platform::ConnectTcp("127.0.0.1", (*listener)->Port());
  ASSERT_THAT(conn, IsOk());
  ASSERT_THAT(platform::HandleWriter(*conn)->Write("legacy"), IsOk());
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
  EXPECT_FALSE(TLSClientSession((*listener)->Port(), *stranger, server_cert->cert_pem, true, 0));
  EXPECT_FALSE(server.DoneCh->raised());
  EXPECT_TRUE(TLSClientSession((*listener)->Port(), *host, server_cert->cert_pem, false, 0));
  server.DoneCh->Wait();
  serving.join();
}

class RPCServerTLSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server's farewell may meet a connection the client has closed.
    platform::IgnoreBrokenPipes();
    auto server_cert = generateCert();
    auto host = generateCert();
    ASSERT_THAT(server_cert, IsOk());
    ASSERT_THAT(host, IsOk());
    server_cert_ = *server_cert;
    host_ = *host;
    auto tls = LoadTLSConfig(server_cert_.cert_pem, server_cert_.key_pem, host_.cert_pem);
    ASSERT_THAT(tls, IsOk());
    auto listener = platform::ListenTcp("127.0.0.1", 0);
    ASSERT_THAT(listener, IsOk());
    listener_ = std::move(*listener);
    server_.TLS = *tls;
    server_.DoneCh = std::make_shared<DoneSignal>();
  }
  void Serve() {
    serving_ = std::thread([this] { server_.Serve(*listener_); });
  }
  bool HostSession() {
    return TLSClientSession(listener_->Port(), host_, server_cert_.cert_pem, false, 0);
  }
  void TearDown() override {
    // A server still looking for its host gives up once its listener closes.
    listener_->Close();
    if (serving_.joinable()) serving_.join();
  }

  GeneratedCert server_cert_;
  GeneratedCert host_;
  std::unique_ptr<platform::TcpListener> listener_;
  RPCServer server_;
  std::thread serving_;
};

TEST_F(RPCServerTLSTest, SilentPeersDoNotKeepTheHostWaiting) {
  Serve();
  // Peers that connect first and never speak TLS: the host's handshake still completes.
  std::vector<int> silent;
  for (int i = 0; i < 3; ++i) {
    auto conn = platform::ConnectTcp("127.0.0.1", listener_->Port());
    ASSERT_THAT(conn, IsOk());
    silent.push_back(*conn);
  }
  const bool served = HostSession();
  for (int fd : silent) platform::CloseHandle(fd);
  ASSERT_TRUE(served);
  server_.DoneCh->Wait();
}

TEST_F(RPCServerTLSTest, ASilentPeerIsDroppedWhenItsHandshakeTimeRunsOut) {
  server_.HandshakeTimeout = std::chrono::milliseconds(50);
  Serve();
  auto silent = platform::ConnectTcp("127.0.0.1", listener_->Port());
  ASSERT_THAT(silent, IsOk());
  testing_vn::SetSocketTimeouts(*silent, std::chrono::seconds(10));
  // The server hangs up: end of stream, not the test's own time limit.
  EXPECT_EQ(testing_vn::ReceiveByte(*silent), 0);
  platform::CloseHandle(*silent);
  // The server goes on looking for its host. No host session follows here: its own handshake
  // would be held to the same 50 ms, which a loaded machine need not meet (the test above shows
  // the host served beside silent peers).
  EXPECT_FALSE(server_.DoneCh->raised());
}

}  // namespace
}  // namespace hostbridge
