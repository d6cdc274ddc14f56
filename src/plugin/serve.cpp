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
  if (!ResourceProvider) return base::Fail("no provider");
  return std::shared_ptr<void>(ResourceProvider());
}

base::Result<std::shared_ptr<void>> ResourceProvisionerPlugin::Server(hostbridge::MuxBroker*) {
  if (!ResourceProvisioner) return base::Fail("no provisioner");
  return std::shared_ptr<void>(ResourceProvisioner());
}

base::Status GRPCProviderPlugin::GRPCServer(hostbridge::GRPCBroker&,
                                            hostbridge::RuntimeServer& server) {
  server.RegisterService(GRPCProvider());
  return base::Ok();
}

base::Status GRPCProvisionerPlugin::GRPCServer(hostbridge::GRPCBroker&,
                                               hostbridge::RuntimeServer& server) {
  server.RegisterService(GRPCProvisioner());
  return base::Ok();
}

std::map<int, PluginSet> pluginSet(const ServeOpts& opts) {
  std::map<int, PluginSet> sets;
  sets[4] = PluginSet{
      {"provider", std::make_shared<ResourceProviderPlugin>(opts.ProviderFunc)},
      {"provisioner", std::make_shared<ResourceProvisionerPlugin>(opts.ProvisionerFunc)},
  };
  if (!opts.GRPCProviderFunc && !opts.GRPCProvisionerFunc) return sets;
  PluginSet& v5 = sets[5];
  if (opts.GRPCProviderFunc) {
    v5["provider"] = std::make_shared<GRPCProviderPlugin>(opts.GRPCProviderFunc);
  }
  if (opts.GRPCProvisionerFunc) {
    v5["provisioner"] = std::make_shared<GRPCProvisionerPlugin>(opts.GRPCProvisionerFunc);
  }
  return sets;
}

std::unique_ptr<hostbridge::RuntimeServer> DefaultGRPCServer(hostbridge::ServerOptions options) {
  return std::make_unique<hostbridge::RuntimeServer>(std::move(options));
}

ServeConfig NewServeConfig(ServeOpts& opts) {
  if (!opts.GRPCProviderFunc && opts.ProviderFunc) {
    std::shared_ptr<ResourceProvider> provider = opts.ProviderFunc();
    std::shared_ptr<vnplugin5::Provider::Service> service;
    if (opts.GRPCProviderAdapter) service = opts.GRPCProviderAdapter(provider);
    if (service) opts.GRPCProviderFunc = [service] { return service; };
  }
  if (!opts.GRPCProvisionerFunc && opts.ProvisionerFunc) {
    std::shared_ptr<ResourceProvisioner> provisioner = opts.ProvisionerFunc();
    std::shared_ptr<vnplugin5::Provisioner::Service> service;
    if (opts.GRPCProvisionerAdapter) service = opts.GRPCProvisionerAdapter(provisioner);
    if (service) opts.GRPCProvisionerFunc = [service] { return service; };
  }
  ServeConfig config;
  static_cast<HandshakeConfig&>(config) = Handshake();
  config.VersionedPlugins = pluginSet(opts);
  config.GRPCServer = DefaultGRPCServer;
  return config;
}

void Serve(ServeOpts opts) { hostbridge::Serve(NewServeConfig(opts)); }

}  // namespace plugin
