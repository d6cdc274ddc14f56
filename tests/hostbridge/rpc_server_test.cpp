#include "hostbridge/rpc_server.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "hostbridge/tls_client.h"
#include "testing/matchers.h"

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
  EXPECT_FALSE(TLSClientSession((*listener)->Port(), *stranger, server_cert->cert_pem, true, 0));
  EXPECT_FALSE(server.DoneCh->raised());
  EXPECT_TRUE(TLSClientSession((*listener)->Port(), *host, server_cert->cert_pem, false, 0));
  server.DoneCh->Wait();
  serving.join();
}

}  // namespace
}  // namespace hostbridge
