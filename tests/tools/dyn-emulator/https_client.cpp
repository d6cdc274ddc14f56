/*
 * Sends HTTPS requests to a server and hands back what it answered, at two levels. CurlClient
 * keeps one curl handle for its whole life: each Send configures it afresh, and two callbacks fill
 * the reply's body and headers while curl_easy_perform runs. ResolveLocalhost takes effect with
 * the next Send, which passes the stored list to curl. RawExchange works without curl: it writes
 * the given bytes over TLS and reads until the stream ends, fails or times out.
 */
#include "tools/dyn-emulator/https_client.h"

#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dyn_emulator_test {
namespace {

// Called by curl for each piece of the body, which may arrive in several. The return value must
// equal the bytes offered, as curl takes another number for a failed write and aborts the
// transfer.
size_t appendBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

size_t appendHeader(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(out);
  if (line.starts_with("HTTP/")) headers->clear();  // a new answer (after 100 Continue)
  size_t colon = line.find(':');
  // Status lines such as `HTTP/1.1 200 OK` and the blank line that ends the head have no colon and
  // are skipped. Only the first colon splits, so a value may contain more of them.
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    headers->emplace_back(line.substr(0, colon), value);
  }
  return size * count;
}

}  // namespace

std::string Reply::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

nlohmann::json Reply::Json() const { return nlohmann::json::parse(body, nullptr, false); }

CurlClient::CurlClient(std::string ca_file)
    : curl_(curl_easy_init()), ca_file_(std::move(ca_file)) {
  if (curl_ == nullptr) throw std::runtime_error("curl_easy_init failed");
}

CurlClient::~CurlClient() {
  curl_easy_cleanup(curl_);
  curl_slist_free_all(resolve_);
}

void CurlClient::ResolveLocalhost(int port) {
  curl_slist_free_all(resolve_);
  resolve_ =
      curl_slist_append(nullptr, ("localhost:" + std::to_string(port) + ":127.0.0.1").c_str());
}

Reply CurlClient::Send(const std::string& method, const std::string& url, const std::string& body,
                       const std::vector<std::string>& headers) {
  Reply reply;
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  // A reset drops the options of the previous Send, such as its body, but keeps open connections
  // for reuse. Every option must therefore be set again below, the stored resolve list included.
  curl_easy_reset(curl_);
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!body.empty()) {
    // curl keeps only the pointer, so `body` must live until the perform call returns. The
    // explicit size lets a body containing zero bytes go out whole.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl_, CURLOPT_RESOLVE, resolve_);
  if (!ca_file_.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_file_.c_str());
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, appendHeader);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 30L);
  CURLcode code = curl_easy_perform(curl_);
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
  } else {
    reply.error = curl_easy_strerror(code);
  }
  curl_slist_free_all(list);
  return reply;
}

std::string RawExchange(int port, const std::string& raw) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "connect failed";
  }
  // Limits each wait for data to five seconds. If the server leaves the connection open, the
  // timeout ends the read loop and the bytes received so far are returned.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  std::string out;
  if (SSL_connect(ssl) == 1 && SSL_write(ssl, raw.data(), static_cast<int>(raw.size())) > 0) {
    char buf[4096];
    int n;
    while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  } else {
    out = "TLS failed";
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  return out;
}

}  // namespace dyn_emulator_test
