// The layer between main and the plug-in server: turns a provider constructor into the plug-in
// sets offered under each protocol version, with the handshake values this plug-in shares with
// its host.
//
// Serve runs once per process. The provider is constructed exactly once, before anything is
// checked or printed, and one protocol-5 service serves it for the life of the process.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "hostbridge/serve_config.h"
#include "plugin/resource_provider.h"
#include "vnplugin5.grpc.pb.h"

namespace plugin {

using HandshakeConfig = hostbridge::HandshakeConfig;
using ServeConfig = hostbridge::ServeConfig;
using PluginSet = hostbridge::PluginSet;

using ProviderFunc = std::function<std::shared_ptr<ResourceProvider>()>;
using ProvisionerFunc = std::function<std::shared_ptr<ResourceProvisioner>()>;
using GRPCProviderFunc = std::function<std::shared_ptr<grpc::Service>()>;
using GRPCProvisionerFunc = std::function<std::shared_ptr<vnplugin5::Provisioner::Service>()>;

// Wraps a provider in the protocol-5 service, or returns null when the provider is not the
// framework's own (only that one can be served over protocol 5).
using GRPCProviderAdapterFunc =
    std::function<std::shared_ptr<grpc::Service>(const std::shared_ptr<ResourceProvider>&)>;
using GRPCProvisionerAdapterFunc = std::function<std::shared_ptr<vnplugin5::Provisioner::Service>(
    const std::shared_ptr<ResourceProvisioner>&)>;

struct ServeOpts {
  plugin::ProviderFunc NewProvider;
  plugin::ProvisionerFunc NewProvisioner;
  plugin::GRPCProviderFunc NewGRPCProvider;
  plugin::GRPCProvisionerFunc NewGRPCProvisioner;
  // How Serve recognises and wraps the framework's provider and provisioner.
  GRPCProviderAdapterFunc GRPCProviderAdapter;
  GRPCProvisionerAdapterFunc GRPCProvisionerAdapter;
};

inline constexpr std::string_view kMagicCookieKey = "VN_PLUGIN_MAGIC_COOKIE";
inline constexpr std::string_view kMagicCookieValue =
    "41c9979ea51c9be1de2d74f376041363e7fb92c008c8037a716486e770c0fad1";

// The handshake of this plug-in and its host.
HandshakeConfig Handshake();

// Protocol 4: a fresh provider per dispense.
class ResourceProviderPlugin final : public hostbridge::Plugin {
 public:
  explicit ResourceProviderPlugin(plugin::ProviderFunc provider)
      : NewProvider(std::move(provider)) {}
  base::Result<std::shared_ptr<void>> Server(hostbridge::MuxBroker* broker) override;

  plugin::ProviderFunc NewProvider;
};

class ResourceProvisionerPlugin final : public hostbridge::Plugin {
 public:
  explicit ResourceProvisionerPlugin(plugin::ProvisionerFunc provisioner)
      : NewProvisioner(std::move(provisioner)) {}
  base::Result<std::shared_ptr<void>> Server(hostbridge::MuxBroker* broker) override;

  plugin::ProvisionerFunc NewProvisioner;
};

// Protocol 5: registers the one provider service on the gRPC server.
class GRPCProviderPlugin final : public hostbridge::GRPCPlugin {
 public:
  explicit GRPCProviderPlugin(plugin::GRPCProviderFunc provider)
      : NewService(std::move(provider)) {}
  base::Status RegisterServices(hostbridge::GRPCBroker& broker,
                                hostbridge::RuntimeServer& server) override;

  plugin::GRPCProviderFunc NewService;
};

class GRPCProvisionerPlugin final : public hostbridge::GRPCPlugin {
 public:
  explicit GRPCProvisionerPlugin(plugin::GRPCProvisionerFunc provisioner)
      : NewService(std::move(provisioner)) {}
  base::Status RegisterServices(hostbridge::GRPCBroker& broker,
                                hostbridge::RuntimeServer& server) override;

  plugin::GRPCProvisionerFunc NewService;
};

// Version 4 always; version 5 when a protocol-5 provider or provisioner exists.
std::map<int, PluginSet> pluginSet(const ServeOpts& opts);

// A gRPC server with exactly `options` and nothing else.
std::unique_ptr<hostbridge::RuntimeServer> DefaultGRPCServer(hostbridge::ServerOptions options);

// Everything Serve does short of serving: constructs the provider (once) and fills in
// `opts.NewGRPCProvider`, then builds the configuration.
ServeConfig NewServeConfig(ServeOpts& opts);

// Returns when the plug-in server returns; the process should then end with status 0.
void Serve(ServeOpts opts);

}  // namespace plugin
