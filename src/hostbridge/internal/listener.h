// The loopback listener of the plug-in server (and of the broker's extra connections): the first
// port of the range PLUGIN_MIN_PORT..PLUGIN_MAX_PORT that can be bound on 127.0.0.1.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"
#include "hostbridge/internal/logger.h"
#include "platform/platform.h"

namespace hostbridge::internal {

// Binds the socket itself, so the port reported is the one held: no other process can take it
// between the search and the serving.
base::Result<std::unique_ptr<platform::TcpListener>> serverListener_tcp(
    const platform::Environment& env);

// Calls `start` with `listener`, which the search has just bound. Where the gRPC runtime binds
// the port itself (platform::kHandsOverConnections is false), `start` closes the listener and
// gives its port to gRPC, and another program may take the port in between: then the search
// goes on through the rest of the range (from port 0, the system chooses again), `listener`
// becomes the new one and `start` is called with it, until one start succeeds or the range is
// exhausted ("Couldn't bind plugin TCP listener"). Any other failure of `start` is returned as
// it is.
base::Status startOnListener(std::unique_ptr<platform::TcpListener>& listener,
                             const platform::Environment& env,
                             const std::function<base::Status(platform::TcpListener&)>& start);

// Logs each shortage that holds up accepting on `listener` (see platform::TcpListener) as one
// ERROR record "plugin accept error, retrying" with the reason and the address. Before accepting.
void LogShortages(platform::TcpListener& listener, std::shared_ptr<Logger> log);

}  // namespace hostbridge::internal
