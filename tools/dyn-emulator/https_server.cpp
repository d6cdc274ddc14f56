/*
 * Accepts TLS connections on the loopback address and runs each on its own thread. Start builds
 * the TLS context and the listening socket, then launches the acceptor thread, which polls the
 * listener together with a wake-up pipe. Each connection thread does the handshake, hands the
 * stream to ServeHttpConnection, then closes its socket and files its id for the acceptor to join.
 * Stop sets a flag, wakes and joins the acceptor, shuts down the sockets still open and joins the
 * remaining threads. The flag and the tables of threads and sockets are shared under one mutex.
 */
#include "dyn-emulator/https_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/format.h"
#include "base/mutex.h"

namespace dyn_emulator {
namespace {

constexpr int kHandshakeTimeoutSeconds = 10;
constexpr int kIdleTimeoutSeconds = 60;

// Applies to each blocking receive and send by itself, not to the connection as a whole: a peer
// that keeps sending a little can stay longer than `seconds`.
void setTimeout(int fd, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The connection's bytes through its TLS session.
class TlsStream final : public ByteStream {
 public:
  explicit TlsStream(SSL* ssl) : ssl_(ssl) {}

  size_t Read(char* buffer, size_t size) override {
    // SSL_read takes an int length, so a request is capped at 1 MiB and the caller may get less
    // than it asked for. An orderly close, a timeout and an error all come back as 0.
    const int n = SSL_read(ssl_, buffer, static_cast<int>(std::min<size_t>(size, 1 << 20)));
    return n <= 0 ? 0 : static_cast<size_t>(n);
  }

  bool Write(std::string_view data) override {
    while (!data.empty()) {
      // Long data goes out in pieces of at most 1 MiB: 2.5 MiB takes at least three calls. After a
      // failure, part of the data may already have been sent.
      int n =
          SSL_write(ssl_, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)));
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  SSL* ssl_;
};

}  // namespace

// The threads of open connections. A connection closes its own socket under the lock, so Stop
// never shuts down a descriptor number that has been reused elsewhere in the process.
class HttpsServer::Connections {
 public:
  base::Mutex mu;
  bool stopping GUARDED_BY(mu) = false;
  uint64_t next_id GUARDED_BY(mu) = 0;
  std::map<uint64_t, std::thread> threads GUARDED_BY(mu);
  std::map<uint64_t, int> open_fds GUARDED_BY(mu);
  // Ids of threads that are done with their connection. A thread cannot join itself, so it leaves
  // its id here for acceptLoop.
  std::vector<uint64_t> finished GUARDED_BY(mu);
  // Outside the lock: Start sets it once before handing the server out, and Stop joins it.
  std::thread acceptor;
};

base::Result<std::unique_ptr<HttpsServer>> HttpsServer::Start(int port,
                                                              const ServerIdentity& identity,
                                                              Handler handler) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate(ctx, identity.cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, identity.key.get()) != 1) {
    SSL_CTX_free(ctx);
    char reason[256];
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    ERR_clear_error();
    return base::Failf("TLS set-up failed: %s", reason);
  }
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SSL_CTX_free(ctx);
    return base::Failf("socket: %s", std::strerror(errno));
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof addr;
  // The range is tested first because the cast to uint16_t above wraps: 65536 would become 0 and
  // bind to a port the system chooses. getsockname then reads back the real port, which matters
  // when `port` is 0.
  if (port < 0 || port > 65535 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 128) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::string reason = port < 0 || port > 65535 ? "no such port" : std::strerror(errno);
    close(fd);
    SSL_CTX_free(ctx);
    return base::Failf("cannot listen on 127.0.0.1:%d: %s", port, reason);
  }
  // From here the server owns the socket and the context. If the pipe fails, its destructor
  // releases both, and Stop copes with unset pipe ends and an acceptor that was not started.
  std::unique_ptr<HttpsServer> server(
      new HttpsServer(fd, ntohs(addr.sin_port), ctx, std::move(handler)));
  if (pipe2(server->wake_fd_, O_CLOEXEC) != 0) {
    return base::Failf("pipe: %s", std::strerror(errno));
  }
  server->connections_->acceptor = std::thread([s = server.get()] { s->acceptLoop(); });
  return server;
}

HttpsServer::HttpsServer(int listen_fd, int port, SSL_CTX* ctx, Handler handler)
    : listen_fd_(listen_fd),
      port_(port),
      ctx_(ctx),
      handler_(std::move(handler)),
      connections_(std::make_unique<Connections>()) {}

HttpsServer::~HttpsServer() {
  Stop();
  close(listen_fd_);
  if (wake_fd_[0] >= 0) close(wake_fd_[0]);
  if (wake_fd_[1] >= 0) close(wake_fd_[1]);
  SSL_CTX_free(ctx_);
}

void HttpsServer::Stop() {
  {
    base::MutexLock lock(connections_->mu);
    if (connections_->stopping) return;
    connections_->stopping = true;
  }
  if (wake_fd_[1] >= 0) {
    char byte = 0;
    (void)!write(wake_fd_[1], &byte, 1);
  }
  // The acceptor must be gone before the tables are read, or it could add a connection that is
  // neither shut down nor joined.
  if (connections_->acceptor.joinable()) connections_->acceptor.join();
  std::map<uint64_t, std::thread> threads;
  {
    base::MutexLock lock(connections_->mu);
    // Shutting a socket down makes a thread blocked reading or writing on it return; the thread
    // still closes the descriptor itself.
    for (const auto& [id, fd] : connections_->open_fds) shutdown(fd, SHUT_RDWR);
    // The threads are moved out and joined without the lock, since each needs it to finish its own
    // bookkeeping. Joining under the lock would deadlock.
    threads.swap(connections_->threads);
  }
  for (auto& [id, thread] : threads) thread.join();
}

void HttpsServer::acceptLoop() {
  // A peer that goes away mid-answer must not kill the process; threads started from here
  // inherit the mask, so their writes fail with EPIPE instead.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    // The one-second limit lets finished threads be joined even when no new connection arrives.
    int ready = poll(fds, 2, 1000);
    std::vector<std::thread> done;
    {
      base::MutexLock lock(connections_->mu);
      if (connections_->stopping) return;
      for (uint64_t id : connections_->finished) {
        done.push_back(std::move(connections_->threads[id]));
        connections_->threads.erase(id);
      }
      connections_->finished.clear();
    }
    // Joined outside the lock, because a thread that has just filed its id may still be releasing
    // it.
    for (auto& thread : done) thread.join();
    if (ready <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until the thread is stored in the map. A connection that ends at once waits for the
    // lock, so its id cannot be filed before its entry exists.
    base::MutexLock lock(connections_->mu);
    uint64_t id = connections_->next_id++;
    connections_->open_fds[id] = fd;
    connections_->threads[id] = std::thread([this, fd, id] {
      serveConnection(fd);
      base::MutexLock done_lock(connections_->mu);
      connections_->open_fds.erase(id);
      close(fd);
      connections_->finished.push_back(id);
    });
  }
}

void HttpsServer::serveConnection(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setTimeout(fd, kHandshakeTimeoutSeconds);
  SSL* ssl = SSL_new(ctx_);
  // The early returns leave `fd` open on purpose: the thread function in acceptLoop closes it
  // under the lock.
  if (ssl == nullptr) return;
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  // Counted after the handshake, so a client that connects but fails TLS does not show in
  // AcceptedConnections.
  accepted_.fetch_add(1);
  setTimeout(fd, kIdleTimeoutSeconds);

  TlsStream stream(ssl);
  const ConnectionEnd end = ServeHttpConnection(stream, handler_, [this] {
    base::MutexLock lock(connections_->mu);
    return connections_->stopping;
  });
  // SSL_shutdown is skipped on this path, as it would send an orderly close notice before the
  // reset.
  if (end == ConnectionEnd::kReset) {
    // A zero linger time makes the close that follows send a reset instead of an orderly end.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    SSL_free(ssl);
    return;
  }
  SSL_shutdown(ssl);
  ERR_clear_error();
  SSL_free(ssl);
}

}  // namespace dyn_emulator
