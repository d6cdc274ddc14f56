#include "hostbridge/internal/listener.h"

#include <algorithm>
#include <cstdint>

#include "base/format.h"
#include "base/parse_int.h"

namespace hostbridge::internal {
namespace {

// How often gRPC may find the port taken that the search had just found free (see
// RuntimeServer::Start) before the start counts as failed: once is a rare accident, this often
// no accident.
constexpr int kMostPortsLost = 8;

// A port bound from the environment: unset reads as 0; otherwise a signed decimal of 32 bits.
base::Result<int64_t> parsePort(const std::string& text) {
  if (text.empty()) return int64_t{0};
  return base::StrconvParseInt(text, 32);
}

// The ports PLUGIN_MIN_PORT..PLUGIN_MAX_PORT name, clipped to those that can be bound.
struct PortRange {
  int first = 0;
  int last = 0;
};

base::Result<PortRange> portRange(const platform::Environment& env) {
  const auto min_port = parsePort(env.Get("PLUGIN_MIN_PORT"));
  if (!min_port) {
    return base::Failf("Couldn't get value from PLUGIN_MIN_PORT: %v", min_port.error());
  }
  const auto max_port = parsePort(env.Get("PLUGIN_MAX_PORT"));
  if (!max_port) {
    return base::Failf("Couldn't get value from PLUGIN_MAX_PORT: %v", max_port.error());
  }
  if (*min_port > *max_port) {
    return base::Failf("ENV_MIN_PORT value of %d is greater than PLUGIN_MAX_PORT value of %d",
                       *min_port, *max_port);
  }
  // Ports outside 0..65535 can never be bound; skipping them gives the same answer without
  // billions of futile attempts. An empty range is one whose first port is after its last.
  return PortRange{.first = static_cast<int>(std::clamp<int64_t>(*min_port, 0, 65536)),
                   .last = static_cast<int>(std::clamp<int64_t>(*max_port, -1, 65535))};
}

// The first port from `first` to `last` that can be bound on 127.0.0.1.
base::Result<std::unique_ptr<platform::TcpListener>> listenInRange(int first, int last) {
  for (int port = first; port <= last; ++port) {
    auto listener = platform::ListenTcp("127.0.0.1", port);
    if (listener) return listener;
  }
  return base::Fail("Couldn't bind plugin TCP listener");
}

}  // namespace

base::Result<std::unique_ptr<platform::TcpListener>> serverListener_tcp(
    const platform::Environment& env) {
  ASSIGN_OR_RETURN(const PortRange range, portRange(env));
  return listenInRange(range.first, range.last);
}

base::Status startOnListener(std::unique_ptr<platform::TcpListener>& listener,
                             const platform::Environment& env,
                             const std::function<base::Status(platform::TcpListener&)>& start) {
  for (int lost = 0;; ++lost) {
    base::Status started = start(*listener);
    if (started || platform::kHandsOverConnections) return started;
    // A start that failed with the port still free failed for another reason than the port.
    const int port = listener->Port();
    if (platform::ListenTcp("127.0.0.1", port) || lost == kMostPortsLost) return started;
    ASSIGN_OR_RETURN(const PortRange range, portRange(env));
    // A range from port 0 lets the system choose again; otherwise the search goes on after the
    // lost port.
    const int next = range.first == 0 ? 0 : port + 1;
    ASSIGN_OR_RETURN(listener, listenInRange(next, range.last));
  }
}

void LogShortages(platform::TcpListener& listener, std::shared_ptr<Logger> log) {
  listener.SetShortageHandler([&listener, log = std::move(log)](const std::string& reason) {
    log->Error("plugin accept error, retrying", "error", reason, "address", listener.Address());
  });
}

}  // namespace hostbridge::internal
