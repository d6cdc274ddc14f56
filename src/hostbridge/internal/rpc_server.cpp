#include "hostbridge/internal/rpc_server.h"

#include <thread>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "hostbridge/internal/listener.h"

namespace hostbridge::internal {
namespace {

// The server context of automatic mutual TLS: client certificate required and verified against
// the host's authorities, TLS 1.2 at least.
SSL_CTX* tlsContext(const TLSConfig& tls) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  BIO* cert_bio = BIO_new_mem_buf(tls.cert_pem.data(), static_cast<int>(tls.cert_pem.size()));
  BIO* key_bio = BIO_new_mem_buf(tls.key_pem.data(), static_cast<int>(tls.key_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  bool ok = cert != nullptr && key != nullptr && SSL_CTX_use_certificate(ctx, cert) == 1 &&
            SSL_CTX_use_PrivateKey(ctx, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cert_bio);
  BIO_free(key_bio);

  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  BIO* ca_bio =
      BIO_new_mem_buf(tls.client_ca_pem.data(), static_cast<int>(tls.client_ca_pem.size()));
  while (X509* ca = PEM_read_bio_X509(ca_bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, ca);
    X509_free(ca);
  }
  BIO_free(ca_bio);
  ERR_clear_error();
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  if (!ok) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

using Clock = std::chrono::steady_clock;

// A connection whose TLS handshake is under way.
struct Handshake {
  int fd = -1;
  SSL* ssl = nullptr;
  Clock::time_point deadline;
  bool want_write = false;  // what the handshake waits for: to write, else to read
  bool ready = true;        // the connection can move (a new one is tried at once)
};

void drop(Handshake& h) {
  SSL_free(h.ssl);
  platform::CloseHandle(h.fd);
}

// Connections accepted on a thread of their own, for the handshake loop to take.
class Arrivals {
 public:
  Arrivals(platform::TcpListener& listener, platform::WakeSignal& wake)
      : wake_(wake), thread_([this, &listener] { run(listener); }) {}
  // The caller has closed the listener, which ends the accepting thread.
  ~Arrivals() {
    thread_.join();
    for (int fd : arrived_) platform::CloseHandle(fd);
  }

  // Hands the connections accepted since the last call to `take`; false once accepting ended.
  template <class F>
  bool Take(F&& take) {
    base::MutexLock lock(mu_);
    for (int fd : arrived_) take(fd);
    arrived_.clear();
    return accepting_;
  }

 private:
  void run(platform::TcpListener& listener) {
    for (bool more = true; more;) {
      auto conn = listener.Accept();
      {
        base::MutexLock lock(mu_);
        if (conn) {
          arrived_.push_back(*conn);
        } else {
          accepting_ = more = false;
        }
      }
      wake_.Raise();
    }
  }

  platform::WakeSignal& wake_;
  base::Mutex mu_;
  std::vector<int> arrived_ GUARDED_BY(mu_);
  bool accepting_ GUARDED_BY(mu_) = true;
  std::thread thread_;
};

// Moves every ready handshake on and drops those that failed or ran out of time. Returns the
// index of one that completed, the host's.
std::optional<size_t> advance(std::vector<Handshake>& handshakes) {
  const Clock::time_point now = Clock::now();
  for (size_t i = 0; i < handshakes.size();) {
    Handshake& h = handshakes[i];
    bool failed = false;
    if (h.ready) {
      const int rc = SSL_accept(h.ssl);
      if (rc == 1) return i;
      const int err = SSL_get_error(h.ssl, rc);
      failed = err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE;
      h.want_write = err == SSL_ERROR_WANT_WRITE;
      ERR_clear_error();
    }
    if (failed || now >= h.deadline) {
      drop(h);
      handshakes.erase(handshakes.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

// Waits until the wake signal or a handshake's connection can move, or the first deadline.
void awaitProgress(std::vector<Handshake>& handshakes, const platform::WakeSignal& wake) {
  std::vector<platform::HandleWait> waits;
  waits.reserve(handshakes.size() + 1);
  waits.push_back({wake.handle(), false, false});
  std::optional<Clock::time_point> first_deadline;
  for (const Handshake& h : handshakes) {
    waits.push_back({h.fd, h.want_write, false});
    if (!first_deadline || h.deadline < *first_deadline) first_deadline = h.deadline;
  }
  std::optional<std::chrono::milliseconds> timeout;
  if (first_deadline) {
    timeout = std::chrono::ceil<std::chrono::milliseconds>(*first_deadline - Clock::now());
  }
  platform::WaitForHandles(waits, timeout);
  for (size_t i = 0; i < handshakes.size(); ++i) handshakes[i].ready = waits[i + 1].ready;
}

// Reads what the host sends until it closes its connection (no legacy call is served).
void drainHost(SSL* ssl) {
  const int fd = SSL_get_fd(ssl);
  char buf[4096];
  for (;;) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n > 0) continue;
    const int err = SSL_get_error(ssl, n);
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) break;
    platform::HandleWait wait{fd, err == SSL_ERROR_WANT_WRITE, false};
    platform::WaitForHandles({&wait, 1}, std::nullopt);
  }
  SSL_shutdown(ssl);
  ERR_clear_error();
}

}  // namespace

void RPCServer::Serve(platform::TcpListener& listener) {
  if (Log) internal::LogShortages(listener, Log);
  if (TLS) {
    serveTLS(listener);
  } else {
    if (auto conn = listener.Accept()) {
      platform::DiscardUntilClosed(*conn);
      platform::CloseHandle(*conn);
    }
  }
  if (DoneCh) DoneCh->Raise();
}

void RPCServer::serveTLS(platform::TcpListener& listener) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(tlsContext(*TLS), SSL_CTX_free);
  auto wake = platform::WakeSignal::Create();
  if (!ctx || !wake) return;
  std::vector<Handshake> handshakes;
  Handshake host;
  {
    Arrivals arrivals(listener, **wake);
    for (;;) {
      (*wake)->Clear();
      const bool accepting = arrivals.Take([&](int fd) {
        SSL* ssl = SSL_new(ctx.get());
        if (ssl == nullptr || !platform::SetNonBlocking(fd) || SSL_set_fd(ssl, fd) != 1) {
          SSL_free(ssl);
          platform::CloseHandle(fd);
          return;
        }
        handshakes.push_back({fd, ssl, Clock::now() + HandshakeTimeout});
      });
      if (const auto found = advance(handshakes)) {
        host = handshakes[*found];
        handshakes.erase(handshakes.begin() + static_cast<std::ptrdiff_t>(*found));
        break;
      }
      if (!accepting && handshakes.empty()) break;
      awaitProgress(handshakes, **wake);
    }
    // The host is found (or accepting failed): no more connections are taken.
    listener.Close();
  }
  for (Handshake& h : handshakes) drop(h);
  if (host.ssl != nullptr) {
    drainHost(host.ssl);
    drop(host);
  }
}

}  // namespace hostbridge::internal
