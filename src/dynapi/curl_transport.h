// CurlTransport: HTTPS exchanges through libcurl with OpenSSL.
//
// Certificates are always verified (the system's roots, or only those of a given PEM bundle),
// TLS 1.2 is the least version accepted, only https URLs are fetched, redirects are never
// followed and no time-outs are set. The proxy comes from the standard variables for HTTPS
// (HTTPS_PROXY or https_proxy, with the exclusion list of NO_PROXY or no_proxy), read once when the
// transport is made; without them requests go direct.
//
// Connections and TLS sessions are reused: each exchange borrows an easy handle from a pool
// (taken and put back under a short lock; the exchange itself runs unlocked), and a handle keeps
// its kept-alive connection between exchanges, so a thread issuing requests one after another
// uses one connection, and N threads at most N. The handles share one TLS session and DNS cache,
// so a new connection resumes a session instead of paying a full handshake.
//
// Thread-safe. Must outlive no exchange in flight; destroyed when the last client lets go of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "dynapi/transport.h"
#include "platform/platform.h"

namespace dynapi {

// A PEM bundle to trust instead of the system's roots.
inline constexpr std::string_view kEnvCAFile = "DYN_API_CA_FILE";

struct CurlTransportSettings {
  std::string ca_file;   // empty: the system's roots
  std::string proxy;     // empty: no proxy
  std::string no_proxy;  // hosts that bypass the proxy, in the standard list form
};

// The settings the environment gives: DYN_API_CA_FILE, the HTTPS proxy variables (upper case
// first) and their exclusion list.
CurlTransportSettings TransportSettingsFromEnvironment(const platform::Environment& env);

class CurlTransport final : public Transport {
 public:
  // Fails when libcurl cannot be set up.
  static base::Result<std::shared_ptr<CurlTransport>> Create(CurlTransportSettings settings);
  ~CurlTransport() override;

  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  // Fails with "<Method> "<url>": <reason>" when no answer arrived, and before anything is sent
  // when libcurl refuses one of the exchange's options ("cannot set the HTTPS option CAINFO: ...");
  // an answer whose body broke off comes back with `body_error` set.
  base::Result<HttpResponse> RoundTrip(const HttpRequest& request) override;

  // How many connections the transport has opened so far.
  int64_t ConnectionsOpened() const { return connections_opened_.load(); }

 private:
  struct Shared;  // the share handle and its locks
  explicit CurlTransport(CurlTransportSettings settings, std::unique_ptr<Shared> shared);

  void* acquire();             // an easy handle from the pool, or a new one (null on failure)
  void release(void* handle);  // back into the pool

  const CurlTransportSettings settings_;
  std::unique_ptr<Shared> shared_;
  std::mutex pool_mu_;
  std::vector<void*> idle_;  // guarded by pool_mu_
  std::atomic<int64_t> connections_opened_{0};
};

}  // namespace dynapi
