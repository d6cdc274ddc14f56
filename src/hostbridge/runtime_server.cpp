#include "hostbridge/runtime_server.h"

#include <grpcpp/health_check_service_interface.h>

#include "hostbridge/internal/listener.h"

namespace hostbridge {

RuntimeServer::RuntimeServer(ServerOptions options)
    : credentials_(options.credentials ? std::move(options.credentials)
                                       : grpc::InsecureServerCredentials()),
      log_(std::move(options.log)) {
  builder_.SetMaxReceiveMessageSize(options.max_receive_message_size);
  // gRPC applies the credentials to every connection handed over through the acceptor.
  acceptor_ = builder_.experimental().AddExternalConnectionAcceptor(
      grpc::ServerBuilder::experimental_type::ExternalConnectionType::FROM_FD, credentials_);
}

RuntimeServer::~RuntimeServer() {
  stop(false);
  if (server_) server_->Wait();
}

void RuntimeServer::RegisterService(std::shared_ptr<grpc::Service> service) {
  builder_.RegisterService(service.get());
  services_.push_back(std::move(service));
}

void RuntimeServer::EnableHealth(std::vector<std::string> serving_names) {
  health_ = true;
  health_names_ = std::move(serving_names);
}

base::Status RuntimeServer::Serve(platform::TcpListener& listener) {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return base::Ok();
    // gRPC switches its default health service on process-wide, so any server started later
    // (one of the broker's) answers health checks too; that is harmless.
    if (health_) grpc::EnableDefaultHealthCheckService(true);
    server_ = builder_.BuildAndStart();
    if (!server_) return base::Fail("grpc server failed to start");
    if (health_) {
      grpc::HealthCheckServiceInterface* health = server_->GetHealthCheckService();
      if (health == nullptr) return base::Fail("grpc server has no health service");
      health->SetServingStatus("", true);
      for (const std::string& name : health_names_) health->SetServingStatus(name, true);
    }
    listener_ = &listener;
  }
  if (log_) internal::LogShortages(listener, log_);
  for (;;) {
    auto conn = listener.Accept();
    if (!conn) {
      std::lock_guard lock(mu_);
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
  std::lock_guard lock(mu_);
  return stopped_;
}

void RuntimeServer::stop(bool graceful) {
  grpc::Server* server = nullptr;
  {
    std::unique_lock lock(mu_);
    if (stopped_) {
      // Another thread is stopping the server; the caller may go on to destroy it.
      shutdown_cv_.wait(lock, [this] { return shutdown_done_; });
      return;
    }
    stopped_ = true;
    if (listener_ != nullptr) listener_->Close();
    server = server_.get();
  }
  if (server != nullptr) {
    if (graceful) {
      server->Shutdown();
    } else {
      server->Shutdown(std::chrono::system_clock::now());
    }
  }
  std::lock_guard lock(mu_);
  shutdown_done_ = true;
  shutdown_cv_.notify_all();
}

}  // namespace hostbridge
