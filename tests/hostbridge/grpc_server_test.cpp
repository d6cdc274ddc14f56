/*
 * Runs a real GRPCServer on a loopback port and talks to it as a host would, over health checks,
 * the provider service, the controller's Shutdown and the broker stream. GRPCServerTest starts the
 * server on its own thread and stops it in TearDown; BrokerTest adds an open broker stream on top.
 * Two fakes take timing out of chance: manualTimer holds the broker's expiry work until a test
 * fires it, and blockingProvider keeps a call inside its handler until it is released. The
 * remaining tests cover plugins that fail in Init, mutual TLS, and a broker stream that is closed
 * with callers waiting.
 */
#include "hostbridge/internal/grpc_server.h"

#include <future>

#include <gmock/gmock.h>
#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>

#include "base/mutex.h"
#include "grpc_broker.grpc.pb.h"
#include "grpc_controller.grpc.pb.h"
#include "hostbridge/tls_client.h"
#include "testing/fakes.h"
#include "testing/matchers.h"
#include "vnplugin5.grpc.pb.h"

using hostbridge::internal::DoneSignal;
using hostbridge::internal::generateCert;
using hostbridge::internal::GeneratedCert;
using hostbridge::internal::GRPCServer;
using hostbridge::internal::LoadTLSConfig;
using hostbridge::internal::Logger;
using hostbridge::internal::LoggerOptions;
using hostbridge::internal::ParseClientCertificates;
using hostbridge::internal::TLSConfig;

namespace hostbridge {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOk;
using testing_vn::IsOkAndHolds;

// Runs the broker's delayed work only when the test says so.
class manualTimer final : public Timer {
 public:
  // Only records the request; no time passes. The broker calls this from server threads while the
  // test reads the results, hence the lock.
  void AfterFunc(std::chrono::milliseconds delay, std::function<void()> fn) override {
    base::MutexLock lock(mu_);
    delays_.push_back(delay);
    work_.push_back(std::move(fn));
  }
  void FireAll() {
    // The work is swapped out under the lock and run after it is dropped, so a callback may call
    // AfterFunc again without deadlocking. Anything it schedules waits for the next FireAll.
    std::vector<std::function<void()>> work;
    {
      base::MutexLock lock(mu_);
      work.swap(work_);
    }
    for (auto& fn : work) fn();
  }
  // Returns a copy of the delays requested since construction. FireAll does not clear them, so
  // work that has already run still counts.
  std::vector<std::chrono::milliseconds> delays() {
    base::MutexLock lock(mu_);
    return delays_;
  }

 private:
  base::Mutex mu_;
  std::vector<std::chrono::milliseconds> delays_ GUARDED_BY(mu_);
  std::vector<std::function<void()>> work_ GUARDED_BY(mu_);
};

// A provider whose ApplyResourceChange blocks until released and ignores cancellation, like a
// provider stuck in a slow API call.
class blockingProvider final : public vnplugin5::Provider::Service {
 public:
  grpc::Status GetSchema(grpc::ServerContext*, const vnplugin5::GetProviderSchema::Request*,
                         vnplugin5::GetProviderSchema::Response* resp) override {
    // The summary is a marker by which a test can tell that the reply came from this service.
    resp->add_diagnostics()->set_summary("schema served");
    return grpc::Status::OK;
  }
  grpc::Status ApplyResourceChange(grpc::ServerContext*,
                                   const vnplugin5::ApplyResourceChange::Request*,
                                   vnplugin5::ApplyResourceChange::Response*) override {
    base::MutexLock lock(mu_);
    // Both flags are one-way latches. After Release, later calls pass straight through, and
    // WaitEntered returns at once if a call has already arrived.
    entered_ = true;
    cv_.SignalAll();
    while (!released_) cv_.Wait(mu_);
    return grpc::Status::OK;
  }
  void WaitEntered() {
    base::MutexLock lock(mu_);
    while (!entered_) cv_.Wait(mu_);
  }
  void Release() {
    base::MutexLock lock(mu_);
    released_ = true;
    cv_.SignalAll();
  }

 private:
  base::Mutex mu_;
  base::CondVar cv_;
  bool entered_ GUARDED_BY(mu_) = false;
  bool released_ GUARDED_BY(mu_) = false;
};

// Wraps a ready-made gRPC service as a plugin, sharing its ownership with the server it registers
// on.
class providerPlugin final : public GRPCPlugin {
 public:
  explicit providerPlugin(std::shared_ptr<grpc::Service> service) : service_(std::move(service)) {}
  base::Status RegisterServices(GRPCBroker&, RuntimeServer& server) override {
    server.RegisterService(service_);
    return base::Ok();
  }

 private:
  std::shared_ptr<grpc::Service> service_;
};

// Implements only the older mux-based interface and is not a GRPCPlugin, which Init must report as
// an error.
class legacyPlugin final : public Plugin {
 public:
  base::Result<std::shared_ptr<void>> Server(MuxBroker*) override { return nullptr; }
};

class failingPlugin final : public GRPCPlugin {
 public:
  base::Status RegisterServices(GRPCBroker&, RuntimeServer&) override { return base::Fail("boom"); }
};

// (gRPC status code, health status) of a standard health check for `service`.
std::pair<grpc::StatusCode, int> healthCheck(const std::shared_ptr<grpc::Channel>& channel,
                                             const std::string& service) {
  // The generic stub sends raw bytes, so the test needs no generated health classes; the few
  // protobuf bytes are built and read by hand.
  grpc::GenericStub stub(channel);
  // HealthCheckRequest{service = 1}; the answer is HealthCheckResponse{status = 1}.
  std::string request;
  if (!service.empty()) {
    // 0x0a is the tag of field 1 with a length-delimited value, followed by the length and the
    // text: "plugin" becomes 0x0a, 0x06, "plugin". The length is a single byte, so names must stay
    // under 128 bytes.
    request = std::string("\x0a", 1) + static_cast<char>(service.size()) + service;
  }
  grpc::Slice slice(request);
  grpc::ByteBuffer req(&slice, 1);
  grpc::ByteBuffer resp;
  grpc::ClientContext ctx;
  // Bounds the wait on the future below: a server that never answers makes the call fail instead
  // of hanging the test.
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  std::promise<grpc::Status> done;
  stub.UnaryCall(&ctx, "/grpc.health.v1.Health/Check", grpc::StubOptions(), &req, &resp,
                 [&done](grpc::Status s) { done.set_value(std::move(s)); });
  const grpc::Status status = done.get_future().get();
  // The -1 matches no health status, so a failed call cannot be mistaken for an answer.
  if (!status.ok()) return {status.error_code(), -1};
  std::vector<grpc::Slice> slices;
  (void)resp.Dump(&slices);
  std::string bytes;
  for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  // An absent field is status 0 (UNKNOWN); otherwise "\x08" followed by the status.
  return {grpc::StatusCode::OK, bytes.size() == 2 ? bytes[1] : 0};
}

// The value of SERVING in the standard health protocol.
constexpr int kServing = 1;

class GRPCServerTest : public ::testing::Test {
 protected:
  // Starts the server; `tls` switches on mutual TLS.
  void Start(std::optional<TLSConfig> tls = std::nullopt) {
    // Plugins, TLS and the other fields must be set before Init, which registers the services.
    // After that the listener is bound, Start attaches the server to it, and Serve blocks on a
    // thread of its own.
    server_.Plugins = {{"provider", std::make_shared<providerPlugin>(provider_)}};
    server_.NewServer = [](ServerOptions o) { return std::make_unique<RuntimeServer>(o); };
    server_.TLS = std::move(tls);
    server_.DoneCh = done_;
    LoggerOptions options;
    options.Output = log_;
    server_.Log = std::make_shared<Logger>(options);
    server_.Env = &env_;
    server_.BrokerTimer = timer_;
    ASSERT_THAT(server_.Init(), IsOk());
    // Port 0 lets the system pick a free port, so tests can run side by side; clients read the
    // real one from listener_->Address().
    auto listener = platform::ListenTcp("127.0.0.1", 0);
    ASSERT_THAT(listener, IsOk());
    listener_ = std::move(*listener);
    ASSERT_THAT(server_.Start(*listener_), IsOk());
    serve_ = std::thread([this] { server_.Serve(*listener_); });
  }

  void TearDown() override {
    // Comes first so that a handler still blocked in ApplyResourceChange can return while the
    // server is being stopped.
    provider_->Release();
    // False if Start never got as far as the thread, or if the test has already joined it after a
    // shutdown. A thread left joinable would terminate the process when the fixture is destroyed.
    if (serve_.joinable()) {
      server_.Stop();
      serve_.join();
    }
  }

  // A channel with a connection of its own: gRPC would otherwise share one with earlier
  // channels to the same address.
  std::shared_ptr<grpc::Channel> Channel() {
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return grpc::CreateCustomChannel(listener_->Address(), grpc::InsecureChannelCredentials(),
                                     args);
  }

  grpc::Status Shutdown(const std::shared_ptr<grpc::Channel>& channel) {
    auto stub = plugin::GRPCController::NewStub(channel);
    grpc::ClientContext ctx;
    plugin::Empty req, resp;
    return stub->Shutdown(&ctx, req, &resp);
  }

  // Declared before server_, which keeps a raw pointer to it. Members are destroyed in reverse
  // order, so the environment and the listener outlive the server.
  testing_vn::MapEnvironment env_;
  std::shared_ptr<blockingProvider> provider_ = std::make_shared<blockingProvider>();
  std::shared_ptr<manualTimer> timer_ = std::make_shared<manualTimer>();
  std::shared_ptr<testing_vn::StringWriter> log_ = std::make_shared<testing_vn::StringWriter>();
  std::shared_ptr<DoneSignal> done_ = std::make_shared<DoneSignal>();
  std::unique_ptr<platform::TcpListener> listener_;
  GRPCServer server_;
  std::thread serve_;
};

TEST_F(GRPCServerTest, HealthAndProviderService) {
  Start();
  auto channel = Channel();
  // An empty name asks about the server as a whole, "plugin" about one named service. A name that
  // was never enabled gives NOT_FOUND rather than a status.
  EXPECT_EQ(healthCheck(channel, ""), std::make_pair(grpc::StatusCode::OK, kServing));
  EXPECT_EQ(healthCheck(channel, "plugin"), std::make_pair(grpc::StatusCode::OK, kServing));
  EXPECT_EQ(healthCheck(channel, "other").first, grpc::StatusCode::NOT_FOUND);

  auto stub = vnplugin5::Provider::NewStub(channel);
  grpc::ClientContext ctx;
  vnplugin5::GetProviderSchema::Request req;
  vnplugin5::GetProviderSchema::Response resp;
  ASSERT_TRUE(stub->GetSchema(&ctx, req, &resp).ok());
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).summary(), "schema served");
}

TEST_F(GRPCServerTest, ShutdownEndsServingWhileACallRuns) {
  Start();
  auto channel = Channel();
  std::thread call([&] {
    auto stub = vnplugin5::Provider::NewStub(channel);
    grpc::ClientContext ctx;
    vnplugin5::ApplyResourceChange::Request req;
    vnplugin5::ApplyResourceChange::Response resp;
    (void)stub->ApplyResourceChange(&ctx, req, &resp);
  });
  // Without this wait the shutdown could arrive before the call does, and the test would prove
  // nothing about running calls.
  provider_->WaitEntered();
  // The reply may or may not make it out before the connection closes.
  (void)Shutdown(channel);
  // Serving ends although the provider call is still blocked.
  done_->Wait();
  // Joining here leaves serve_ not joinable, so TearDown skips Stop.
  serve_.join();
  // A fresh channel has to open a new connection, which shows that the port no longer accepts any.
  EXPECT_EQ(healthCheck(Channel(), "").first, grpc::StatusCode::UNAVAILABLE);
  // The handler ignores cancellation, so it returns only once it is released.
  provider_->Release();
  call.join();
  EXPECT_EQ(log_->contents(), "");
}

// Init checks each plugin while registering it and names the failing one by its key in Plugins. No
// listener is needed, since the error comes before anything is served.
TEST(GRPCServerInitTest, PluginsThatCannotRegister) {
  const struct {
    std::shared_ptr<PluginObject> plugin;
    const char* want;
  } kCases[] = {
      {std::make_shared<legacyPlugin>(), R"("provider" is not a GRPC-compatible plugin)"},
      {std::make_shared<failingPlugin>(), R"(error registering "provider": boom)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    testing_vn::MapEnvironment env;
    GRPCServer server;
    server.Plugins = {{"provider", c.plugin}};
    server.NewServer = [](ServerOptions o) { return std::make_unique<RuntimeServer>(o); };
    server.Env = &env;
    server.BrokerTimer = std::make_shared<manualTimer>();
    EXPECT_THAT(server.Init(), ErrorIs(c.want));
  }
}

TEST_F(GRPCServerTest, MutualTLSAcceptsOnlyTheHostsCertificate) {
  // Three separate certificates: the server's own, the one client it is told to accept, and one
  // that is just as well formed but unknown to it.
  auto server_cert = generateCert();
  auto host_cert = generateCert();
  auto stranger_cert = generateCert();
  ASSERT_THAT(server_cert, IsOk());
  ASSERT_THAT(host_cert, IsOk());
  ASSERT_THAT(stranger_cert, IsOk());
  auto tls = LoadTLSConfig(server_cert->cert_pem, server_cert->key_pem,
                           ParseClientCertificates(host_cert->cert_pem).value_or(""));
  ASSERT_THAT(tls, IsOk());
  Start(*tls);

  const auto channelAs = [&](const GeneratedCert& client) {
    grpc::SslCredentialsOptions options;
    // The client trusts exactly the server's certificate, so a failed check further down is due to
    // the server refusing the client.
    options.pem_root_certs = server_cert->cert_pem;
    options.pem_private_key = client.key_pem;
    options.pem_cert_chain = client.cert_pem;
    grpc::ChannelArguments args;
    args.SetSslTargetNameOverride("localhost");
    return grpc::CreateCustomChannel(listener_->Address(), grpc::SslCredentials(options), args);
  };
  EXPECT_EQ(healthCheck(channelAs(*host_cert), "plugin"),
            std::make_pair(grpc::StatusCode::OK, kServing));
  EXPECT_EQ(healthCheck(channelAs(*stranger_cert), "plugin").first, grpc::StatusCode::UNAVAILABLE);
  // This channel speaks plaintext to a TLS port, so it never gets a usable connection.
  EXPECT_EQ(healthCheck(Channel(), "plugin").first, grpc::StatusCode::UNAVAILABLE);

  // Below TLS 1.2 the server refuses even the host. (A TLS 1.2 session with this P-521 client
  // certificate cannot be shown here: gRPC's server answers it with "wrong curve", as TLS 1.2
  // ties client certificate curves to the server's groups; gRPC clients negotiate TLS 1.3.)
  EXPECT_FALSE(TLSClientSession(listener_->Port(), *host_cert, server_cert->cert_pem, false,
                                TLS1_1_VERSION));
}

TEST(gRPCBrokerServerTest, CloseFailsWaitingAndLaterCalls) {
  BrokerStreamServer broker;
  // With no stream, a Send and a Recv wait until the close releases them.
  auto recv = std::async(std::launch::async, [&] { return broker.Recv(); });
  auto send = std::async(std::launch::async, [&] { return broker.Send(plugin::ConnInfo()); });
  // There is no need to make sure both calls are already blocked: one that starts only after the
  // close fails with the same error.
  broker.Close();
  EXPECT_THAT(recv.get(), ErrorIs("broker closed"));
  EXPECT_THAT(send.get(), ErrorIs("broker closed"));
  EXPECT_THAT(broker.Recv(), ErrorIs("broker closed"));
  EXPECT_THAT(broker.Send(plugin::ConnInfo()), ErrorIs("broker closed"));
  // A second close must do no harm.
  broker.Close();
}

// The host's end of the broker stream.
class BrokerTest : public GRPCServerTest {
 protected:
  // Start comes first because Channel reads the address of the listener it creates. Opening the
  // stream makes the test the broker's peer: what it writes arrives as connection info, and what
  // the broker announces can be read back.
  void SetUp() override {
    Start();
    channel_ = Channel();
    stub_ = plugin::GRPCBroker::NewStub(channel_);
    stream_ = stub_->StartStream(&ctx_);
  }

  void HostSends(uint32_t id, const std::string& address) {
    plugin::ConnInfo info;
    info.set_service_id(id);
    info.set_network("tcp");
    info.set_address(address);
    ASSERT_TRUE(stream_->Write(info));
  }

  // Waits until the broker has filed everything the host sent so far: the broker files in
  // order, so once a marker sent last can be claimed, the earlier ones are filed too.
  void SyncWithBroker() {
    HostSends(kMarker, "marker");
    // The generous timeout matters only on failure; normally this returns as soon as the marker is
    // filed. Claiming the marker lets the same identifier serve the next sync.
    EXPECT_THAT(server_.broker()->DialInfo(kMarker, std::chrono::seconds(10)), IsOk());
  }

  // Turns an error into text as well, so a failed comparison prints the broker's message.
  static std::string addressOf(const base::Result<plugin::ConnInfo>& info) {
    return info ? info->address() : "error: " + info.error().message();
  }

  // Must differ from the identifiers the tests use, or a sync would claim an entry under test.
  static constexpr uint32_t kMarker = 999;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<plugin::GRPCBroker::Stub> stub_;
  // Declared before stream_, which uses it until it is destroyed.
  grpc::ClientContext ctx_;
  std::unique_ptr<grpc::ClientReaderWriter<plugin::ConnInfo, plugin::ConnInfo>> stream_;
};

TEST_F(BrokerTest, SecondConnInfoForAnIdentifierIsDropped) {
  HostSends(7, "first");
  HostSends(7, "second");
  SyncWithBroker();
  // A zero timeout finds only what is already filed, which SyncWithBroker has guaranteed. The
  // claim uses the entry up, so the next lookup for 7 times out; had "second" been queued, it
  // would turn up there.
  EXPECT_EQ(addressOf(server_.broker()->DialInfo(7, std::chrono::milliseconds(0))), "first");
  EXPECT_THAT(server_.broker()->DialInfo(7, std::chrono::milliseconds(0)),
              ErrorIs("timeout waiting for connection info"));
}

TEST_F(BrokerTest, UnclaimedConnInfoIsDiscardedAfterFiveSeconds) {
  HostSends(11, "unclaimed");
  HostSends(12, "kept");
  SyncWithBroker();
  const auto delays = timer_->delays();
  // One expiry for each message filed: 11, 12 and the marker.
  ASSERT_EQ(delays.size(), 3u);
  for (const auto d : delays) EXPECT_EQ(d, std::chrono::milliseconds(5000));

  timer_->FireAll();
  EXPECT_THAT(server_.broker()->DialInfo(11, std::chrono::milliseconds(0)),
              ErrorIs("timeout waiting for connection info"));
  // An entry that arrived after the expiry was scheduled stays.
  HostSends(12, "late");
  SyncWithBroker();
  // Also shows that the first entry for 12 expired with 11: had it still been filed, "late" would
  // have been dropped as a second one.
  EXPECT_EQ(addressOf(server_.broker()->DialInfo(12, std::chrono::milliseconds(0))), "late");
}

TEST_F(BrokerTest, AcceptAnnouncesAndClosedStreamFailsSend) {
  // Identifiers count up from 1. Accept takes whatever identifier it is given, so 3 need not come
  // from NextId.
  EXPECT_EQ(server_.broker()->NextId(), 1u);
  EXPECT_EQ(server_.broker()->NextId(), 2u);

  auto listener = server_.broker()->Accept(3);
  ASSERT_THAT(listener, IsOk());
  plugin::ConnInfo announced;
  // Accept announces its listener over the stream, and the host learns the address to dial from
  // this message.
  ASSERT_TRUE(stream_->Read(&announced));
  EXPECT_EQ(announced.service_id(), 3u);
  EXPECT_EQ(announced.network(), "tcp");
  EXPECT_EQ(announced.address(), (*listener)->Address());

  HostSends(5, "bad");
  SyncWithBroker();
  // Succeeds although "bad" is no usable address, because a gRPC channel connects lazily; only a
  // call on it would fail.
  auto dial = server_.broker()->Dial(5);
  EXPECT_THAT(dial, IsOk());

  ASSERT_TRUE(stream_->WritesDone());
  // Finish returns once the server has ended the stream, so the Accept below cannot slip in before
  // the broker sees the close.
  EXPECT_TRUE(stream_->Finish().ok());
  EXPECT_THAT(server_.broker()->Accept(4), ErrorIs("broker closed"));
}

TEST_F(BrokerTest, AcceptAndServeServesUntilTheBrokerCloses) {
  // AcceptAndServe blocks until the broker closes, so it needs a thread of its own.
  std::thread serving([&] {
    server_.broker()->AcceptAndServe(21, [](ServerOptions o) {
      auto server = std::make_unique<RuntimeServer>(std::move(o));
      // gRPC starts no server without at least one service of its own.
      server->RegisterService(std::make_shared<vnplugin5::Provider::Service>());
      server->EnableHealth({"extra"});
      return server;
    });
  });
  plugin::ConnInfo announced;
  ASSERT_TRUE(stream_->Read(&announced));
  EXPECT_EQ(announced.service_id(), 21u);
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  auto extra =
      grpc::CreateCustomChannel(announced.address(), grpc::InsecureChannelCredentials(), args);
  EXPECT_EQ(healthCheck(extra, "extra"), std::make_pair(grpc::StatusCode::OK, kServing));

  // Must come before the join, since closing the broker is what makes AcceptAndServe return.
  ASSERT_THAT(server_.broker()->Close(), IsOk());
  serving.join();
  EXPECT_EQ(healthCheck(extra, "extra").first, grpc::StatusCode::UNAVAILABLE);
}

TEST_F(BrokerTest, DialRejectsUnknownNetworks) {
  // Written by hand because HostSends always sets the network to "tcp". The broker files the entry
  // without checking it; the network is examined only in Dial, whose error quotes the address.
  plugin::ConnInfo info;
  info.set_service_id(8);
  info.set_network("pipe");
  info.set_address(R"(\\.\pipe\x)");
  ASSERT_TRUE(stream_->Write(info));
  SyncWithBroker();
  EXPECT_THAT(server_.broker()->Dial(8), ErrorIs(R"(Unknown address type: \\.\pipe\x)"));
}

}  // namespace
}  // namespace hostbridge
