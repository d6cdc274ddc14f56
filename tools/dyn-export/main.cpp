// dyn-export: the command. Everything but the process's own streams and its interrupt is in
// dyn_export.h.
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "dyn-export/dyn_export.h"
#include "dynapi/stop_signal.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // TLS may write to a connection the API has closed; that is an error to handle, not the end.
  platform::IgnoreBrokenPipes();
  auto stop = std::make_shared<dynapi::StopSource>();
  // Ctrl-C ends the export at once, and nothing is written.
  auto interrupts = platform::InterruptSubscription::Subscribe([stop] { stop->Stop(); });
  const int err = platform::StandardErrorHandle();
  dyn_export::Console console{&std::cout, platform::HandleWriter(err), platform::IsTerminal(err)};
  const int status = dyn_export::Main(args, platform::ProcessEnvironment(), console, stop);
  std::cout.flush();
  return status;
}
