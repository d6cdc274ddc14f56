#include "dyn-emulator/https_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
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
#include "base/json_tree.h"

namespace dyn_emulator {
namespace {

constexpr size_t kMaxHeadBytes = size_t{64} * 1024;
constexpr size_t kMaxBodyBytes = size_t{16} * 1024 * 1024;
constexpr int kHandshakeTimeoutSeconds = 10;
constexpr int kIdleTimeoutSeconds = 60;

bool containsTokenIgnoreCase(std::string_view list, std::string_view token) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(start, end - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (EqualsIgnoreCase(item, token)) return true;
    start = end + 1;
  }
  return false;
}

bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

void setTimeout(int fd, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Buffered reading and whole writes on one TLS connection.
class TlsStream {
 public:
  explicit TlsStream(SSL* ssl) : ssl_(ssl) {}

  // Reads more bytes into the buffer; false at the end of the stream or on an error.
  bool Fill() {
    char chunk[16 * 1024];
    int n = SSL_read(ssl_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  // Takes one line ending in CRLF (without it) from the stream; false when none arrives
  // within `limit` bytes.
  bool ReadLine(std::string& line, size_t limit) {
    size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      if (buffer_.size() > limit || !Fill()) return false;
    }
    line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return true;
  }

  bool ReadExactly(std::string& out, size_t count) {
    while (buffer_.size() < count) {
      if (!Fill()) return false;
    }
    out.append(buffer_, 0, count);
    buffer_.erase(0, count);
    return true;
  }

  bool WriteAll(std::string_view data) {
    while (!data.empty()) {
      int n =
          SSL_write(ssl_, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)));
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  std::string& buffer() { return buffer_; }

 private:
  SSL* ssl_;
  std::string buffer_;
};

enum class ReadOutcome { kRequest, kClosed, kBad, kHeadTooLarge, kTooLarge };

// Reads the head (request line and headers) of the next request. kClosed when the peer ended
// the connection before a new request began.
ReadOutcome readHead(TlsStream& stream, HttpRequest& request, std::string& version) {
  size_t end;
  while ((end = stream.buffer().find("\r\n\r\n")) == std::string::npos) {
    if (stream.buffer().size() > kMaxHeadBytes) return ReadOutcome::kHeadTooLarge;
    if (!stream.Fill()) return stream.buffer().empty() ? ReadOutcome::kClosed : ReadOutcome::kBad;
  }
  if (end + 4 > kMaxHeadBytes) return ReadOutcome::kHeadTooLarge;
  std::string head = stream.buffer().substr(0, end + 2);
  stream.buffer().erase(0, end + 4);

  size_t line_end = head.find("\r\n");
  std::string_view line(head.data(), line_end);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || sp1 == 0) return ReadOutcome::kBad;
  request.method = std::string(line.substr(0, sp1));
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  version = std::string(line.substr(sp2 + 1));
  if (!std::all_of(request.method.begin(), request.method.end(), isTokenChar) ||
      request.target.empty() || request.target.front() != '/' ||
      request.target.find_first_of(" \t") != std::string::npos ||
      (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return ReadOutcome::kBad;
  }

  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    std::string_view field(head.data() + pos, next - pos);
    pos = next + 2;
    size_t colon = field.find(':');
    if (colon == 0 || colon == std::string_view::npos ||
        !std::all_of(field.begin(), field.begin() + static_cast<long>(colon), isTokenChar)) {
      return ReadOutcome::kBad;  // also refuses obsolete line folding
    }
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    request.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
  }
  return ReadOutcome::kRequest;
}

ReadOutcome readChunkedBody(TlsStream& stream, std::string& body) {
  for (;;) {
    std::string line;
    if (!stream.ReadLine(line, 1024)) return ReadOutcome::kBad;
    std::string_view size_text(line);
    size_text = size_text.substr(0, size_text.find(';'));
    while (!size_text.empty() && (size_text.back() == ' ' || size_text.back() == '\t')) {
      size_text.remove_suffix(1);
    }
    if (size_text.empty() || size_text.size() > 8 ||
        !std::all_of(size_text.begin(), size_text.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      return ReadOutcome::kBad;
    }
    size_t size = std::stoul(std::string(size_text), nullptr, 16);
    if (size == 0) break;
    if (body.size() + size > kMaxBodyBytes) return ReadOutcome::kTooLarge;
    std::string crlf;
    if (!stream.ReadExactly(body, size) || !stream.ReadExactly(crlf, 2) || crlf != "\r\n") {
      return ReadOutcome::kBad;
    }
  }
  for (;;) {  // trailer fields, ignored
    std::string line;
    if (!stream.ReadLine(line, kMaxHeadBytes)) return ReadOutcome::kBad;
    if (line.empty()) return ReadOutcome::kRequest;
  }
}

ReadOutcome readBody(TlsStream& stream, HttpRequest& request) {
  const std::string* encoding = FindHeader(request.headers, "Transfer-Encoding");
  const std::string* length_text = FindHeader(request.headers, "Content-Length");
  const std::string* expect = FindHeader(request.headers, "Expect");
  bool has_body = encoding != nullptr || (length_text != nullptr && *length_text != "0");
  if (has_body && expect != nullptr && EqualsIgnoreCase(*expect, "100-continue") &&
      stream.buffer().empty()) {
    if (!stream.WriteAll("HTTP/1.1 100 Continue\r\n\r\n")) return ReadOutcome::kClosed;
  }
  if (encoding != nullptr) {
    if (!EqualsIgnoreCase(*encoding, "chunked")) return ReadOutcome::kBad;
    return readChunkedBody(stream, request.body);
  }
  if (length_text == nullptr) return ReadOutcome::kRequest;
  if (length_text->empty() || length_text->size() > 12 ||
      !std::all_of(length_text->begin(), length_text->end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return ReadOutcome::kBad;
  }
  size_t length = std::stoull(*length_text);
  if (length > kMaxBodyBytes) return ReadOutcome::kTooLarge;
  return stream.ReadExactly(request.body, length) ? ReadOutcome::kRequest : ReadOutcome::kBad;
}

std::string serializeResponse(const HttpResponse& response, bool close) {
  std::string out =
      base::Sprintf("HTTP/1.1 %d %s\r\n", response.status, ReasonPhrase(response.status));
  for (const auto& [name, value] : response.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += base::Sprintf("Content-Length: %d\r\n", response.body.size());
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  out += response.ending == Ending::kCutShort ? response.body.substr(0, response.body.size() / 2)
                                              : response.body;
  return out;
}

HttpResponse plainError(int status) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain");
  response.body = std::string(ReasonPhrase(status)) + "\n";
  return response;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const std::string* FindHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

HttpResponse JsonResponse(int status, const nlohmann::json& body) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "application/json");
  response.body = body.dump();
  return response;
}

nlohmann::json ParseJsonBody(std::string_view body) {
  base::Result<nlohmann::json> parsed = base::ParseJSONTree<nlohmann::json>(body);
  return parsed ? std::move(*parsed) : nlohmann::json(nlohmann::json::value_t::discarded);
}

std::string_view ReasonPhrase(int status) {
  static const std::map<int, std::string_view> kPhrases = {
      {100, "Continue"},
      {200, "OK"},
      {201, "Created"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {409, "Conflict"},
      {411, "Length Required"},
      {413, "Payload Too Large"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  auto it = kPhrases.find(status);
  return it == kPhrases.end() ? std::string_view("Status") : it->second;
}

// The threads of open connections. A connection closes its own socket under the lock, so Stop
// never shuts down a descriptor number that has been reused elsewhere in the process.
class HttpsServer::Connections {
 public:
  std::mutex mu;
  bool stopping = false;
  uint64_t next_id = 0;
  std::map<uint64_t, std::thread> threads;
  std::map<uint64_t, int> open_fds;
  std::vector<uint64_t> finished;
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
  if (port < 0 || port > 65535 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 128) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::string reason = port < 0 || port > 65535 ? "no such port" : std::strerror(errno);
    close(fd);
    SSL_CTX_free(ctx);
    return base::Failf("cannot listen on 127.0.0.1:%d: %s", port, reason);
  }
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
    std::lock_guard lock(connections_->mu);
    if (connections_->stopping) return;
    connections_->stopping = true;
  }
  if (wake_fd_[1] >= 0) {
    char byte = 0;
    (void)!write(wake_fd_[1], &byte, 1);
  }
  if (connections_->acceptor.joinable()) connections_->acceptor.join();
  std::map<uint64_t, std::thread> threads;
  {
    std::lock_guard lock(connections_->mu);
    for (const auto& [id, fd] : connections_->open_fds) shutdown(fd, SHUT_RDWR);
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
    int ready = poll(fds, 2, 1000);
    std::vector<std::thread> done;
    {
      std::lock_guard lock(connections_->mu);
      if (connections_->stopping) return;
      for (uint64_t id : connections_->finished) {
        done.push_back(std::move(connections_->threads[id]));
        connections_->threads.erase(id);
      }
      connections_->finished.clear();
    }
    for (auto& thread : done) thread.join();
    if (ready <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(connections_->mu);
    uint64_t id = connections_->next_id++;
    connections_->open_fds[id] = fd;
    connections_->threads[id] = std::thread([this, fd, id] {
      serveConnection(fd);
      std::lock_guard done_lock(connections_->mu);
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
  if (ssl == nullptr) return;
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  accepted_.fetch_add(1);
  setTimeout(fd, kIdleTimeoutSeconds);

  TlsStream stream(ssl);
  bool open = true;
  while (open) {
    HttpRequest request;
    std::string version;
    ReadOutcome outcome = readHead(stream, request, version);
    if (outcome == ReadOutcome::kRequest) outcome = readBody(stream, request);
    if (outcome == ReadOutcome::kClosed) break;
    if (outcome != ReadOutcome::kRequest) {
      int status = outcome == ReadOutcome::kTooLarge       ? 413
                   : outcome == ReadOutcome::kHeadTooLarge ? 431
                                                           : 400;
      stream.WriteAll(serializeResponse(plainError(status), /*close=*/true));
      break;
    }
    const std::string* connection = FindHeader(request.headers, "Connection");
    bool close_after = version == "HTTP/1.0" ||
                       (connection != nullptr && containsTokenIgnoreCase(*connection, "close"));
    HttpResponse response;
    try {
      response = handler_(request);
    } catch (const std::exception&) {
      response = plainError(500);
    }
    {
      std::lock_guard lock(connections_->mu);
      if (connections_->stopping) close_after = true;
    }
    if (response.ending == Ending::kReset) {
      // A zero linger time makes the close below send a reset instead of a orderly end.
      const linger reset{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      SSL_free(ssl);
      return;
    }
    if (response.ending == Ending::kNoAnswer) break;
    if (response.ending == Ending::kCutShort) close_after = true;
    if (!stream.WriteAll(serializeResponse(response, close_after))) break;
    open = !close_after;
  }
  SSL_shutdown(ssl);
  ERR_clear_error();
  SSL_free(ssl);
}

}  // namespace dyn_emulator
