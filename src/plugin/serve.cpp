/*
 * Turns the caller's constructors into a serving configuration and hands it to the host bridge.
 * Serve calls NewServeConfig, which first adapts plain providers and provisioners into gRPC
 * services stored back in `opts`, then has pluginSet build the versioned sets from those
 * constructors. The plugin classes run them later, when the bridge asks for a server or for
 * service registration.
 */
#include "plugin/serve.h"

#include "hostbridge/server.h"

namespace plugin {

HandshakeConfig Handshake() {
  HandshakeConfig h;
  h.ProtocolVersion = 4;
  h.MagicCookieKey = std::string(kMagicCookieKey);
  h.MagicCookieValue = std::string(kMagicCookieValue);
  return h;
}

base::Result<std::shared_ptr<void>> ResourceProviderPlugin::Server(hostbridge::MuxBroker*) {
  // Version 4 is listed even with an empty constructor, so its absence surfaces here as an error.
  if (!NewProvider) return base::Fail("no provider");
  return std::shared_ptr<void>(NewProvider());
}

base::Result<std::shared_ptr<void>> ResourceProvisionerPlugin::Server(hostbridge::MuxBroker*) {
  if (!NewProvisioner) return base::Fail("no provisioner");
  return std::shared_ptr<void>(NewProvisioner());
}

base::Status GRPCProviderPlugin::RegisterServices(hostbridge::GRPCBroker&,
                                                  hostbridge::RuntimeServer& server) {
  // pluginSet creates this plugin only for a non-empty constructor, so the call needs no check.
  server.RegisterService(NewService());
  return base::Ok();
}

base::Status GRPCProvisionerPlugin::RegisterServices(hostbridge::GRPCBroker&,
                                                     hostbridge::RuntimeServer& server) {
  server.RegisterService(NewService());
  return base::Ok();
}

std::map<int, PluginSet> pluginSet(const ServeOpts& opts) {
  std::map<int, PluginSet> sets;
  sets[4] = PluginSet{
      {"provider", std::make_shared<ResourceProviderPlugin>(opts.NewProvider)},
      {"provisioner", std::make_shared<ResourceProvisionerPlugin>(opts.NewProvisioner)},
  };
  // Return before `sets[5]`, since that lookup alone would insert an empty version 5 set.
  if (!opts.NewGRPCProvider && !opts.NewGRPCProvisioner) return sets;
  PluginSet& v5 = sets[5];
  if (opts.NewGRPCProvider) {
    v5["provider"] = std::make_shared<GRPCProviderPlugin>(opts.NewGRPCProvider);
  }
  if (opts.NewGRPCProvisioner) {
    v5["provisioner"] = std::make_shared<GRPCProvisionerPlugin>(opts.NewGRPCProvisioner);
  }
  return sets;
}

std::unique_ptr<hostbridge::RuntimeServer> DefaultGRPCServer(hostbridge::ServerOptions options) {
  return std::make_unique<hostbridge::RuntimeServer>(std::move(options));
}

ServeConfig NewServeConfig(ServeOpts& opts) {
  // A gRPC constructor supplied by the caller wins, and NewProvider is then not called here.
  if (!opts.NewGRPCProvider && opts.NewProvider) {
    std::shared_ptr<ResourceProvider> provider = opts.NewProvider();
    std::shared_ptr<grpc::Service> service;
    if (opts.GRPCProviderAdapter) service = opts.GRPCProviderAdapter(provider);
    // The captured shared_ptr keeps the service alive and makes each call return the same
    // instance; a null service leaves version 5 without a provider.
    if (service) opts.NewGRPCProvider = [service] { return service; };
  }
  if (!opts.NewGRPCProvisioner && opts.NewProvisioner) {
    std::shared_ptr<ResourceProvisioner> provisioner = opts.NewProvisioner();
    std::shared_ptr<vnplugin5::Provisioner::Service> service;
    if (opts.GRPCProvisionerAdapter) service = opts.GRPCProvisionerAdapter(provisioner);
    if (service) opts.NewGRPCProvisioner = [service] { return service; };
  }
  ServeConfig config;
  // Assigns only the handshake base part of `config`.
  static_cast<HandshakeConfig&>(config) = Handshake();
  // Must follow both adapter steps, because pluginSet reads the constructors they fill in.
  config.VersionedPlugins = pluginSet(opts);
  config.NewGRPCServer = DefaultGRPCServer;
  return config;
}

void Serve(ServeOpts opts) { hostbridge::Serve(NewServeConfig(opts)); }

}  // namespace plugin
