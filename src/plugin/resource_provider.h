// The framework-side interfaces that Serve is given constructors for. Header-only and free of
// the RPC runtime, so the framework can implement them without linking the plug-in server.
#pragma once

namespace plugin {

// A resource provider; the framework's Provider implements it. Only the framework's own provider
// can be served over protocol 5 (see ServeOpts::GRPCProviderAdapter).
class ResourceProvider {
 public:
  virtual ~ResourceProvider() = default;
};

// A resource provisioner (this program has none).
class ResourceProvisioner {
 public:
  virtual ~ResourceProvisioner() = default;
};

}  // namespace plugin
