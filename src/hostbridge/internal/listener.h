// The loopback listener of the plug-in server (and of the broker's extra connections): the first
// port of the range PLUGIN_MIN_PORT..PLUGIN_MAX_PORT that can be bound on 127.0.0.1.
#pragma once

#include <memory>

#include "base/error.h"
#include "platform/platform.h"

namespace hostbridge::internal {

// Binds the socket itself, so the port reported is the one held: no other process can take it
// between the search and the serving.
base::Result<std::unique_ptr<platform::TcpListener>> serverListener_tcp(
    const platform::Environment& env);

}  // namespace hostbridge::internal
