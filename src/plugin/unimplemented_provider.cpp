/*
 * Returns null for a null provider, and otherwise a fresh service that keeps no link to it.
 */
#include "plugin/unimplemented_provider.h"

namespace plugin {

std::shared_ptr<vnplugin5::Provider::Service> UnimplementedProviderAdapter(
    const std::shared_ptr<ResourceProvider>& provider) {
  if (!provider) return nullptr;
  return std::make_shared<UnimplementedProviderService>();
}

}  // namespace plugin
