// dyn-export: the command. Everything but the process's own streams and its interrupt is in
// dyn_export.h.
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#if VN_OWN_OPENSSL
#include <openssl/crypto.h>
#endif

#include "base/cancellation.h"
#include "dyn-export/dyn_export.h"
#include "dynapi/stop_signal.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
#if VN_OWN_OPENSSL
  // As in the plug-in: this executable carries its own OpenSSL, and the machine's configuration
  // (openssl.cnf of OpenSSL's folder, or OPENSSL_CONF) is written for the machine's. Marking it
  // as loaded before the client starts OpenSSL keeps it from being read.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#endif
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // TLS may write to a connection the API has closed; that is an error to handle, not the end.
  platform::IgnoreBrokenPipes();
  auto cancellation = std::make_shared<base::Cancellation>();
  auto stop = std::make_shared<dynapi::CancellationSignal>(cancellation);
  // Ctrl-C ends the export at once, and nothing is written.
  auto interrupts =
      platform::InterruptSubscription::Subscribe([cancellation] { cancellation->Cancel(); });
  const int err = platform::StandardErrorHandle();
  dyn_export::Console console{&std::cout, platform::HandleWriter(err), platform::IsTerminal(err)};
  const int status = dyn_export::Main(args, platform::ProcessEnvironment(), console, stop);
  std::cout.flush();
  return status;
}
