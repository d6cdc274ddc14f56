// The protocol-5 plug-in server: the gRPC server with the health, broker and controller services
// and the services of the negotiated plug-in set.
//
// Init and Start run once, before the handshake line; Serve then runs on its own thread until the
// server stops, and raises DoneCh. The controller's Shutdown stops the server from a thread of this
// object's, never from inside the call itself, which the stop would wait for.
#pragma once

#include <memory>
#include <optional>
#include <thread>

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "hostbridge/broker.h"
#include "hostbridge/internal/logger.h"
#include "hostbridge/internal/server_protocol.h"
#include "hostbridge/internal/tls.h"
#include "hostbridge/runtime_server.h"
#include "hostbridge/serve_config.h"
#include "platform/platform.h"

namespace hostbridge::internal {

class GRPCServer final : public ServerProtocol {
 public:
  PluginSet Plugins;
  GRPCServerFunc NewServer;
  std::optional<TLSConfig> TLS;
  std::shared_ptr<DoneSignal> DoneCh;
  // The read ends of the pipes that replaced standard output and error; kept, never forwarded.
  std::shared_ptr<platform::PipeDrainer> Stdout;
  std::shared_ptr<platform::PipeDrainer> Stderr;
  std::shared_ptr<Logger> Log;
  // The port range of the broker's listeners; must outlive the server.
  const platform::Environment* Env = &platform::ProcessEnvironment();
  // The broker's clock for unclaimed connection info; the system timer when unset.
  std::shared_ptr<hostbridge::Timer> BrokerTimer;

  GRPCServer() = default;
  ~GRPCServer() override;

  base::Status Init() override;
  base::Status Start(platform::TcpListener& listener) override;
  void Serve(platform::TcpListener& listener) override;

  void Stop();
  void GracefulStop();

  // Starts Stop on this object's thread and returns at once; what the controller calls.
  void StopInBackground();

  GRPCBroker* broker() { return broker_.get(); }

 private:
  std::unique_ptr<RuntimeServer> server_;
  std::unique_ptr<GRPCBroker> broker_;
  base::Mutex stop_mu_;
  std::thread stopper_ GUARDED_BY(stop_mu_);
};

}  // namespace hostbridge::internal
