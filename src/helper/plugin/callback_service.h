// GRPCProviderCallbackService: the provider service as it is registered on the gRPC server, on
// gRPC's callback API, which hands a call to its method without the thread switch of the
// synchronous API. Each call is answered by the GRPCProviderServer it wraps, the same answer
// either way; what differs is where the call's work runs:
//
//  - on gRPC's own thread, straight from the method, for the calls that only work on the
//    request's values: GetSchema, PrepareProviderConfig, ValidateResourceTypeConfig,
//    ValidateDataSourceConfig, UpgradeResourceState and PlanResourceChange (handed to a worker,
//    a plan was measured to take about a fifth more time);
//  - on a worker thread of its own (internal/workers.h) for the calls that reach the remote API
//    and may wait on it, or on the provider's resource lock, for a long time: Configure,
//    ReadResource, ApplyResourceChange, ImportResourceState and ReadDataSource; and Stop, which
//    is rare and whose provider side may end a session at the API. gRPC's threads serve every
//    connection's events, health checks and the controller's Shutdown included, and must never
//    wait that long.
//
// Every call first takes its request's bytes from the decode budget (internal/decode_budget.h).
// A call whose share is not free at once is not waited for on gRPC's thread: it is queued, and
// runs on a worker once the calls ahead of it have given enough back.
//
// Thread-safe; calls overlap as on the synchronous API. The destructor waits for the calls
// running on workers, so the server must be stopped first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <grpcpp/grpcpp.h>

#include "helper/plugin/grpc_provider.h"
#include "helper/plugin/internal/decode_budget.h"
#include "helper/plugin/internal/workers.h"
#include "plugin/resource_provider.h"
#include "vnplugin5.grpc.pb.h"

namespace helper::plugin {

class GRPCProviderCallbackService final : public vnplugin5::Provider::CallbackService {
 public:
  // `decode_budget_bytes`: the bytes of requests whose calls may run at one time.
  explicit GRPCProviderCallbackService(
      std::shared_ptr<GRPCProviderServer> calls,
      int64_t decode_budget_bytes = internal::DecodeBudget::kBytes);

  grpc::ServerUnaryReactor* GetSchema(grpc::CallbackServerContext* context,
                                      const vnplugin5::GetProviderSchema::Request* request,
                                      vnplugin5::GetProviderSchema::Response* response) override;
  grpc::ServerUnaryReactor* PrepareProviderConfig(
      grpc::CallbackServerContext* context,
      const vnplugin5::PrepareProviderConfig::Request* request,
      vnplugin5::PrepareProviderConfig::Response* response) override;
  grpc::ServerUnaryReactor* ValidateResourceTypeConfig(
      grpc::CallbackServerContext* context,
      const vnplugin5::ValidateResourceTypeConfig::Request* request,
      vnplugin5::ValidateResourceTypeConfig::Response* response) override;
  grpc::ServerUnaryReactor* ValidateDataSourceConfig(
      grpc::CallbackServerContext* context,
      const vnplugin5::ValidateDataSourceConfig::Request* request,
      vnplugin5::ValidateDataSourceConfig::Response* response) override;
  grpc::ServerUnaryReactor* UpgradeResourceState(
      grpc::CallbackServerContext* context, const vnplugin5::UpgradeResourceState::Request* request,
      vnplugin5::UpgradeResourceState::Response* response) override;
  grpc::ServerUnaryReactor* Configure(grpc::CallbackServerContext* context,
                                      const vnplugin5::Configure::Request* request,
                                      vnplugin5::Configure::Response* response) override;
  grpc::ServerUnaryReactor* ReadResource(grpc::CallbackServerContext* context,
                                         const vnplugin5::ReadResource::Request* request,
                                         vnplugin5::ReadResource::Response* response) override;
  grpc::ServerUnaryReactor* PlanResourceChange(
      grpc::CallbackServerContext* context, const vnplugin5::PlanResourceChange::Request* request,
      vnplugin5::PlanResourceChange::Response* response) override;
  grpc::ServerUnaryReactor* ApplyResourceChange(
      grpc::CallbackServerContext* context, const vnplugin5::ApplyResourceChange::Request* request,
      vnplugin5::ApplyResourceChange::Response* response) override;
  grpc::ServerUnaryReactor* ImportResourceState(
      grpc::CallbackServerContext* context, const vnplugin5::ImportResourceState::Request* request,
      vnplugin5::ImportResourceState::Response* response) override;
  grpc::ServerUnaryReactor* ReadDataSource(grpc::CallbackServerContext* context,
                                           const vnplugin5::ReadDataSource::Request* request,
                                           vnplugin5::ReadDataSource::Response* response) override;
  grpc::ServerUnaryReactor* Stop(grpc::CallbackServerContext* context,
                                 const vnplugin5::Stop::Request* request,
                                 vnplugin5::Stop::Response* response) override;

 private:
  template <class Request, class Response>
  using Method = grpc::Status (GRPCProviderServer::*)(grpc::ServerContext*, const Request*,
                                                      Response*);

  enum class Place { kHere, kOnWorker };

  // Answers the call with its share of the decode budget: here, on gRPC's thread, or on a
  // worker, as `place` says when the share is free at once; on a worker when it comes later.
  template <class Request, class Response>
  grpc::ServerUnaryReactor* answer(grpc::CallbackServerContext* context, Place place,
                                   Method<Request, Response> method, const Request* request,
                                   Response* response);
  // Runs `task` on a worker, or here when no worker can be had.
  void runOnWorker(std::function<void()> task);

  const std::shared_ptr<GRPCProviderServer> calls_;
  internal::Workers workers_;
  internal::DecodeBudget budget_;
};

// The adapter for plugin::ServeOpts::GRPCProviderAdapter: the provider service of a
// GRPCProviderServer for the framework's Provider, null for any other provider.
std::shared_ptr<grpc::Service> NewGRPCProviderServer(
    const std::shared_ptr<::plugin::ResourceProvider>& provider);

}  // namespace helper::plugin
