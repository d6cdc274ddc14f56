/*
 * Wraps the plug-in's health, broker and shutdown services in calls that return base results in
 * place of gRPC statuses. PluginClient makes a stub on the shared channel for each call, and
 * OpenBroker hands out a BrokerStream that owns its call until it is closed or destroyed. Failed
 * calls are turned into errors by RpcStatus, which keeps the gRPC code with the message.
 */
#include "devhost/plugin_client.h"

#include "base/format.h"
#include "grpc_controller.grpc.pb.h"
#include "health.grpc.pb.h"

namespace devhost {

std::string StatusCodeName(grpc::StatusCode code) {
  switch (code) {
    case grpc::StatusCode::OK:
      return "OK";
    case grpc::StatusCode::CANCELLED:
      return "CANCELLED";
    case grpc::StatusCode::UNKNOWN:
      return "UNKNOWN";
    case grpc::StatusCode::INVALID_ARGUMENT:
      return "INVALID_ARGUMENT";
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "DEADLINE_EXCEEDED";
    case grpc::StatusCode::NOT_FOUND:
      return "NOT_FOUND";
    case grpc::StatusCode::ALREADY_EXISTS:
      return "ALREADY_EXISTS";
    case grpc::StatusCode::PERMISSION_DENIED:
      return "PERMISSION_DENIED";
    case grpc::StatusCode::UNAUTHENTICATED:
      return "UNAUTHENTICATED";
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return "RESOURCE_EXHAUSTED";
    case grpc::StatusCode::FAILED_PRECONDITION:
      return "FAILED_PRECONDITION";
    case grpc::StatusCode::ABORTED:
      return "ABORTED";
    case grpc::StatusCode::OUT_OF_RANGE:
      return "OUT_OF_RANGE";
    case grpc::StatusCode::UNIMPLEMENTED:
      return "UNIMPLEMENTED";
    case grpc::StatusCode::INTERNAL:
      return "INTERNAL";
    case grpc::StatusCode::UNAVAILABLE:
      return "UNAVAILABLE";
    case grpc::StatusCode::DATA_LOSS:
      return "DATA_LOSS";
    // A code outside the list stays readable: 42 gives "CODE(42)".
    default:
      return base::Sprintf("CODE(%d)", static_cast<int>(code));
  }
}

base::Status RpcStatus(std::string_view what, const grpc::Status& status) {
  if (status.ok()) return base::Ok();
  // The code travels as a detail beside the text, so a caller can test it without parsing the
  // message.
  return base::Fail(
      base::Error(base::Sprintf("%s: %s: %s", what, StatusCodeName(status.error_code()),
                                status.error_message()),
                  std::make_shared<RpcErrorDetail>(status.error_code())));
}

// A stream that was not closed is cancelled first; otherwise Finish could wait for a plug-in that
// keeps its side open.
BrokerStream::~BrokerStream() {
  if (!closed_) {
    context_->TryCancel();
    (void)stream_->Finish();
  }
}

base::Status BrokerStream::Send(const plugin::ConnInfo& info) {
  if (closed_ || !stream_->Write(info)) return base::Fail("broker stream closed");
  return base::Ok();
}

// Blocks until a message arrives. A normal end of the stream and a broken one give the same error;
// the status that tells them apart comes from Close.
base::Result<plugin::ConnInfo> BrokerStream::Recv() {
  plugin::ConnInfo info;
  if (closed_ || !stream_->Read(&info)) return base::Fail("broker stream closed");
  return info;
}

base::Status BrokerStream::Close() {
  if (closed_) return base::Ok();
  // Set before the calls below, so that neither a second Close nor the destructor finishes the
  // stream again; gRPC allows Finish once per call.
  closed_ = true;
  stream_->WritesDone();
  // Whatever the plug-in still announces is of no interest once the host closes its side.
  plugin::ConnInfo ignored;
  // Reading to the end comes before Finish, which expects no unread messages. This waits until the
  // plug-in ends its side.
  while (stream_->Read(&ignored)) {
  }
  return RpcStatus("broker stream", stream_->Finish());
}

PluginClient::PluginClient(std::shared_ptr<grpc::Channel> channel,
                           std::chrono::milliseconds call_timeout)
    : channel_(std::move(channel)), call_timeout_(call_timeout) {}

// Gives the reported serving status as it is, so a service that is not serving is still a success
// here.
base::Result<ServingStatus> PluginClient::Health(std::string_view service) const {
  auto stub = grpc::health::v1::Health::NewStub(channel_);
  grpc::ClientContext context;
  context.set_deadline(Deadline());
  grpc::health::v1::HealthCheckRequest request;
  request.set_service(std::string(service));
  grpc::health::v1::HealthCheckResponse response;
  RETURN_IF_ERROR(RpcStatus(base::Sprintf("health check of %q", service),
                            stub->Check(&context, request, &response)));
  return response.status();
}

base::Result<std::unique_ptr<BrokerStream>> PluginClient::OpenBroker() const {
  auto stub = plugin::GRPCBroker::NewStub(channel_);
  // On the heap because the context must live as long as the stream, which outlasts this method.
  // It gets no deadline, unlike the single calls, since one would cut off a long-lived stream.
  auto context = std::make_unique<grpc::ClientContext>();
  auto stream = stub->StartStream(context.get());
  if (!stream) return base::Fail("opening the broker stream failed");
  return std::make_unique<BrokerStream>(std::move(context), std::move(stream));
}

base::Status PluginClient::Shutdown() const {
  auto stub = plugin::GRPCController::NewStub(channel_);
  grpc::ClientContext context;
  context.set_deadline(Deadline());
  plugin::Empty request, response;
  const grpc::Status status = stub->Shutdown(&context, request, &response);
  // A plug-in that exits at once may drop the connection before its answer arrives, so these two
  // codes count as success. A passed deadline is still an error. Whether the process really ended
  // is for the caller to check.
  if (status.error_code() == grpc::StatusCode::UNAVAILABLE ||
      status.error_code() == grpc::StatusCode::CANCELLED) {
    return base::Ok();
  }
  return RpcStatus("shutdown", status);
}

}  // namespace devhost
