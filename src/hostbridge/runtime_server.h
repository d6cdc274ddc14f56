// A gRPC server on a listener the program opened itself. Services are registered first; Start
// then starts the server on the listener, and Serve hands it every connection accepted there,
// with the server's credentials (TLS when configured) applied by gRPC. Where gRPC cannot take
// connections over (platform::kHandsOverConnections is false: Windows), Start gives the
// listener's port to gRPC instead, which binds and serves it itself.
//
// Stop and GracefulStop may be called from any thread except one of the server's own calls
// (they wait for running calls); both make Serve return. The destructor stops the server.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "hostbridge/internal/logger.h"
#include "platform/platform.h"

namespace hostbridge {

// The largest message a server accepts: gRPC's own default, set explicitly so that no change of
// the runtime can raise it. A request carries one resource's configuration and states, a few
// kilobytes for a dyn_record; the limit bounds what one request can make the plug-in decode and
// hold (see the README).
inline constexpr int kMaxReceiveMessageSize = 4 * 1024 * 1024;

// The options a gRPC server is created with. Everything unset leaves gRPC's defaults.
struct ServerOptions {
  // Transport credentials; plaintext when null.
  std::shared_ptr<grpc::ServerCredentials> credentials;
  int max_receive_message_size = kMaxReceiveMessageSize;
  // Where shortages that hold up accepting are logged (see LogShortages); null: nowhere.
  std::shared_ptr<internal::Logger> log;
};

class RuntimeServer {
 public:
  explicit RuntimeServer(ServerOptions options);
  ~RuntimeServer();
  RuntimeServer(const RuntimeServer&) = delete;
  RuntimeServer& operator=(const RuntimeServer&) = delete;

  // Keeps `service` alive for the server's life. Only before Serve.
  void RegisterService(std::shared_ptr<grpc::Service> service);
  // Offers the standard health service with these service names (and the overall "") SERVING.
  void EnableHealth(std::vector<std::string> serving_names);

  // Starts the server so that it answers on `listener`'s address from now on, before that
  // address is announced; connections wait there until Serve takes them. Where gRPC binds the
  // port itself, the listener is closed first, and the port is briefly free for any program to
  // take: then gRPC cannot bind it and Start fails (see internal::startOnListener, which goes on
  // to the next port). A stop before Start leaves the server unstarted and succeeds; Start may
  // be called again after it failed.
  base::Status Start(platform::TcpListener& listener);

  // Starts the server unless Start did, then feeds it the listener's connections until the
  // server is stopped or the listener fails (a shortage of descriptors or memory only delays the
  // next connection); where gRPC serves the port itself, only waits for the stop. Returns the
  // start's or the listener's error, if it failed for another reason than the stop; a stop
  // before Serve makes it return at once.
  base::Status Serve(platform::TcpListener& listener);

  // Ends every connection and cancels running calls.
  void Stop();
  // Lets running calls finish first.
  void GracefulStop();

  // True once Stop or GracefulStop was called.
  bool stopped() const;

 private:
  void stop(bool graceful);
  // Builds and starts server_ for `listener`; with mu_ held.
  base::Status startLocked(platform::TcpListener& listener) REQUIRES(mu_);
  base::Status acceptUntilStopped(platform::TcpListener& listener);

  const int max_receive_message_size_;
  std::vector<std::shared_ptr<grpc::Service>> services_;
  std::vector<std::string> health_names_;
  bool health_ = false;

  mutable base::Mutex mu_;
  base::CondVar shutdown_cv_;
  bool stopped_ GUARDED_BY(mu_) = false;
  bool shutdown_done_ GUARDED_BY(mu_) = false;
  platform::TcpListener* listener_ GUARDED_BY(mu_) = nullptr;  // set while Serve runs
  std::unique_ptr<grpc::Server> server_;                       // set under mu_ by Start
  std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> acceptor_;
  std::shared_ptr<grpc::ServerCredentials> credentials_;
  const std::shared_ptr<internal::Logger> log_;
};

// A gRPC server factory: a new, unstarted server with exactly the given options.
using GRPCServerFunc = std::function<std::unique_ptr<RuntimeServer>(ServerOptions)>;

}  // namespace hostbridge
