#include "hostbridge/internal/listener.h"

#include <algorithm>
#include <cstdint>

#include "base/format.h"
#include "base/parse_int.h"

namespace hostbridge::internal {
namespace {

// A port bound from the environment: unset reads as 0; otherwise a signed decimal of 32 bits.
base::Result<int64_t> parsePort(const std::string& text) {
  if (text.empty()) return int64_t{0};
  return base::StrconvParseInt(text, 32);
}

}  // namespace

base::Result<std::unique_ptr<platform::TcpListener>> serverListener_tcp(
    const platform::Environment& env) {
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
  // billions of futile attempts.
  const int64_t first = std::max<int64_t>(*min_port, 0);
  const int64_t last = std::min<int64_t>(*max_port, 65535);
  for (int64_t port = first; port <= last; ++port) {
    auto listener = platform::ListenTcp("127.0.0.1", static_cast<int>(port));
    if (listener) return listener;
  }
  return base::Fail("Couldn't bind plugin TCP listener");
}

void LogShortages(platform::TcpListener& listener, std::shared_ptr<Logger> log) {
  listener.SetShortageHandler([&listener, log = std::move(log)](const std::string& reason) {
    log->Error("plugin accept error, retrying", "error", reason, "address", listener.Address());
  });
}

}  // namespace hostbridge::internal
