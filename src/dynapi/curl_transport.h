// CurlTransport: HTTPS exchanges through libcurl with OpenSSL.
//
// Certificates are always verified (the system's roots, or only those of a given PEM bundle),
// TLS 1.2 is the least version accepted, only https URLs are fetched and redirects are never
// followed. No exchange can hang or grow without end: connecting (TLS handshake and proxy
// included) has a time limit, an exchange that receives no byte for the stall time is given up,
// an answer's body is read up to a size limit only, and a request's stop signal ends it within
// about a tenth of a second (an exchange looks at it that often while it waits). The proxy comes
// from the standard variables for HTTPS (HTTPS_PROXY or https_proxy, with the exclusion list of
// NO_PROXY or no_proxy), read once when the transport is made; without them requests go direct.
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
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "dynapi/transport.h"
#include "platform/platform.h"

namespace dynapi {

// A PEM bundle to trust instead of the system's roots.
inline constexpr std::string_view kEnvCAFile = "DYN_API_CA_FILE";
// The connect and stall time limits, in whole seconds.
inline constexpr std::string_view kEnvConnectTimeout = "DYN_API_CONNECT_TIMEOUT";
inline constexpr std::string_view kEnvStallTimeout = "DYN_API_STALL_TIMEOUT";

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout = std::chrono::seconds(10);
inline constexpr std::chrono::milliseconds kDefaultStallTimeout = std::chrono::seconds(60);
// No answer of the API comes near this; a larger one is refused rather than held in memory.
inline constexpr int64_t kDefaultMaxBodyBytes = int64_t{64} << 20;

struct CurlTransportSettings {
  // The only roots trusted; empty: the system's certificate store where it has one
  // (platform::kRootsInCertificateStore: Windows), else libcurl's built-in location.
  std::string ca_file;
  std::string proxy;     // empty: no proxy
  std::string no_proxy;  // hosts that bypass the proxy, in the standard list form
  // How long connecting may take, name resolution, TLS handshake and proxy tunnel included.
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  // How long an exchange may go without sending or receiving a byte.
  std::chrono::milliseconds stall_timeout = kDefaultStallTimeout;
  // The largest body read, declared or not.
  int64_t max_body_bytes = kDefaultMaxBodyBytes;
};

// The settings the environment gives: DYN_API_CA_FILE or else the system's bundle of roots
// (SystemRootsFile), the HTTPS proxy variables (upper case first) with their exclusion list, and
// the time limits of DYN_API_CONNECT_TIMEOUT and DYN_API_STALL_TIMEOUT (the defaults when unset
// or empty). Fails for a time limit that is not a whole number of seconds from 1 to 86400.
base::Result<CurlTransportSettings> TransportSettingsFromEnvironment(
    const platform::Environment& env);

class CurlTransport final : public Transport {
 public:
  // Fails when libcurl cannot be set up.
  static base::Result<std::shared_ptr<CurlTransport>> Create(CurlTransportSettings settings);
  ~CurlTransport() override;

  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  // Fails with "<Method> "<url>": <reason>" when no answer arrived or the exchange was given up
  // (the reason names the limit, or the stop), and before anything is sent when libcurl refuses
  // one of the exchange's options ("cannot set the HTTPS option CAINFO: ..."); an answer whose
  // body broke off comes back with `body_error` set.
  base::Result<HttpResponse> RoundTrip(const HttpRequest& request) override;

  // How many connections the transport has opened so far.
  int64_t ConnectionsOpened() const { return connections_opened_.load(); }

 private:
  struct Shared;  // the share handle and its locks
  struct Handle;  // an easy handle and the multi handle that runs its exchanges
  explicit CurlTransport(CurlTransportSettings settings, std::unique_ptr<Shared> shared);

  // A handle from the pool, or a new one (null on failure).
  std::unique_ptr<Handle> acquire();
  void release(std::unique_ptr<Handle> handle);  // back into the pool

  const CurlTransportSettings settings_;
  std::unique_ptr<Shared> shared_;
  base::Mutex pool_mu_;
  std::vector<std::unique_ptr<Handle>> idle_ GUARDED_BY(pool_mu_);
  std::atomic<int64_t> connections_opened_{0};
};

}  // namespace dynapi
