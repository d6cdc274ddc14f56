// What the plug-in server is given to serve: the handshake values, the plug-in sets offered
// under each protocol version, the gRPC server factory and the logger.
//
// Plain values; a ServeConfig is built once by the caller of Serve and read by it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "hostbridge/internal/logger.h"
#include "hostbridge/internal/tls.h"
#include "hostbridge/runtime_server.h"

namespace hostbridge {

class GRPCBroker;
// The legacy protocol's broker; the legacy protocol is not served here, so it stays opaque.
class MuxBroker;

struct HandshakeConfig {
  unsigned ProtocolVersion = 0;
  std::string MagicCookieKey;
  std::string MagicCookieValue;
};

// Any entry of a plug-in set. Which sides it offers is found by asking for Plugin or GRPCPlugin.
class PluginObject {
 public:
  virtual ~PluginObject() = default;
};

// The legacy side of a plug-in.
class Plugin : public virtual PluginObject {
 public:
  // The object to serve over the legacy protocol for one dispense.
  virtual base::Result<std::shared_ptr<void>> Server(MuxBroker* broker) = 0;
};

// The gRPC side of a plug-in.
class GRPCPlugin : public virtual PluginObject {
 public:
  // Registers the plug-in's services on `server`, which has not started yet.
  virtual base::Status RegisterServices(GRPCBroker& broker, RuntimeServer& server) = 0;
};

using PluginSet = std::map<std::string, std::shared_ptr<PluginObject>>;

struct ServeConfig : HandshakeConfig {
  std::function<base::Result<internal::TLSConfig>()> TLSProvider;
  std::optional<PluginSet> Plugins;
  std::map<int, PluginSet> VersionedPlugins;
  GRPCServerFunc NewGRPCServer;
  std::shared_ptr<hostbridge::internal::Logger> Log;
};

}  // namespace hostbridge
