// The libcurl transport against a TLS server that breaks answers off on purpose, which the
// emulator never does.
#include "dynapi/curl_transport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/format.h"
#include "base/mutex.h"
#include "dyn-emulator/certificates.h"
#include "dynapi/client.h"
#include "testing/broken_pipes.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

namespace dynapi {
namespace {

using ::testing::MatchesRegex;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

// What the server does with a connection after it wrote the answer's bytes.
enum class Then {
  kDrop,   // drops it without a TLS close, as a peer that went away would
  kHold,   // keeps it open and silent until the server ends
  kNoTLS,  // never begins the TLS handshake (and writes nothing); keeps it open
};

// The default lets the constructor that takes plain strings supply only the bytes; such
// connections are dropped after the write.
struct CannedAnswer {
  std::string bytes;
  Then then = Then::kDrop;
};

// Accepts one connection per canned answer, reads one request head, writes the answer's bytes
// and then does what the answer says. An answer that leaves the connection fit to be used again
// (a complete body of a declared or chunked length) would let the client send its next request
// on it before the server drops it: cases with such answers take a client each.
class BreakingServer {
 public:
  explicit BreakingServer(std::vector<std::string> answers) {
    for (std::string& bytes : answers) answers_.push_back({std::move(bytes)});
    start();
  }
  explicit BreakingServer(std::vector<CannedAnswer> answers) : answers_(std::move(answers)) {
    start();
  }

  ~BreakingServer() {
    {
      base::MutexLock lock(mu_);
      ending_ = true;
    }
    ending_cv_.SignalAll();
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    SSL_CTX_free(ctx_);
    std::filesystem::remove(ca_file_);
  }

  std::string BaseURL() const { return "https://127.0.0.1:" + std::to_string(port_) + "/REST"; }
  const std::string& CAFile() const { return ca_file_; }

  // Blocks until the server has read a request and sent its canned answer (which may be none).
  void WaitUntilAnswered() {
    base::MutexLock lock(mu_);
    while (!answered_) answered_cv_.Wait(mu_);
  }

 private:
  void start() {
    auto identity = dyn_emulator::MakeServerIdentity();
    // Setup runs inside a constructor, where a fatal gtest assertion cannot be used, so failures
    // are thrown.
    if (!identity) throw std::runtime_error(identity.error().message());
    // The name depends only on the process ID, so servers in one process share this path and must
    // live one after another, not side by side.
    ca_file_ = (std::filesystem::temp_directory_path() /
                ("dynapi-breaking-" + std::to_string(getpid()) + ".pem"))
                   .string();
    // The temporary stream closes at the end of this statement, so the certificate is fully on
    // disk before a client can read it.
    std::ofstream(ca_file_) << identity->ca_pem;
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, identity->cert.get());
    SSL_CTX_use_PrivateKey(ctx_, identity->key.get());

    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still zero, which asks the system for a free one. Listening starts
    // before the thread does, so an early client waits in the backlog rather than being refused.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 4) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t len = sizeof addr;
    // Reads back the port the system chose, which BaseURL needs.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since serve uses the listener and the TLS context set up above.
    thread_ = std::thread([this] { serve(); });
  }

  void holdUntilEnd() {
    base::MutexLock lock(mu_);
    while (!ending_) ending_cv_.Wait(mu_);
  }

  void serve() {
    for (const auto& [answer, then] : answers_) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      if (then == Then::kNoTLS) {
        holdUntilEnd();
        close(fd);
        continue;
      }
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          head.append(buf, static_cast<size_t>(n));
        }
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
        {
          base::MutexLock lock(mu_);
          answered_ = true;
        }
        answered_cv_.SignalAll();
        if (then == Then::kHold) holdUntilEnd();
      }
      SSL_free(ssl);
      close(fd);
    }
  }

  std::vector<CannedAnswer> answers_;
  base::Mutex mu_;
  base::CondVar ending_cv_;
  base::CondVar answered_cv_;
  bool ending_ GUARDED_BY(mu_) = false;
  bool answered_ GUARDED_BY(mu_) = false;
  std::string ca_file_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The first two answers declare 64 bytes and send fewer. The status decides the wording of the
// error: a broken 200 and a broken 500 are reported differently. When the headers never finish,
// the error names the method and URL instead.
TEST(CurlTransportBrokenAnswerTest, ABodyThatBreaksOffIsAReadFailure) {
  const struct {
    std::string_view name;
    std::string answer;
    std::string error;  // a regular expression
  } kCases[] = {
      {"success whose body breaks off",
       "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n{\"status\":", "Could not read response body"},
      {"error whose body breaks off",
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 64\r\n\r\npartial",
       "failed to read in response body"},
      {"headers break off", "HTTP/1.1 200 OK\r\nContent-Le",
       R"(Post "https://127\.0\.0\.1:[0-9]+/REST/Session": the connection closed before the )"
       "answer's headers ended"},
      {"nothing at all", "",
       R"(Post "https://127\.0\.0\.1:[0-9]+/REST/Session": Empty reply from server)"},
  };
  std::vector<std::string> answers;
  for (const auto& c : kCases) answers.push_back(c.answer);
  BreakingServer server(answers);
  // Configured through environment variables, so this also covers how the URL and CA file reach
  // the transport.
  testing_vn::MapEnvironment env{{"DYN_API_URL", server.BaseURL()},
                                 {"DYN_API_CA_FILE", server.CAFile()}};
  auto options = OptionsFromEnvironment(env);
  ASSERT_THAT(options, IsOk());
  // One client can serve all cases because each answer ends its connection, forcing the next
  // request onto a new one and thus onto the next answer.
  const Client client("acme", std::move(*options));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Json response;
    EXPECT_THAT(client.Do("POST", "Session", nullptr, &response), ErrorIs(MatchesRegex(c.error)));
  }
}

// A client of `server` whose transport has `settings` (its CA bundle added).
Client clientOf(const BreakingServer& server, CurlTransportSettings settings,
                std::shared_ptr<const StopSignal> stop = nullptr) {
  // The server's certificate comes from its own generated authority, so the client has to be given
  // that authority to complete the handshake.
  settings.ca_file = server.CAFile();
  auto transport = CurlTransport::Create(std::move(settings));
  // A function that returns a value cannot use a fatal gtest assertion, so the failure is thrown.
  if (!transport) throw std::runtime_error(transport.error().message());
  ClientOptions options;
  options.base_url = server.BaseURL();
  options.transport = std::move(*transport);
  options.stop = std::move(stop);
  return Client("acme", std::move(options));
}

// Sizes are written in hexadecimal and a zero-sized chunk ends the body. With 1024 bytes and a
// chunk size of 100 this gives ten chunks marked 64 and a last one of 24 bytes marked 18.
std::string chunked(const std::string& body, size_t chunk_size) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t at = 0; at < body.size(); at += chunk_size) {
    const std::string chunk = body.substr(at, chunk_size);
    out += base::Sprintf("%x\r\n%s\r\n", chunk.size(), chunk);
  }
  return out + "0\r\n\r\n";
}

TEST(CurlTransportLimitTest, ABodyOverTheLimitIsRefusedWhetherDeclaredOrNot) {
  // One bracket, 1022 spaces and one bracket make 1024 bytes that still parse as JSON.
  const std::string fits = "[" + std::string(1022, ' ') + "]";  // exactly 1 KiB of JSON
  const std::string refused =
      R"(Get "https://127\.0\.0\.1:[0-9]+/REST/Zone/z": the answer is larger than 1024 bytes, )"
      "the most the client reads";
  // The two declared oversizes send no body at all, so they must be refused from the header alone;
  // waiting for the body would end in a read failure instead. The chunked and read-to-close cases
  // declare no length, so only counting the received bytes reveals byte 1025.
  const struct {
    std::string_view name;
    std::string answer;
    std::string error;  // a regular expression; empty: success
  } kCases[] = {
      {"declared and sent at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n\r\n" + fits,
       ""},
      {"chunked at the limit", chunked(fits, 100), ""},
      {"declared one byte over", "HTTP/1.1 200 OK\r\nContent-Length: 1025\r\n\r\n", refused},
      {"declared beyond 64 bits",
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 99999999999999999999\r\n\r\n",
       refused},
      {"chunked one byte over", chunked(fits + " ", 100), refused},
      {"read to the end of the connection",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + fits + " ", refused},
  };
  std::vector<std::string> answers;
  for (const auto& c : kCases) answers.push_back(c.answer);
  BreakingServer server(answers);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Client client = clientOf(server, {.max_body_bytes = 1024});
    Json response;
    const base::Status status = client.Do("POST", "Zone/z", nullptr, &response);
    if (c.error.empty()) {
      EXPECT_THAT(status, IsOk());
    } else {
      // The shared pattern is written with Get while the requests are POSTs, so the method word is
      // swapped before matching.
      EXPECT_THAT(status,
                  ErrorIs(MatchesRegex(std::regex_replace(c.error, std::regex("Get"), "Post"))));
    }
  }
}

TEST(CurlTransportLimitTest, TheDefaultLimitIs64MiB) {
  // Naming the vector's type picks the constructor for plain strings over the one for canned
  // answers. The declared length is 64 * 1024 * 1024 + 1 = 67108865, one byte over the limit.
  BreakingServer server(
      std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n"});
  const Client client = clientOf(server, {});
  EXPECT_THAT(client.Do("POST", "Zone/z", nullptr, nullptr),
              ErrorIs(MatchesRegex(R"(Post "https://127\.0\.0\.1:[0-9]+/REST/Zone/z": the answer )"
                                   "is larger than 64 MiB, the most the client reads")));
}

// Both timeouts are 300 ms, so the text alone tells them apart. A missing handshake counts against
// connecting; once the handshake is done, silence counts as a stall, whether or not part of the
// answer has arrived.
TEST(CurlTransportTimeoutTest, NoExchangeWaitsForeverAndTheErrorNamesWhatTimedOut) {
  const struct {
    std::string_view name;
    CannedAnswer answer;
    std::string error;
  } kCases[] = {
      {"no TLS handshake",
       {"", Then::kNoTLS},
       "timed out: no connection within 300 ms (the connect timeout, DYN_API_CONNECT_TIMEOUT)"},
      {"no answer",
       {"", Then::kHold},
       "timed out: no byte received for 300 ms (the stall timeout, DYN_API_STALL_TIMEOUT)"},
      {"body stalls",
       {"HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n{\"status\":", Then::kHold},
       "timed out: no byte received for 300 ms (the stall timeout, DYN_API_STALL_TIMEOUT)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case needs its own server, because each keeps its connection until the server ends and
    // would never reach a second answer.
    BreakingServer server(std::vector<CannedAnswer>{c.answer});
    const Client client = clientOf(server, {.connect_timeout = std::chrono::milliseconds(300),
                                            .stall_timeout = std::chrono::milliseconds(300)});
    // Compared as a plain string, so the dots and parentheses in the message need no escaping.
    EXPECT_THAT(client.Do("GET", "Session", nullptr, nullptr),
                ErrorIs("Get \"" + server.BaseURL() + "/Session\": " + c.error));
  }
}

TEST(CurlTransportStopTest, StopEndsARequestInFlight) {
  BreakingServer server(std::vector<CannedAnswer>{{"", Then::kHold}});
  auto cancellation = std::make_shared<base::Cancellation>();
  const Client client = clientOf(server, {}, std::make_shared<CancellationSignal>(cancellation));
  // The request is in flight once the server has read it: it never answers.
  std::thread stopper([&] {
    server.WaitUntilAnswered();
    cancellation->Cancel();
  });
  EXPECT_THAT(client.Do("GET", "Session", nullptr, nullptr),
              ErrorIs("Get \"" + server.BaseURL() +
                      "/Session\": stopped while the request was in "
                      "flight"));
  stopper.join();
}

// libcurl refuses a string option longer than its input limit (8,000,000 bytes). Such a refusal
// fails the request before anything is sent, instead of letting it go out without the option
// (with a refused CA bundle, that would mean trusting the system's roots).
TEST(CurlTransportOptionTest, ARefusedOptionFailsTheRequestBeforeConnecting) {
  // One byte more than the input limit.
  const std::string huge(8'000'001, 'x');
  const struct {
    std::string_view name;
    CurlTransportSettings settings;
    std::string option;
  } kCases[] = {
      {"CA bundle", {.ca_file = huge}, "CAINFO"},
      {"proxy", {.proxy = huge}, "PROXY"},
      {"proxy exclusions", {.no_proxy = huge}, "NOPROXY"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto transport = CurlTransport::Create(c.settings);
    // Create accepts the oversized value; the refusal appears only when a request applies its
    // options.
    ASSERT_THAT(transport, IsOk());
    const HttpRequest request{.method = "GET", .url = "https://127.0.0.1:1/REST/Session"};
    EXPECT_THAT((*transport)->RoundTrip(request),
                ErrorIs("Get \"https://127.0.0.1:1/REST/Session\": cannot set the HTTPS option " +
                        c.option + ": A libcurl function was given a bad argument"));
    // Proves that the error came before any connection attempt succeeded, rather than from a
    // failed exchange.
    EXPECT_EQ((*transport)->ConnectionsOpened(), 0);
  }
}

}  // namespace
}  // namespace dynapi
