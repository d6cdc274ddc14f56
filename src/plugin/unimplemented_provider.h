// Stand-ins that let the executable speak the handshake before the Dyn provider and the protocol
// adapter exist. They are not a provider: every protocol-5 call answers UNIMPLEMENTED.
#pragma once

#include <memory>

#include "plugin/serve.h"
#include "vnplugin5.grpc.pb.h"

namespace plugin {

// A resource provider with nothing behind it.
class UnimplementedResourceProvider final : public ResourceProvider {};

// The generated service base answers every method with status UNIMPLEMENTED.
class UnimplementedProviderService final : public vnplugin5::Provider::Service {};

// An adapter that serves any provider with UnimplementedProviderService.
std::shared_ptr<vnplugin5::Provider::Service> UnimplementedProviderAdapter(
    const std::shared_ptr<ResourceProvider>& provider);

}  // namespace plugin
