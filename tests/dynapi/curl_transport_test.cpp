// The libcurl transport against a TLS server that breaks answers off on purpose, which the
// emulator never does.
#include "dynapi/curl_transport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dyn-emulator/certificates.h"
#include "dynapi/client.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

namespace dynapi {
namespace {

using ::testing::MatchesRegex;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

// Accepts one TLS connection per canned answer, reads one request head, writes the answer's
// bytes and drops the connection without a TLS close, as a peer that went away would.
class BreakingServer {
 public:
  explicit BreakingServer(std::vector<std::string> answers) : answers_(std::move(answers)) {
    auto identity = dyn_emulator::MakeServerIdentity();
    if (!identity) throw std::runtime_error(identity.error().message());
    ca_file_ = (std::filesystem::temp_directory_path() /
                ("dynapi-breaking-" + std::to_string(getpid()) + ".pem"))
                   .string();
    std::ofstream(ca_file_) << identity->ca_pem;
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, identity->cert.get());
    SSL_CTX_use_PrivateKey(ctx_, identity->key.get());

    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 4) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~BreakingServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    SSL_CTX_free(ctx_);
    std::filesystem::remove(ca_file_);
  }

  std::string BaseURL() const { return "https://127.0.0.1:" + std::to_string(port_) + "/REST"; }
  const std::string& CAFile() const { return ca_file_; }

 private:
  void serve() {
    for (const std::string& answer : answers_) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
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
      }
      SSL_free(ssl);
      close(fd);
    }
  }

  std::vector<std::string> answers_;
  std::string ca_file_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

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
  testing_vn::MapEnvironment env{{"DYN_API_URL", server.BaseURL()},
                                 {"DYN_API_CA_FILE", server.CAFile()}};
  auto options = OptionsFromEnvironment(env);
  ASSERT_THAT(options, IsOk());
  const Client client("acme", std::move(*options));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Json response;
    EXPECT_THAT(client.Do("POST", "Session", nullptr, &response), ErrorIs(MatchesRegex(c.error)));
  }
}

// libcurl refuses a string option longer than its input limit (8,000,000 bytes). Such a refusal
// fails the request before anything is sent, instead of letting it go out without the option
// (with a refused CA bundle, that would mean trusting the system's roots).
TEST(CurlTransportOptionTest, ARefusedOptionFailsTheRequestBeforeConnecting) {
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
    ASSERT_THAT(transport, IsOk());
    const HttpRequest request{.method = "GET", .url = "https://127.0.0.1:1/REST/Session"};
    EXPECT_THAT((*transport)->RoundTrip(request),
                ErrorIs("Get \"https://127.0.0.1:1/REST/Session\": cannot set the HTTPS option " +
                        c.option + ": A libcurl function was given a bad argument"));
    EXPECT_EQ((*transport)->ConnectionsOpened(), 0);
  }
}

}  // namespace
}  // namespace dynapi
