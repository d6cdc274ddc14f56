// The Dyn login of dyn-export, from the variables the provider reads its defaults from.
#pragma once

#include "base/error.h"
#include "dynapi/logged_in_client.h"
#include "platform/platform.h"

namespace dyn_export::internal {

// DYN_CUSTOMER_NAME, DYN_USERNAME and DYN_PASSWORD. Fails, naming each variable that is unset or
// empty and what it holds: "set DYN_USERNAME (the Dyn user name) and DYN_PASSWORD (...)".
base::Result<dynapi::Credentials> CredentialsFromEnvironment(const platform::Environment& env);

}  // namespace dyn_export::internal
