/*
 * Builds a logged-in client from the configured credentials, passing any setup or login failure on
 * under one fixed prefix.
 */
#include "dyn/internal/config.h"

#include <utility>

#include "dynapi/logged_in_client.h"
#include "helper/logging/plain_logger.h"

namespace dyn::internal {

base::Result<dynapi::ConvenientClient> Config::Client(
    const platform::Environment& env, std::shared_ptr<const dynapi::StopSignal> stop) const {
  auto client = dynapi::LoggedInClient({CustomerName, Username, Password}, env, std::move(stop));
  if (!client) return base::Failf("Error setting up Dyn client: %s", client.error());
  // Reached only after the login succeeded; the password is deliberately absent from the
  // arguments.
  helper::logging::Printf("[INFO] Dyn client configured for customer: %s, user: %s", CustomerName,
                          Username);
  return client;
}

}  // namespace dyn::internal
