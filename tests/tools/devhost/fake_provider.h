// An in-process stand-in for a plug-in's provider service: it keeps the last request of each
// method and answers with what the test set, on a loopback port of its own.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <grpcpp/grpcpp.h>

#include "base/mutex.h"
#include "vnplugin5.grpc.pb.h"

namespace devhost::fakes {

// gRPC runs the handlers on its own threads while the test sets answers and reads requests on
// another, so the maps and the counter are touched only under mu_. The maps are keyed by the rpc's
// name as text, such as "GetSchema"; a misspelt name given to Answer or Fail has no effect on any
// call.
class FakeProvider final : public vnplugin5::Provider::Service {
 public:
  FakeProvider() {
    grpc::ServerBuilder builder;
    // Port 0 lets the system choose a free port. BuildAndStart stores the chosen one in port_,
    // which Channel() needs.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    builder.RegisterService(this);
    server_ = builder.BuildAndStart();
  }
  ~FakeProvider() override {
    // The server must go while mu_ and the maps still exist, as its handlers use them. Left to the
    // member order, it would go last, since it is declared before them.
    server_->Shutdown();
    server_.reset();
  }

  std::shared_ptr<grpc::Channel> Channel() const {
    return grpc::CreateChannel("127.0.0.1:" + std::to_string(port_),
                               grpc::InsecureChannelCredentials());
  }

  // The answer of `method` from now on (a response message of that method).
  void Answer(const std::string& method, const google::protobuf::Message& response) {
    base::MutexLock lock(mu_);
    // New() makes an empty message of the same concrete type, so the copy outlives the caller's
    // message.
    answers_[method].reset(response.New());
    answers_[method]->CopyFrom(response);
  }
  // `method` fails with `status` from now on.
  void Fail(const std::string& method, grpc::Status status) {
    base::MutexLock lock(mu_);
    failures_[method] = std::move(status);
  }
  // The last request of `method`; an empty message when none came.
  template <class Request>
  Request LastRequest(const std::string& method) const {
    base::MutexLock lock(mu_);
    Request request;
    if (auto found = requests_.find(method); found != requests_.end()) {
      request.CopyFrom(*found->second);
    }
    return request;
  }
  int Calls() const {
    base::MutexLock lock(mu_);
    return calls_;
  }

// The two names differ for GetSchema, whose messages are nested in GetProviderSchema. The key
// handed to serve is the rpc's name, not the message's.
#define VN_FAKE_METHOD(Method, Message)                                                 \
  grpc::Status Method(grpc::ServerContext*, const vnplugin5::Message::Request* request, \
                      vnplugin5::Message::Response* response) override {                \
    return serve(#Method, *request, *response);                                         \
  }
  VN_FAKE_METHOD(GetSchema, GetProviderSchema)
  VN_FAKE_METHOD(PrepareProviderConfig, PrepareProviderConfig)
  VN_FAKE_METHOD(ValidateResourceTypeConfig, ValidateResourceTypeConfig)
  VN_FAKE_METHOD(ValidateDataSourceConfig, ValidateDataSourceConfig)
  VN_FAKE_METHOD(UpgradeResourceState, UpgradeResourceState)
  VN_FAKE_METHOD(Configure, Configure)
  VN_FAKE_METHOD(ReadResource, ReadResource)
  VN_FAKE_METHOD(PlanResourceChange, PlanResourceChange)
  VN_FAKE_METHOD(ApplyResourceChange, ApplyResourceChange)
  VN_FAKE_METHOD(ImportResourceState, ImportResourceState)
  VN_FAKE_METHOD(ReadDataSource, ReadDataSource)
  VN_FAKE_METHOD(Stop, Stop)
#undef VN_FAKE_METHOD

 private:
  grpc::Status serve(const std::string& method, const google::protobuf::Message& request,
                     google::protobuf::Message& response) {
    base::MutexLock lock(mu_);
    // Counting and recording come before the failure lookup, so calls that are made to fail show
    // up too.
    ++calls_;
    requests_[method].reset(request.New());
    requests_[method]->CopyFrom(request);
    // A failure wins over an answer set for the same method.
    if (auto failure = failures_.find(method); failure != failures_.end()) return failure->second;
    if (auto answer = answers_.find(method); answer != answers_.end()) {
      // Both messages must be of the same type, or protobuf aborts. Without an answer the response
      // stays empty and the call succeeds.
      response.CopyFrom(*answer->second);
    }
    return grpc::Status::OK;
  }

  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
  mutable base::Mutex mu_;
  std::map<std::string, std::unique_ptr<google::protobuf::Message>> requests_ GUARDED_BY(mu_);
  std::map<std::string, std::unique_ptr<google::protobuf::Message>> answers_ GUARDED_BY(mu_);
  std::map<std::string, grpc::Status> failures_ GUARDED_BY(mu_);
  int calls_ GUARDED_BY(mu_) = 0;
};

}  // namespace devhost::fakes
