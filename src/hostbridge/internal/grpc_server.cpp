#include "hostbridge/internal/grpc_server.h"

#include "base/format.h"
#include "grpc_controller.grpc.pb.h"

namespace hostbridge::internal {
namespace {

class ControllerServer final : public plugin::GRPCController::CallbackService {
 public:
  explicit ControllerServer(GRPCServer* server) : server_(server) {}

  grpc::ServerUnaryReactor* Shutdown(grpc::CallbackServerContext* context, const plugin::Empty*,
                                     plugin::Empty*) override {
    // The stop cancels every call and waits for them, this one included: it must run elsewhere.
    server_->StopInBackground();
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }

 private:
  GRPCServer* const server_;
};

}  // namespace

GRPCServer::~GRPCServer() {
  // Once the server has stopped no controller call runs, so none can start a stopper while
  // this one is joined.
  if (server_) server_->Stop();
  {
    base::MutexLock lock(stop_mu_);
    if (stopper_.joinable()) stopper_.join();
  }
  // The server goes first: its broker stream handler uses the broker's streamer.
  server_.reset();
  broker_.reset();
}

base::Status GRPCServer::Init() {
  ServerOptions options;
  if (TLS) options.credentials = ServerCredentialsFor(*TLS);
  options.log = Log;
  server_ = NewServer(std::move(options));
  if (!server_) return base::Fail("gRPC server factory returned no server");

  server_->EnableHealth({"plugin"});

  auto broker_server = std::make_shared<BrokerStreamServer>();
  server_->RegisterService(broker_server);
  broker_ = std::make_unique<GRPCBroker>(broker_server, TLS, *Env,
                                         BrokerTimer ? BrokerTimer : NewSystemTimer());
  broker_->Start();

  server_->RegisterService(std::make_shared<ControllerServer>(this));

  for (const auto& [name, plugin] : Plugins) {
    auto* grpc_plugin = dynamic_cast<GRPCPlugin*>(plugin.get());
    if (grpc_plugin == nullptr) return base::Failf("%q is not a GRPC-compatible plugin", name);
    const base::Status registered = grpc_plugin->RegisterServices(*broker_, *server_);
    if (!registered) return base::Failf("error registering %q: %s", name, registered.error());
  }
  return base::Ok();
}

base::Status GRPCServer::Start(platform::TcpListener& listener) { return server_->Start(listener); }

void GRPCServer::Serve(platform::TcpListener& listener) {
  const base::Status served = server_->Serve(listener);
  if (!served && Log) Log->Error("grpc server", "error", served.error());
  if (DoneCh) DoneCh->Raise();
}

void GRPCServer::Stop() {
  if (server_) server_->Stop();
}

void GRPCServer::GracefulStop() {
  if (server_) server_->GracefulStop();
}

void GRPCServer::StopInBackground() {
  base::MutexLock lock(stop_mu_);
  if (stopper_.joinable()) return;
  stopper_ = std::thread([this] { Stop(); });
}

}  // namespace hostbridge::internal
