// The yardstick for the plug-in's start-up: the least a gRPC server of the same libraries must do
// to be reachable by a host. It binds 127.0.0.1:0, serves the standard health service, prints a
// handshake line in the plug-in's format and serves until killed. When PLUGIN_CLIENT_CERT is set
// it does what the plug-in's automatic mutual TLS does: generates a P-521 key and certificate at
// start and requires the given client certificate.
//
// With VN_BASELINE_ECHO=1 in its environment it also serves the provider service as gRPC's own
// floor for a unary call, for bench/e2e: PlanResourceChange on the synchronous API answers with
// the request's prior_private as planned_private, and ReadResource on the callback API with the
// request's private as private; every other method is unimplemented.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <grpcpp/grpcpp.h>
#include <grpcpp/health_check_service_interface.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include "devhost/client_certificate.h"
#include "grpc_controller.grpc.pb.h"
#include "platform/platform.h"
#include "vnplugin5.grpc.pb.h"

namespace {

// Unpadded standard Base64 of the certificate's DER bytes, as the handshake line carries it.
std::string certificateField(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char* der = nullptr;
  const int len = cert == nullptr ? -1 : i2d_X509(cert, &der);
  X509_free(cert);
  if (len <= 0) return "";
  std::string out(static_cast<size_t>(4 * ((len + 2) / 3)), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), der, len);
  OPENSSL_free(der);
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

class Controller final : public plugin::GRPCController::Service {
 public:
  grpc::Status Shutdown(grpc::ServerContext*, const plugin::Empty*, plugin::Empty*) override {
    std::thread([this] { server->Shutdown(); }).detach();
    return grpc::Status::OK;
  }
  grpc::Server* server = nullptr;
};

// The two echoes, one method on each API.
class Echo final
    : public vnplugin5::Provider::WithCallbackMethod_ReadResource<vnplugin5::Provider::Service> {
 public:
  grpc::Status PlanResourceChange(grpc::ServerContext*,
                                  const vnplugin5::PlanResourceChange::Request* request,
                                  vnplugin5::PlanResourceChange::Response* response) override {
    response->set_planned_private(request->prior_private());
    return grpc::Status::OK;
  }
  grpc::ServerUnaryReactor* ReadResource(grpc::CallbackServerContext* context,
                                         const vnplugin5::ReadResource::Request* request,
                                         vnplugin5::ReadResource::Response* response) override {
    response->set_private_(request->private_());
    grpc::ServerUnaryReactor* reactor = context->DefaultReactor();
    reactor->Finish(grpc::Status::OK);
    return reactor;
  }
};

}  // namespace

int main() {
  // As the plug-in does: on Windows the handshake line would end in CR LF otherwise.
  platform::PrepareToServe();
  const char* client_cert = std::getenv("PLUGIN_CLIENT_CERT");
  std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
  std::string cert_field;
  if (client_cert != nullptr && *client_cert != '\0') {
    auto pair = devhost::GenerateClientCertificate();
    if (!pair) {
      std::fprintf(stderr, "%s\n", pair.error().message().c_str());
      return 1;
    }
    grpc::SslServerCredentialsOptions ssl(
        GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    ssl.pem_root_certs = client_cert;
    ssl.pem_key_cert_pairs.push_back({pair->private_key_pem, pair->certificate_pem});
    credentials = grpc::SslServerCredentials(ssl);
    cert_field = certificateField(pair->certificate_pem);
  }

  grpc::EnableDefaultHealthCheckService(true);
  grpc::ServerBuilder builder;
  Controller controller;
  builder.RegisterService(&controller);
  Echo echo;
  const char* echoing = std::getenv("VN_BASELINE_ECHO");
  if (echoing != nullptr && std::string_view(echoing) == "1") builder.RegisterService(&echo);
  int port = 0;
  builder.AddListeningPort("127.0.0.1:0", credentials, &port);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || port == 0) {
    std::fprintf(stderr, "baseline: cannot listen\n");
    return 1;
  }
  controller.server = server.get();
  server->GetHealthCheckService()->SetServingStatus("plugin", true);
  const std::string line =
      "1|5|tcp|127.0.0.1:" + std::to_string(port) + "|grpc|" + cert_field + "\n";
  if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
  server->Wait();
  return 0;
}
