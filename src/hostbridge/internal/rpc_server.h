// The protocol-4 plug-in server, kept to its least: it takes the host's connection (over TLS
// when automatic mutual TLS is on) and raises the completion signal when the host closes it, so
// that the process ends cleanly. It serves none of the legacy calls.
//
// Under TLS the host is the peer that completes a handshake with a trusted client certificate.
// Every connection's handshake runs at once and must finish within HandshakeTimeout, so a peer
// that connects and stays silent, or fails its handshake, costs only its own connection: the
// host's is served regardless. Without TLS nothing tells the host apart, and the first
// connection is taken as the host's.
//
// Serve runs on one thread (it starts one more to accept connections); the object is not
// otherwise shared.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "hostbridge/internal/logger.h"
#include "hostbridge/internal/server_protocol.h"
#include "hostbridge/internal/tls.h"
#include "hostbridge/serve_config.h"
#include "platform/platform.h"

namespace hostbridge::internal {

class RPCServer final : public ServerProtocol {
 public:
  static constexpr std::chrono::milliseconds kHandshakeTimeout{10000};

  PluginSet Plugins;
  std::optional<TLSConfig> TLS;
  std::shared_ptr<platform::PipeDrainer> Stdout;
  std::shared_ptr<platform::PipeDrainer> Stderr;
  std::shared_ptr<DoneSignal> DoneCh;
  // Where shortages that hold up accepting are logged (see LogShortages); may be null.
  std::shared_ptr<Logger> Log;
  std::chrono::milliseconds HandshakeTimeout = kHandshakeTimeout;

  base::Status Init() override { return base::Ok(); }
  void Serve(platform::TcpListener& listener) override;

 private:
  void serveTLS(platform::TcpListener& listener);
};

}  // namespace hostbridge::internal
