#include "helper/plugin/callback_service.h"

#include <functional>
#include <utility>

namespace helper::plugin {

GRPCProviderCallbackService::GRPCProviderCallbackService(std::shared_ptr<GRPCProviderServer> calls)
    : calls_(std::move(calls)) {}

std::shared_ptr<grpc::Service> NewGRPCProviderServer(
    const std::shared_ptr<::plugin::ResourceProvider>& provider) {
  auto framework = std::dynamic_pointer_cast<helper::schema::Provider>(provider);
  if (framework == nullptr) return nullptr;
  return std::make_shared<GRPCProviderCallbackService>(
      std::make_shared<GRPCProviderServer>(std::move(framework)));
}

// The adapter's methods read nothing of the call's context, so none is passed.

template <class Request, class Response>
grpc::ServerUnaryReactor* GRPCProviderCallbackService::answerHere(
    grpc::CallbackServerContext* context, Method<Request, Response> method, const Request* request,
    Response* response) {
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  reactor->Finish(((*calls_).*method)(nullptr, request, response));
  return reactor;
}

template <class Request, class Response>
grpc::ServerUnaryReactor* GRPCProviderCallbackService::answerOnWorker(
    grpc::CallbackServerContext* context, Method<Request, Response> method, const Request* request,
    Response* response) {
  // The request and response live until Finish, which ends the call.
  grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
  std::function<void()> answer = [calls = calls_.get(), reactor, method, request, response] {
    reactor->Finish((calls->*method)(nullptr, request, response));
  };
  if (!workers_.Run(answer)) answer();
  return reactor;
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::GetSchema(
    grpc::CallbackServerContext* context, const vnplugin5::GetProviderSchema::Request* request,
    vnplugin5::GetProviderSchema::Response* response) {
  return answerHere(context, &GRPCProviderServer::GetSchema, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::PrepareProviderConfig(
    grpc::CallbackServerContext* context, const vnplugin5::PrepareProviderConfig::Request* request,
    vnplugin5::PrepareProviderConfig::Response* response) {
  return answerHere(context, &GRPCProviderServer::PrepareProviderConfig, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::ValidateResourceTypeConfig(
    grpc::CallbackServerContext* context,
    const vnplugin5::ValidateResourceTypeConfig::Request* request,
    vnplugin5::ValidateResourceTypeConfig::Response* response) {
  return answerHere(context, &GRPCProviderServer::ValidateResourceTypeConfig, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::ValidateDataSourceConfig(
    grpc::CallbackServerContext* context,
    const vnplugin5::ValidateDataSourceConfig::Request* request,
    vnplugin5::ValidateDataSourceConfig::Response* response) {
  return answerHere(context, &GRPCProviderServer::ValidateDataSourceConfig, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::UpgradeResourceState(
    grpc::CallbackServerContext* context, const vnplugin5::UpgradeResourceState::Request* request,
    vnplugin5::UpgradeResourceState::Response* response) {
  return answerHere(context, &GRPCProviderServer::UpgradeResourceState, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::Configure(
    grpc::CallbackServerContext* context, const vnplugin5::Configure::Request* request,
    vnplugin5::Configure::Response* response) {
  return answerOnWorker(context, &GRPCProviderServer::Configure, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::ReadResource(
    grpc::CallbackServerContext* context, const vnplugin5::ReadResource::Request* request,
    vnplugin5::ReadResource::Response* response) {
  return answerOnWorker(context, &GRPCProviderServer::ReadResource, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::PlanResourceChange(
    grpc::CallbackServerContext* context, const vnplugin5::PlanResourceChange::Request* request,
    vnplugin5::PlanResourceChange::Response* response) {
  return answerHere(context, &GRPCProviderServer::PlanResourceChange, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::ApplyResourceChange(
    grpc::CallbackServerContext* context, const vnplugin5::ApplyResourceChange::Request* request,
    vnplugin5::ApplyResourceChange::Response* response) {
  return answerOnWorker(context, &GRPCProviderServer::ApplyResourceChange, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::ImportResourceState(
    grpc::CallbackServerContext* context, const vnplugin5::ImportResourceState::Request* request,
    vnplugin5::ImportResourceState::Response* response) {
  return answerOnWorker(context, &GRPCProviderServer::ImportResourceState, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::ReadDataSource(
    grpc::CallbackServerContext* context, const vnplugin5::ReadDataSource::Request* request,
    vnplugin5::ReadDataSource::Response* response) {
  return answerOnWorker(context, &GRPCProviderServer::ReadDataSource, request, response);
}

grpc::ServerUnaryReactor* GRPCProviderCallbackService::Stop(grpc::CallbackServerContext* context,
                                                            const vnplugin5::Stop::Request* request,
                                                            vnplugin5::Stop::Response* response) {
  return answerOnWorker(context, &GRPCProviderServer::Stop, request, response);
}

}  // namespace helper::plugin
