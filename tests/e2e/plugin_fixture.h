// Shared set-up of the end-to-end tests: where the plug-in executable is, and how a test host
// launches it. The executable comes from the build folder in VN_BUILD_DIR.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devhost/plugin_client.h"
#include "devhost/plugin_process.h"

namespace e2e {

// Bound on every wait; generous because sanitizer builds start slowly.
inline constexpr std::chrono::seconds kTimeout{20};

// The plug-in the tests launch: the build's own, or the one VN_E2E_PLUGIN names (the Windows
// build's executable, run through VN_E2E_LAUNCHER).
inline std::string PluginExecutable() {
  if (const char* plugin = std::getenv("VN_E2E_PLUGIN")) return plugin;
  const char* dir = std::getenv("VN_BUILD_DIR");
  return std::string(dir == nullptr ? "." : dir) + "/src/vantor-provider-dyn";
}

// The command that runs the plug-in (devhost::LaunchOptions::launcher), given as one text in
// VN_E2E_LAUNCHER: "tests/windows/wine.sh run PREFIX" for the Windows executable. Empty: none.
inline std::string PluginLauncher() {
  const char* launcher = std::getenv("VN_E2E_LAUNCHER");
  return launcher == nullptr ? "" : launcher;
}

// Options of a host that offers protocol 5 over plain TCP; tests change what they examine. The
// plug-in's environment is otherwise empty but for the sanitizer settings of a sanitizer build,
// so that it stops on the first fault there too.
inline devhost::LaunchOptions PlainOptions() {
  devhost::LaunchOptions options;
  options.executable = PluginExecutable();
  options.launcher = devhost::LauncherWords(PluginLauncher());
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

// The date and time that begin each plain log line, and their pattern.
inline constexpr size_t kTimeLength = sizeof("2006/01/02 15:04:05") - 1;
inline constexpr const char* kTimePattern = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";

// Standard error after its first line, which must be the plain log line of the plug-in's name and
// release version that it writes on start.
inline std::string AfterVersionLine(const std::string& standard_error) {
  const size_t end = standard_error.find('\n');
  const std::string first = standard_error.substr(0, end);
  EXPECT_THAT(first.substr(0, kTimeLength), ::testing::MatchesRegex(kTimePattern));
  EXPECT_EQ(first.substr(std::min(kTimeLength, first.size())),
            " [INFO] vantor-provider-dyn " VN_PLUGIN_VERSION);
  return end == std::string::npos ? "" : standard_error.substr(end + 1);
}

// Fails the test when the plug-in's standard error holds a sanitizer's report: in a sanitizer
// build a leak found at exit, or any fault, ends the plug-in with one.
inline void ExpectNoSanitizerReport(const devhost::PluginProcess& plugin) {
  ASSERT_TRUE(plugin.process().WaitForOutputClosed(kTimeout));
  const std::string log = plugin.process().StandardError();
  EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
  EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
}

// Shuts the plug-in down through the controller and expects exit status 0 and no sanitizer
// report.
inline void ShutdownAndExpectCleanExit(devhost::PluginProcess& plugin,
                                       const devhost::PluginClient& client) {
  auto sent = client.Shutdown();
  EXPECT_TRUE(sent.has_value()) << sent.error().message();
  EXPECT_EQ(plugin.WaitForExit(kTimeout), devhost::ExitStatus::Code(0));
  ExpectNoSanitizerReport(plugin);
}

}  // namespace e2e
