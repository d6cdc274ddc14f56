/*
 * Builds the client, sets its tracing and logs in, returning the error of the first step that
 * fails, so a client is handed out only after a successful login.
 */
#include "dynapi/logged_in_client.h"

#include <utility>

#include "helper/logging/log_level.h"

namespace dynapi {

base::Result<ConvenientClient> LoggedInClient(const Credentials& credentials,
                                              const platform::Environment& env,
                                              std::shared_ptr<const StopSignal> stop) {
  ASSIGN_OR_RETURN(ConvenientClient client,
                   NewConvenientClient(credentials.CustomerName, env, std::move(stop)));
  const std::string level = helper::logging::LogLevel(env);
  // Set before Login, so the choice already applies to the login request.
  client.Verbose(level == "DEBUG" || level == "TRACE");
  RETURN_IF_ERROR(client.Login(credentials.Username, credentials.Password));
  return client;
}

}  // namespace dynapi
