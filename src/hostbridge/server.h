// The plug-in server's start-up: cookie check, version negotiation, loopback listener, automatic
// mutual TLS, the handshake line on standard output, and serving until the protocol server
// signals completion.
//
// Serve runs once, on the main thread, and owns the process's standard handles from then on.
#pragma once

#include <string>

#include "hostbridge/serve_config.h"
#include "platform/platform.h"

namespace hostbridge {

inline constexpr int kCoreProtocolVersion = 1;

// Returns when serving has ended or start-up failed in a way that ends quietly. A missing or
// wrong cookie, or pipes that cannot be made, end the process with status 1 instead. The caller
// should end the process right after: a provider call may still be running.
void Serve(ServeConfig config);

struct NegotiatedProtocol {
  int version = 0;
  std::string protocol;  // "grpc" or "netrpc"
  PluginSet plugins;
};

// Picks the highest version of `config.VersionedPlugins` that the host lists in
// PLUGIN_PROTOCOL_VERSIONS, or else the lowest one. Unparsable entries are reported on `stderr`.
NegotiatedProtocol protocolVersion(ServeConfig& config, const platform::Environment& env,
                                   platform::Writer& stderr_out);

// "1|<version>|tcp|<address>|<protocol>|<certificate>\n".
std::string HandshakeLine(int version, const platform::TcpListener& listener,
                          const std::string& protocol, const std::string& cert_base64);

}  // namespace hostbridge
