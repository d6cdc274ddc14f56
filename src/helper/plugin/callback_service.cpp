/*
 * Passes every provider call through one template, answer, which decides when and on which thread
 * the wrapped GRPCProviderServer does the work. A call first needs a hold on the decode budget for
 * the size of its request. With the hold in hand it runs on the current thread or on a worker,
 * finishes the reactor, and gives the hold back. The reactor is returned to gRPC at once, possibly
 * before the answer exists, so the public methods only choose the place and the server method.
 */
#include "helper/plugin/callback_service.h"

#include <functional>
#include <utility>

namespace helper::plugin {

GRPCProviderCallbackService::GRPCProviderCallbackService(std::shared_ptr<GRPCProviderServer> calls,
                                                         int64_t decode_budget_bytes)
    : calls_(std::move(calls)), budget_(decode_budget_bytes) {}

std::shared_ptr<grpc::Service> NewGRPCProviderServer(
    const std::shared_ptr<::plugin::ResourceProvider>& provider) {
  auto framework = std::dynamic_pointer_cast<helper::schema::Provider>(provider);
  // The cast gives null for a null provider as well as for one of another class, so callers must
  // check the result.
  if (framework == nullptr) return nullptr;
  return std::make_shared<GRPCProviderCallbackService>(
      std::make_shared<GRPCProviderServer>(std::move(framework)));
}

// The adapter's methods read nothing of the call's context, so none is passed.

void GRPCProviderCallbackService::runOnWorker(std::function<void()> task) {
  // The task is passed without being moved, because it is still needed when Run refuses it. In
  // that case the caller's thread does the work and is held for as long as it takes.
  if (!workers_.Run(task)) task();
}

// Takes one of three paths: a free share with kHere runs the call before returning, a free share
// with kOnWorker hands it to a worker, and a share that is not free queues it. With a budget of
// 100 bytes and a 60-byte request running, a 50-byte request is queued.
template <class Request, class Response>
grpc::ServerUnaryReactor* GRPCProviderCallbackService::answer(grpc::CallbackServerContext* context,
                                                              Place place,
                                                              Method<Request, Response> method,
                                                              const Request* request,
                                                              Response* response) {
  // The request and response live until Finish, which ends the call. The hold is given back
  // once the answer is made; it is shared so that the call can travel in a std::function.
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  // The closure holds a plain pointer to the server. That works because calls_ is declared before
  // workers_ and so is destroyed after it, once the running workers are done.
  auto call = [calls = calls_.get(), reactor, method, request, response] {
    // The server context is passed as null, so a server method that starts to read it would break
    // here. Nothing may touch the request or response after Finish.
    reactor->Finish((calls->*method)(nullptr, request, response));
  };
  // Measured before the call is started, while the request is certain to be alive.
  const auto bytes = static_cast<int64_t>(request->ByteSizeLong());
  if (std::optional<internal::DecodeBudget::Hold> hold = budget_.TryTake(bytes)) {
    if (place == Place::kHere) {
      // The hold is a local of this branch, so it is given back on return, after the call has
      // finished.
      call();
    } else {
      // Copies of this closure share one hold, and the budget gets its bytes back when the last
      // copy lets go. The reset drops this copy's share right after the answer instead of when the
      // closure is destroyed.
      runOnWorker([call, shared = std::make_shared<internal::DecodeBudget::Hold>(
                             std::move(*hold))]() mutable {
        call();
        shared.reset();
      });
    }
    return reactor;
  }
  // The place is not consulted on this path: even a kHere call goes to a worker once its share is
  // granted. The callback uses this object later, so the service must outlive its queued calls.
  budget_.TakeLater(bytes, [this, call](internal::DecodeBudget::Hold granted) {
    runOnWorker([call, shared = std::make_shared<internal::DecodeBudget::Hold>(
                           std::move(granted))]() mutable {
      call();
      shared.reset();
    });
  });
  return reactor;
}

// The methods from here on differ only in the server method and the place. Request and Response
// are deduced from both the method pointer and the arguments, so a mismatched pair does not
// compile.
grpc::ServerUnaryReactor* GRPCProviderCallbackService::GetSchema(
    grpc::CallbackServerContext* context, const vnplugin5::GetProviderSchema::Request* request,
    vnplugin5::GetProviderSchema::Response* response) {
  return answer(context, Place::kHere, &GRPCProviderServer::GetSchema, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::PrepareProviderConfig(
    grpc::CallbackServerContext* context, const vnplugin5::PrepareProviderConfig::Request* request,
    vnplugin5::PrepareProviderConfig::Response* response) {
  return answer(context, Place::kHere, &GRPCProviderServer::PrepareProviderConfig, request,
                response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::ValidateResourceTypeConfig(
    grpc::CallbackServerContext* context,
    const vnplugin5::ValidateResourceTypeConfig::Request* request,
    vnplugin5::ValidateResourceTypeConfig::Response* response) {
  return answer(context, Place::kHere, &GRPCProviderServer::ValidateResourceTypeConfig, request,
                response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::ValidateDataSourceConfig(
    grpc::CallbackServerContext* context,
    const vnplugin5::ValidateDataSourceConfig::Request* request,
    vnplugin5::ValidateDataSourceConfig::Response* response) {
  return answer(context, Place::kHere, &GRPCProviderServer::ValidateDataSourceConfig, request,
                response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::UpgradeResourceState(
    grpc::CallbackServerContext* context, const vnplugin5::UpgradeResourceState::Request* request,
    vnplugin5::UpgradeResourceState::Response* response) {
  return answer(context, Place::kHere, &GRPCProviderServer::UpgradeResourceState, request,
                response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::Configure(
    grpc::CallbackServerContext* context, const vnplugin5::Configure::Request* request,
    vnplugin5::Configure::Response* response) {
  return answer(context, Place::kOnWorker, &GRPCProviderServer::Configure, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::ReadResource(
    grpc::CallbackServerContext* context, const vnplugin5::ReadResource::Request* request,
    vnplugin5::ReadResource::Response* response) {
  return answer(context, Place::kOnWorker, &GRPCProviderServer::ReadResource, request, response);
}

// Runs here only as long as planning stays free of remote calls and long waits; otherwise it would
// hold a gRPC thread.
grpc::ServerUnaryReactor* GRPCProviderCallbackService::PlanResourceChange(
    grpc::CallbackServerContext* context, const vnplugin5::PlanResourceChange::Request* request,
    vnplugin5::PlanResourceChange::Response* response) {
  return answer(context, Place::kHere, &GRPCProviderServer::PlanResourceChange, request, response);
}

// The worker fills in the response after this method may have returned, so nothing can be added
// here that reads it.
grpc::ServerUnaryReactor* GRPCProviderCallbackService::ApplyResourceChange(
    grpc::CallbackServerContext* context, const vnplugin5::ApplyResourceChange::Request* request,
    vnplugin5::ApplyResourceChange::Response* response) {
  return answer(context, Place::kOnWorker, &GRPCProviderServer::ApplyResourceChange, request,
                response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::ImportResourceState(
    grpc::CallbackServerContext* context, const vnplugin5::ImportResourceState::Request* request,
    vnplugin5::ImportResourceState::Response* response) {
  return answer(context, Place::kOnWorker, &GRPCProviderServer::ImportResourceState, request,
                response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::ReadDataSource(
    grpc::CallbackServerContext* context, const vnplugin5::ReadDataSource::Request* request,
    vnplugin5::ReadDataSource::Response* response) {
  return answer(context, Place::kOnWorker, &GRPCProviderServer::ReadDataSource, request, response);
}

// Stop has no way round the budget: it too needs a hold for its request's bytes before it runs.
grpc::ServerUnaryReactor* GRPCProviderCallbackService::Stop(grpc::CallbackServerContext* context,
                                                            const vnplugin5::Stop::Request* request,
                                                            vnplugin5::Stop::Response* response) {
  return answer(context, Place::kOnWorker, &GRPCProviderServer::Stop, request, response);
}

}  // namespace helper::plugin
