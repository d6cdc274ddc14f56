// dyn-export: reads a whole Dyn zone through the provider's client and writes it as dyn_record
// resources with their import identifiers (docs/guides/adopting-a-zone.md). The program is this
// one function, so that tests run it in-process as well as through the executable.
#pragma once

#include <memory>
#include <ostream>
#include <span>
#include <string_view>

#include "dynapi/stop_signal.h"
#include "platform/platform.h"

namespace dyn_export {

// Exit statuses.
inline constexpr int kExported = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsageError = 2;
// Interrupted (Ctrl-C): 128 + SIGINT, as shells report it.
inline constexpr int kInterrupted = 130;

// Where the program writes.
struct Console {
  // The configuration, without --out; --help and --version.
  std::ostream* out = nullptr;
  // Progress, the summary, warnings and errors.
  std::shared_ptr<platform::Writer> err;
  // Whether `err` is a terminal, which gets a progress line kept up to date.
  bool err_is_terminal = false;
};

// Runs dyn-export with `args` (those after the program's name) and returns its exit status.
// Once `stop` is raised (never when null) the export ends within about a tenth of a second,
// writing nothing. Points the process's plain log at `console.err` for the time it runs.
int Main(std::span<const std::string_view> args, const platform::Environment& env,
         const Console& console, std::shared_ptr<const dynapi::StopSignal> stop = nullptr);

}  // namespace dyn_export
