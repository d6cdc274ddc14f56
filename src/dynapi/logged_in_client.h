// The logged-in client as the provider makes it from its settings: the one way to open a Dyn
// session, shared by the provider's configuration and the tools that talk to Dyn for a user.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "dynapi/convenient_client.h"
#include "dynapi/stop_signal.h"
#include "platform/platform.h"

namespace dynapi {

// Who logs in. The password is never logged, and never part of an error.
struct Credentials {
  std::string CustomerName;
  std::string Username;
  std::string Password;
};

// A client for `credentials.CustomerName`, set up from `env` (NewConvenientClient: the API's
// address and trust, the proxy, the time limits), tracing its requests when VN_LOG asks for
// DEBUG or TRACE, giving up once `stop` is raised (never when null), and logged in. Fails with
// the reason the client could not be set up, or with the login's error as Login gives it.
base::Result<ConvenientClient> LoggedInClient(const Credentials& credentials,
                                              const platform::Environment& env,
                                              std::shared_ptr<const StopSignal> stop = nullptr);

}  // namespace dynapi
