#include "hostbridge/runtime_server.h"

#include <absl/synchronization/mutex.h>
#include <grpcpp/health_check_service_interface.h>

#include "hostbridge/internal/listener.h"

namespace hostbridge {

RuntimeServer::RuntimeServer(ServerOptions options)
    : max_receive_message_size_(options.max_receive_message_size),
      credentials_(options.credentials ? std::move(options.credentials)
                                       : grpc::InsecureServerCredentials()),
      log_(std::move(options.log)) {
#ifdef NDEBUG
  // Debian builds abseil without NDEBUG, which leaves absl::Mutex, the lock of gRPC's every
  // structure, checking each acquisition against a process-wide graph of lock order, kept under
  // one global lock, and ending the process on a cycle. The shipped build does without it; the
  // builds that run the tests keep it.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
#endif
}

RuntimeServer::~RuntimeServer() {
  stop(false);
  if (server_) server_->Wait();
}

void RuntimeServer::RegisterService(std::shared_ptr<grpc::Service> service) {
  services_.push_back(std::move(service));
}

void RuntimeServer::EnableHealth(std::vector<std::string> serving_names) {
  health_ = true;
  health_names_ = std::move(serving_names);
}

base::Status RuntimeServer::Start(platform::TcpListener& listener) {
  base::MutexLock lock(mu_);
  if (stopped_ || server_) return base::Ok();
  return startLocked(listener);
}

base::Status RuntimeServer::startLocked(platform::TcpListener& listener) {
  // A builder per start: one whose start failed keeps what it moved into that server.
  grpc::ServerBuilder builder;
  builder.SetMaxReceiveMessageSize(max_receive_message_size_);
  for (const auto& service : services_) builder.RegisterService(service.get());
  if (platform::kHandsOverConnections) {
    // gRPC applies the credentials to every connection handed over through the acceptor.
    acceptor_ = builder.experimental().AddExternalConnectionAcceptor(
        grpc::ServerBuilder::experimental_type::ExternalConnectionType::FROM_FD, credentials_);
  } else {
    // The port passes from the listener to gRPC: between the close and gRPC's bind, a moment
    // with nothing of this process's blocking, another program may take it. gRPC then fails to
    // start, and the caller searches on. Both sockets hold the port exclusively, so once gRPC
    // has it nobody else can bind it too.
    listener.Close();
    builder.AddListeningPort(listener.Address(), credentials_);
  }
  // gRPC switches its default health service on process-wide, so any server started later
  // (one of the broker's) answers health checks too; that is harmless.
  if (health_) grpc::EnableDefaultHealthCheckService(true);
  server_ = builder.BuildAndStart();
  if (!server_) return base::Fail("grpc server failed to start");
  if (health_) {
    grpc::HealthCheckServiceInterface* health = server_->GetHealthCheckService();
    if (health == nullptr) return base::Fail("grpc server has no health service");
    health->SetServingStatus("", true);
    for (const std::string& name : health_names_) health->SetServingStatus(name, true);
  }
  return base::Ok();
}

base::Status RuntimeServer::Serve(platform::TcpListener& listener) {
  {
    base::MutexLock lock(mu_);
    if (stopped_) return base::Ok();
    if (!server_) RETURN_IF_ERROR(startLocked(listener));
    if (!platform::kHandsOverConnections) {
      // gRPC serves the port itself until the stop; serving ends when the stop begins, as it
      // does where the stop closes the listener, not once running calls are done with.
      shutdown_cv_.Wait(mu_, [this]() REQUIRES(mu_) { return stopped_; });
      return base::Ok();
    }
    listener_ = &listener;
  }
  return acceptUntilStopped(listener);
}

base::Status RuntimeServer::acceptUntilStopped(platform::TcpListener& listener) {
  if (log_) internal::LogShortages(listener, log_);
  for (;;) {
    auto conn = listener.Accept();
    if (!conn) {
      base::MutexLock lock(mu_);
      listener_ = nullptr;
      if (stopped_) return base::Ok();
      return base::Fail(conn.error());
    }
    // gRPC takes handed-over connections as they are and expects them non-blocking.
    if (!platform::SetNonBlocking(*conn)) {
      platform::CloseHandle(*conn);
      continue;
    }
    grpc::experimental::ExternalConnectionAcceptor::NewConnectionParameters params;
    params.listener_fd = listener.handle();
    params.fd = *conn;
    // Takes the connection over; after a stop it closes it.
    acceptor_->HandleNewConnection(&params);
  }
}

void RuntimeServer::Stop() { stop(false); }

void RuntimeServer::GracefulStop() { stop(true); }

bool RuntimeServer::stopped() const {
  base::MutexLock lock(mu_);
  return stopped_;
}

void RuntimeServer::stop(bool graceful) {
  grpc::Server* server = nullptr;
  {
    base::MutexLock lock(mu_);
    if (stopped_) {
      // Another thread is stopping the server; the caller may go on to destroy it.
      while (!shutdown_done_) shutdown_cv_.Wait(mu_);
      return;
    }
    stopped_ = true;
    if (listener_ != nullptr) listener_->Close();
    server = server_.get();
  }
  shutdown_cv_.SignalAll();
  if (server != nullptr) {
    if (graceful) {
      server->Shutdown();
    } else {
      server->Shutdown(std::chrono::system_clock::now());
    }
  }
  base::MutexLock lock(mu_);
  shutdown_done_ = true;
  shutdown_cv_.SignalAll();
}

}  // namespace hostbridge
