// vantor-provider-dyn: the provider plug-in a Vantor host starts as a child process.
#include "helper/logging/plain_logger.h"
#include "platform/platform.h"
#include "plugin/serve.h"
#include "plugin/unimplemented_provider.h"

int main() {
  helper::logging::Printf("[INFO] vantor-provider-dyn %s", VN_PLUGIN_VERSION);
  plugin::ServeOpts opts;
  // Until the Dyn provider and the protocol adapter are in place, the plug-in completes the
  // handshake and the infrastructure services, and answers every provider call UNIMPLEMENTED.
  opts.NewProvider = [] { return std::make_shared<plugin::UnimplementedResourceProvider>(); };
  opts.GRPCProviderAdapter = plugin::UnimplementedProviderAdapter;
  plugin::Serve(std::move(opts));
  // Serving has ended. Threads of the RPC runtime may still be winding down, so the process ends
  // here rather than through static destructors.
  platform::Exit(0);
}
