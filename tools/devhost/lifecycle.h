// The lifecycle step: one dyn_record taken through everything a host does with a resource, each
// call printed as its request and its answer, followed by the Dyn API requests it caused:
//
//   schema -> prepare the provider configuration -> configure (the Dyn login) -> validate
//   -> plan and apply a create -> read -> plan and apply an update of the value
//   -> plan a change of the name (a replacement) and apply it as the host does, a destroy of the
//      old record and the create of the new one
//   -> import by type/zone/fqdn, and by type/zone/fqdn/id, each read as a host does after import
//   -> plan and apply a destroy
//
// The provider configuration is left to the plug-in's environment (DYN_CUSTOMER_NAME,
// DYN_USERNAME, DYN_PASSWORD); the Dyn requests are read from the dyn-emulator that DYN_API_URL
// points at (emulator_requests.h), and left out, with a note why, when there is none.
#pragma once

#include <string_view>

#include "base/error.h"
#include "devhost/provider_steps.h"

namespace devhost {

// Runs the lifecycle of an A record "www" in `zone` (which must exist at Dyn), renamed "web" on
// the way; both names start with `name_prefix`. Fails at the first call that fails or answers
// with an error.
base::Status RunLifecycle(ProviderSession& session, std::string_view zone,
                          std::string_view name_prefix = "");

}  // namespace devhost
