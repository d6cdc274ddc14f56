// vantor-provider-dyn: the provider plug-in a Vantor host starts as a child process.
#include "dyn/provider.h"
#include "helper/logging/plain_logger.h"
#include "helper/plugin/callback_service.h"
#include "platform/platform.h"
#include "plugin/serve.h"

int main() {
  // The buffers of a large request (up to 4 MiB each, and the arrays of what it decodes) go back
  // to the system when freed instead of pinning the heap.
  platform::MapLargeAllocations(size_t{256} << 10);
  helper::logging::Printf("[INFO] vantor-provider-dyn %s", VN_PLUGIN_VERSION);
  plugin::ServeOpts opts;
  opts.NewProvider = [] { return dyn::Provider(); };
  opts.GRPCProviderAdapter = helper::plugin::NewGRPCProviderServer;
  plugin::Serve(std::move(opts));
  // Serving has ended. Threads of the RPC runtime may still be winding down, so the process ends
  // here rather than through static destructors.
  platform::Exit(0);
}
