// The host's gRPC connection to a plug-in of protocol version 5: the infrastructure services
// every such plug-in offers (health, broker, controller). Provider calls build on `channel()`.
//
// Thread-safe: calls may overlap. Every call fails with "<what>: <CODE>: <message>" and an
// RpcErrorDetail carrying the gRPC status code; none waits longer than the call timeout.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <grpcpp/grpcpp.h>

#include "base/error.h"
#include "grpc_broker.grpc.pb.h"
#include "health.pb.h"

namespace devhost {

// The gRPC status of a failed call.
struct RpcErrorDetail final : base::ErrorDetail {
  explicit RpcErrorDetail(grpc::StatusCode c) : code(c) {}
  grpc::StatusCode code;
};

// "OK", "NOT_FOUND", ... for a status code.
std::string StatusCodeName(grpc::StatusCode code);

using ServingStatus = grpc::health::v1::HealthCheckResponse::ServingStatus;

// The host's end of the broker stream. Not thread-safe: one reader and one writer at a time.
class BrokerStream {
 public:
  explicit BrokerStream(
      std::unique_ptr<grpc::ClientContext> context,
      std::unique_ptr<grpc::ClientReaderWriter<plugin::ConnInfo, plugin::ConnInfo>> stream)
      : context_(std::move(context)), stream_(std::move(stream)) {}
  ~BrokerStream();

  // Announces a listener to the plug-in. Fails with "broker stream closed" once it has ended.
  base::Status Send(const plugin::ConnInfo& info);
  // Blocks until the plug-in announces a listener; fails when the stream ends.
  base::Result<plugin::ConnInfo> Recv();
  // Half-closes the stream and returns the plug-in's final status.
  base::Status Close();

 private:
  std::unique_ptr<grpc::ClientContext> context_;
  std::unique_ptr<grpc::ClientReaderWriter<plugin::ConnInfo, plugin::ConnInfo>> stream_;
  bool closed_ = false;
};

class PluginClient {
 public:
  PluginClient(std::shared_ptr<grpc::Channel> channel, std::chrono::milliseconds call_timeout);

  // The health service's answer for `service` ("" for the plug-in as a whole).
  base::Result<ServingStatus> Health(std::string_view service) const;

  // Opens the broker stream; the plug-in serves one per connection.
  base::Result<std::unique_ptr<BrokerStream>> OpenBroker() const;

  // Asks the plug-in to exit. The plug-in stops at once and may drop the connection before it
  // answers, so a lost connection counts as success; WaitForExit tells how it ended.
  base::Status Shutdown() const;

  const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }
  std::chrono::system_clock::time_point Deadline() const {
    return std::chrono::system_clock::now() + call_timeout_;
  }

 private:
  std::shared_ptr<grpc::Channel> channel_;
  std::chrono::milliseconds call_timeout_;
};

// Fails with "<what>: <CODE>: <message>" (and an RpcErrorDetail) unless `status` is OK.
base::Status RpcStatus(std::string_view what, const grpc::Status& status);

}  // namespace devhost
