// The protocol-4 plug-in server, kept to its least: it takes the host's connection (over TLS
// when automatic mutual TLS is on) and raises the completion signal when the host closes it, so
// that the process ends cleanly. It serves none of the legacy calls.
//
// Serve runs on one thread; the object is not otherwise shared.
#pragma once

#include <memory>
#include <optional>

#include "hostbridge/serve_config.h"
#include "hostbridge/server_protocol.h"
#include "hostbridge/tls.h"
#include "platform/platform.h"

namespace hostbridge {

class RPCServer final : public ServerProtocol {
 public:
  PluginSet Plugins;
  std::optional<TLSConfig> TLS;
  std::shared_ptr<platform::PipeDrainer> Stdout;
  std::shared_ptr<platform::PipeDrainer> Stderr;
  std::shared_ptr<DoneSignal> DoneCh;

  base::Status Init() override { return base::Ok(); }
  void Serve(platform::TcpListener& listener) override;
};

}  // namespace hostbridge
