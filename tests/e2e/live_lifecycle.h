// The live mode of the lifecycle test: the real plug-in, launched as a host launches it, takes
// dyn_record instances through their whole life at the real Dyn API (its default base URL), in
// a zone the tester names, on records whose names start with a random prefix. Whatever happens
// on the way, a clean-up with a Dyn client of its own then removes every record at those names,
// so a failed step leaves nothing behind at Dyn.
//
// The live mode runs only when DYN_LIVE is "1" and DYN_CUSTOMER_NAME, DYN_USERNAME, DYN_PASSWORD
// and DYN_TEST_ZONE are all set; the tests run the same code against the emulator by passing
// DYN_API_URL and DYN_API_CA_FILE in `LiveRun::environment`.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "base/error.h"
#include "platform/platform.h"

namespace e2e {

struct LiveSettings {
  std::string customer_name;
  std::string username;
  std::string password;
  std::string zone;
};

// The settings, or, when the live mode is off, why: DYN_LIVE is not "1" or a variable is unset.
base::Result<LiveSettings> LiveSettingsFrom(const platform::Environment& env);

// The variables of `env` that say how to reach Dyn from this machine (proxies, certificate
// bundles, time limits) and VN_LOG, for the plug-in and the clean-up. DYN_API_URL is not among
// them: the live mode talks to the default base URL.
std::map<std::string, std::string> LiveConnectionEnvironment(const platform::Environment& env);

// "vn-live-" and eight random hexadecimal digits.
std::string RandomRecordPrefix();

struct LiveRun {
  LiveSettings settings;
  // More of the environment of the plug-in and of the clean-up's client.
  std::map<std::string, std::string> environment;
  // The records are named PREFIX-www and PREFIX-web.
  std::string prefix;
  std::chrono::milliseconds call_timeout{std::chrono::minutes(2)};
};

struct LiveOutcome {
  // The lifecycle: its first failure, named by its step.
  base::Status lifecycle;
  // The clean-up: how many records it found at the lifecycle's names and removed.
  base::Result<int> removed;
};

// Runs the lifecycle, ends the plug-in, then cleans up. Talks to the API named by the
// environment: without DYN_API_URL in `run.environment`, the real one.
LiveOutcome RunLiveLifecycle(const LiveRun& run);

}  // namespace e2e
