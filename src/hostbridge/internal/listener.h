// The loopback listener of the plug-in server (and of the broker's extra connections): the first
// port of the range PLUGIN_MIN_PORT..PLUGIN_MAX_PORT that can be bound on 127.0.0.1.
#pragma once

#include <memory>

#include "base/error.h"
#include "hostbridge/internal/logger.h"
#include "platform/platform.h"

namespace hostbridge::internal {

// Binds the socket itself, so the port reported is the one held: no other process can take it
// between the search and the serving.
base::Result<std::unique_ptr<platform::TcpListener>> serverListener_tcp(
    const platform::Environment& env);

// Logs each shortage that holds up accepting on `listener` (see platform::TcpListener) as one
// ERROR record "plugin accept error, retrying" with the reason and the address. Before accepting.
void LogShortages(platform::TcpListener& listener, std::shared_ptr<Logger> log);

}  // namespace hostbridge::internal
