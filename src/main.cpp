// vantor-provider-dyn: the provider plug-in a Vantor host starts as a child process.
#include <memory>
#include <vector>

#if VN_OWN_OPENSSL
#include <openssl/crypto.h>
#endif

#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "dyn/provider.h"
#include "helper/logging/plain_logger.h"
#include "helper/plugin/callback_service.h"
#include "helper/schema/provider.h"
#include "platform/platform.h"
#include "plugin/serve.h"

namespace {

// The providers Serve made (one for protocol 5, one per dispense of protocol 4), so that each is
// stopped, which ends its Dyn session, once serving has ended.
class Providers {
 public:
  std::shared_ptr<helper::schema::Provider> New() {
    auto provider = dyn::Provider();
    base::MutexLock lock(mu_);
    made_.push_back(provider);
    return provider;
  }

  void StopAll() {
    base::MutexLock lock(mu_);
    for (const auto& made : made_) {
      if (auto provider = made.lock()) (void)provider->Stop();
    }
  }

 private:
  base::Mutex mu_;
  std::vector<std::weak_ptr<helper::schema::Provider>> made_ GUARDED_BY(mu_);
};

}  // namespace

int main() {
#if VN_OWN_OPENSSL
  // This executable carries its own OpenSSL. The machine's configuration (openssl.cnf of
  // OpenSSL's folder, or OPENSSL_CONF) is written for the machine's OpenSSL: it can load that
  // one's modules and engines into this process, or set protocol and cipher limits that the
  // host's TLS cannot meet. Marking the configuration as loaded before any library starts
  // OpenSSL keeps every later start from reading it.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#endif
  // The buffers of a large request (up to 4 MiB each, and the arrays of what it decodes) go back
  // to the system when freed instead of pinning the heap.
  platform::MapLargeAllocations(size_t{256} << 10);
  helper::logging::Printf("[INFO] vantor-provider-dyn %s", VN_PLUGIN_VERSION);
  static Providers providers;
  plugin::ServeOpts opts;
  opts.NewProvider = [] { return providers.New(); };
  opts.GRPCProviderAdapter = helper::plugin::NewGRPCProviderServer;
  plugin::Serve(std::move(opts));
  // Serving has ended; a stop ends the providers' Dyn sessions (within a second). Threads of the
  // RPC runtime may still be winding down, so the process ends here rather than through static
  // destructors.
  providers.StopAll();
  platform::Exit(0);
}
