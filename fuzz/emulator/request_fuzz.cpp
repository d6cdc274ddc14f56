// The emulator's HTTP/1.1 request reading on raw bytes. The reader is only reachable through a
// TLS connection, so one server runs in-process for the whole session and each input is one
// connection: the client sends the input as it is, closes its sending side (TLS close_notify)
// and reads until the server closes.
//
// Whatever the bytes, the server must answer and close the connection, and when it closed
// cleanly its answers must be a well-formed sequence: interim 100 answers, one 200 per request
// the handler saw, and at most one final refusal (400, 413 or 431), last of all.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/format.h"
#include "common/fuzz_target.h"
#include "dyn-emulator/certificates.h"
#include "dyn-emulator/https_server.h"

namespace {

// Long enough for a loaded machine, short enough that a stuck connection is reported as one.
constexpr int kReadTimeoutSeconds = 20;

struct Session {
  std::unique_ptr<dyn_emulator::HttpsServer> server;
  SSL_CTX* client_ctx = nullptr;
  std::atomic<int64_t> handled{0};
};

Session& session() {
  static Session* s = [] {
    // A write to a connection the server has already closed must fail, not end the process.
    signal(SIGPIPE, SIG_IGN);
    auto* created = new Session;
    base::Result<dyn_emulator::ServerIdentity> identity = dyn_emulator::MakeServerIdentity();
    if (!identity) fuzz_support::Fail("identity: " + identity.error().message());
    // libFuzzer's timer signal would break the server threads' blocking reads, which time out
    // and so are not restarted; the threads inherit the mask of the thread that starts them.
    sigset_t timer, previous;
    sigemptyset(&timer);
    sigaddset(&timer, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &timer, &previous);
    auto server = dyn_emulator::HttpsServer::Start(
        0, *identity, [created](const dyn_emulator::HttpRequest& request) {
          created->handled.fetch_add(1);
          return dyn_emulator::JsonResponse(
              200, {{"method", request.method}, {"bytes", request.body.size()}});
        });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!server) fuzz_support::Fail("server: " + server.error().message());
    created->server = std::move(*server);

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    BIO* pem = BIO_new_mem_buf(identity->ca_pem.data(), static_cast<int>(identity->ca_pem.size()));
    X509* ca = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr);
    BIO_free(pem);
    if (ctx == nullptr || ca == nullptr ||
        X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca) != 1) {
      fuzz_support::Fail("client TLS set-up failed");
    }
    X509_free(ca);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(ctx), "127.0.0.1");
    SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
    created->client_ctx = ctx;
    // Connection threads may still be closing when the corpus replay ends; joining them before
    // exit keeps their TLS objects from showing up as leaks.
    std::atexit([] { session().server->Stop(); });
    return created;
  }();
  return *s;
}

// Whether a TLS call on the blocking socket only returned because a signal interrupted it.
// Clears errno, so that a later failure without a system error does not look interrupted.
bool interrupted(SSL* ssl, int rc) {
  const bool eintr = errno == EINTR;
  errno = 0;
  const int reason = SSL_get_error(ssl, rc);
  return eintr && (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE ||
                   reason == SSL_ERROR_SYSCALL);
}

// Sends `input` on a fresh connection and returns what the server answered; `clean` tells
// whether the server ended with a TLS close_notify (so nothing was lost to a reset).
std::string exchange(std::string_view input, bool& clean) {
  Session& s = session();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(s.server->Port()));
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    fuzz_support::Fail(base::Sprintf("cannot connect to the emulator: %s", std::strerror(errno)));
  }
  // Closing with a reset leaves no TIME_WAIT behind: hundreds of connections a second would
  // otherwise use up the loopback's ephemeral ports within a minute.
  const linger reset{.l_onoff = 1, .l_linger = 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  timeval tv{.tv_sec = kReadTimeoutSeconds, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL* ssl = SSL_new(s.client_ctx);
  SSL_set_fd(ssl, fd);
  errno = 0;
  int rc;
  int connect_errno;
  do {
    rc = SSL_connect(ssl);
    connect_errno = errno;
  } while (rc != 1 && interrupted(ssl, rc));
  if (rc != 1) {
    char reason[256] = "";
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    fuzz_support::Fail(
        base::Sprintf("TLS handshake with the emulator failed: SSL error %d, %s, errno %d",
                      SSL_get_error(ssl, rc), reason, connect_errno));
  }

  bool sent = true;
  while (!input.empty() && sent) {
    const int n = SSL_write(ssl, input.data(), static_cast<int>(input.size()));
    if (n <= 0 && interrupted(ssl, n)) continue;
    if (n <= 0) {
      sent = false;
    } else {
      input.remove_prefix(static_cast<size_t>(n));
    }
  }
  if (sent) {
    while ((rc = SSL_shutdown(ssl)) < 0 && interrupted(ssl, rc)) {
    }
  }

  std::string answer;
  char buffer[16 * 1024];
  int n;
  int read_errno;
  for (;;) {
    n = SSL_read(ssl, buffer, sizeof buffer);
    if (n > 0) {
      answer.append(buffer, n);
      continue;
    }
    read_errno = errno;
    if (!interrupted(ssl, n)) break;
  }
  const int reason = SSL_get_error(ssl, n);
  if ((reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_SYSCALL) &&
      (read_errno == EAGAIN || read_errno == EWOULDBLOCK)) {
    fuzz_support::Fail(
        base::Sprintf("the server kept the connection open for %d seconds", kReadTimeoutSeconds));
  }
  clean = sent && reason == SSL_ERROR_ZERO_RETURN;
  ERR_clear_error();
  SSL_free(ssl);
  close(fd);
  return answer;
}

// Takes one answer off the front of `stream`; its status code, or 0 when it is not a complete,
// well-formed answer.
int takeAnswer(std::string_view& stream) {
  const size_t head_end = stream.find("\r\n\r\n");
  if (head_end == std::string_view::npos || !stream.starts_with("HTTP/1.1 ")) return 0;
  const std::string_view head = stream.substr(0, head_end + 2);
  int status = 0;
  for (size_t i = 9; i < 12 && i < head.size(); ++i) {
    if (head[i] < '0' || head[i] > '9') return 0;
    status = status * 10 + (head[i] - '0');
  }
  size_t length = 0;
  bool has_length = false;
  constexpr std::string_view kLength = "\r\nContent-Length: ";
  if (const size_t at = head.find(kLength); at != std::string_view::npos) {
    has_length = true;
    for (size_t i = at + kLength.size(); i < head.size() && head[i] != '\r'; ++i) {
      if (head[i] < '0' || head[i] > '9') return 0;
      length = length * 10 + static_cast<size_t>(head[i] - '0');
    }
  }
  if (status != 100 && !has_length) return 0;
  if (stream.size() < head_end + 4 + length) return 0;
  stream.remove_prefix(head_end + 4 + length);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Session& s = session();
  const int64_t handled_before = s.handled.load();
  bool clean = false;
  const std::string answer =
      exchange(std::string_view(reinterpret_cast<const char*>(data), size), clean);
  const int64_t handled = s.handled.load() - handled_before;

  std::string_view stream(answer);
  int64_t ok = 0;
  bool refused = false;
  while (!stream.empty()) {
    const int status = takeAnswer(stream);
    if (status == 0) {
      if (clean) fuzz_support::Fail(base::Sprintf("malformed answer stream: %q", answer));
      break;  // cut off by a reset
    }
    if (refused) fuzz_support::Fail(base::Sprintf("an answer after the refusal: %q", answer));
    if (status == 200) {
      ++ok;
    } else if (status == 400 || status == 413 || status == 431) {
      refused = true;
    } else if (status != 100) {
      fuzz_support::Fail(base::Sprintf("unexpected status %d: %q", status, answer));
    }
  }
  if (ok > handled)
    fuzz_support::Fail(base::Sprintf("%d answers for %d handled requests", ok, handled));
  if (clean && ok != handled) {
    fuzz_support::Fail(
        base::Sprintf("%d handled requests but %d answers: %q", handled, ok, answer));
  }
  return 0;
}
