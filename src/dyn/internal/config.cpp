#include "dyn/internal/config.h"

#include <utility>

#include "helper/logging/log_level.h"
#include "helper/logging/plain_logger.h"

namespace dyn::internal {

base::Result<dynapi::ConvenientClient> Config::Client(
    const platform::Environment& env, std::shared_ptr<const dynapi::StopSignal> stop) const {
  auto client = dynapi::NewConvenientClient(CustomerName, env, std::move(stop));
  if (!client) return base::Failf("Error setting up Dyn client: %s", client.error());

  const std::string level = helper::logging::LogLevel(env);
  client->Verbose(level == "DEBUG" || level == "TRACE");

  if (base::Status login = client->Login(Username, Password); !login) {
    return base::Failf("Error setting up Dyn client: %s", login.error());
  }
  helper::logging::Printf("[INFO] Dyn client configured for customer: %s, user: %s", CustomerName,
                          Username);
  return client;
}

}  // namespace dyn::internal
