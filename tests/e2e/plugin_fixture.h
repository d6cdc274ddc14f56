// Shared set-up of the end-to-end tests: where the plug-in executable is, and how a test host
// launches it. The executable comes from the build folder in VN_BUILD_DIR.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "devhost/plugin_client.h"
#include "devhost/plugin_process.h"

namespace e2e {

// Bound on every wait; generous because sanitizer builds start slowly.
inline constexpr std::chrono::seconds kTimeout{20};

inline std::string PluginExecutable() {
  const char* dir = std::getenv("VN_BUILD_DIR");
  return std::string(dir == nullptr ? "." : dir) + "/src/vantor-provider-dyn";
}

// Options of a host that offers protocol 5 over plain TCP; tests change what they examine. The
// plug-in's environment is otherwise empty but for the sanitizer settings of a sanitizer build,
// so that it stops on the first fault there too.
inline devhost::LaunchOptions PlainOptions() {
  devhost::LaunchOptions options;
  options.executable = PluginExecutable();
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) options.environment[name] = value;
  }
  options.auto_mtls = false;
  options.handshake_timeout = kTimeout;
  return options;
}

// Launches the plug-in and fails the test when it does not hand back a handshake.
inline std::unique_ptr<devhost::PluginProcess> LaunchOrFail(const devhost::LaunchOptions& options) {
  auto plugin = devhost::PluginProcess::Launch(options);
  EXPECT_TRUE(plugin.has_value()) << plugin.error().message();
  return plugin ? std::move(*plugin) : nullptr;
}

// Shuts the plug-in down through the controller and expects exit status 0.
inline void ShutdownAndExpectCleanExit(devhost::PluginProcess& plugin,
                                       const devhost::PluginClient& client) {
  auto sent = client.Shutdown();
  EXPECT_TRUE(sent.has_value()) << sent.error().message();
  EXPECT_EQ(plugin.WaitForExit(kTimeout), devhost::ExitStatus::Code(0));
}

}  // namespace e2e
