// Errors of the Dyn client as a person at a terminal reads them.
#pragma once

#include <string>
#include <string_view>

namespace dyn_export::internal {

// `message` with an API refusal ("server responded with 401 Unauthorized: {...}", the client's
// form) shortened to the status and the API's own error messages: "Dyn answered 401
// Unauthorized: login: Credentials you entered did not match ...". A message of another form, or
// an answer without messages, is returned as it is.
std::string ReadableError(std::string_view message);

}  // namespace dyn_export::internal
