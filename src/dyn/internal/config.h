// Config: the provider's settings, and the logged-in Dyn client made from them, which becomes the
// provider's meta value.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "dynapi/convenient_client.h"
#include "dynapi/stop_signal.h"
#include "platform/platform.h"

namespace dyn::internal {

struct Config {
  std::string CustomerName;
  std::string Username;
  std::string Password;  // never logged, and never part of an error

  // A client for CustomerName, set up from `env` (the API's address and trust, the proxy, the time
  // limits), tracing its requests when VN_LOG asks for DEBUG or TRACE, giving up once `stop` is
  // raised, and logged in with Username and Password. Fails with "Error setting up Dyn client:
  // %s" and the cause, before (a bad setting of the environment) or at the login.
  base::Result<dynapi::ConvenientClient> Client(
      const platform::Environment& env = platform::ProcessEnvironment(),
      std::shared_ptr<const dynapi::StopSignal> stop = nullptr) const;
};

}  // namespace dyn::internal
