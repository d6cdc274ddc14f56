// The start-up contract of the real executable: cookie check, version negotiation, port range,
// the handshake line and automatic mutual TLS.
#include <ctime>

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/format.h"
#include "e2e/plugin_fixture.h"
#include "testing/matchers.h"

namespace e2e {
namespace {

using devhost::ExitStatus;
using devhost::LogLine;
using ::testing::MatchesRegex;

TEST(HandshakeE2eTest, WithoutTheCookieItRefusesToRun) {
  const struct {
    const char* name;
    std::optional<std::string> cookie;
  } kCases[] = {{"unset", std::nullopt}, {"wrong", std::string(64, '0')}, {"empty", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    devhost::LaunchOptions options = PlainOptions();
    options.magic_cookie = c.cookie;
    auto plugin = devhost::PluginProcess::Start(options);
    ASSERT_TRUE(plugin.has_value()) << plugin.error().message();
    EXPECT_EQ((*plugin)->WaitForExit(kTimeout), ExitStatus::Code(1));
    ASSERT_TRUE((*plugin)->process().WaitForOutputClosed(kTimeout));
    EXPECT_EQ(AfterVersionLine((*plugin)->process().StandardError()),
              "This binary is a plugin. These are not meant to be executed directly.\n"
              "Please execute the program that consumes these plugins, which will\n"
              "load any plugins automatically\n");
    EXPECT_EQ((*plugin)->process().StandardOutput(), "");
  }
}

TEST(HandshakeE2eTest, NegotiatesTheHighestVersionBothSidesSpeak) {
  const struct {
    const char* name;
    std::optional<std::string> versions;
    int want_version;
    const char* want_protocol;
    const char* want_stderr = "";
  } kCases[] = {
      {"5", "5", 5, "grpc"},
      {"4 and 5", "4,5", 5, "grpc"},
      {"junk and 5", "x,5", 5, "grpc", "server sent invalid plugin version \"x\"{"},
      {"only 4", "4", 4, "netrpc"},
      {"only 3", "3", 4, "netrpc"},
      {"none", std::nullopt, 4, "netrpc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    devhost::LaunchOptions options = PlainOptions();
    options.protocol_versions = c.versions;
    auto plugin = LaunchOrFail(options);
    ASSERT_NE(plugin, nullptr);
    const devhost::HandshakeLine& line = plugin->handshake();
    EXPECT_EQ(line.protocol_version, c.want_version);
    EXPECT_EQ(line.protocol, c.want_protocol);
    EXPECT_EQ(line.network, "tcp");
    // Plain TCP: the certificate field is empty and the line ends in "|".
    EXPECT_THAT(plugin->process().StandardOutput(),
                MatchesRegex(base::Sprintf("1\\|%d\\|tcp\\|127\\.0\\.0\\.1:[0-9]+\\|%s\\|\n",
                                           c.want_version, c.want_protocol)));
    const std::string handshake_output = plugin->process().StandardOutput();

    if (line.protocol == "grpc") {
      auto client = plugin->Dial();
      ASSERT_TRUE(client.has_value()) << client.error().message();
      ShutdownAndExpectCleanExit(*plugin, **client);
    } else {
      // The legacy protocol ends when the host closes its connection.
      auto connection = plugin->DialRaw();
      ASSERT_TRUE(connection.has_value()) << connection.error().message();
      connection->Close();
      EXPECT_EQ(plugin->WaitForExit(kTimeout), ExitStatus::Code(0));
    }
    // Nothing but the handshake line ever reaches the host's end of standard output.
    ASSERT_TRUE(plugin->process().WaitForOutputClosed(kTimeout));
    EXPECT_EQ(plugin->process().StandardOutput(), handshake_output);
    // Standard error is complete only now: its pipe may lag behind the handshake line's.
    EXPECT_THAT(AfterVersionLine(plugin->process().StandardError()),
                ::testing::StartsWith(c.want_stderr));
  }
}

// A TCP listener on 127.0.0.1, at `port` or at one the system picks; closed when destroyed.
class HeldPort {
 public:
  explicit HeldPort(int port = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~HeldPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(HandshakeE2eTest, ListensInsideThePortRange) {
  int free_port = HeldPort().port();
  ASSERT_NE(free_port, 0);
  devhost::LaunchOptions options = PlainOptions();
  options.min_port = options.max_port = std::to_string(free_port);
  auto exact = LaunchOrFail(options);
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(exact->handshake().address, "127.0.0.1:" + std::to_string(free_port));

  // With the lower end of a range taken, the next port is used. Other tests run alongside, so
  // look for a held port whose neighbour is free at the time.
  std::unique_ptr<HeldPort> taken;
  for (int attempt = 0; attempt < 20 && !taken; ++attempt) {
    auto candidate = std::make_unique<HeldPort>();
    if (candidate->port() != 0 && candidate->port() < 65535 &&
        HeldPort(candidate->port() + 1).port() != 0) {
      taken = std::move(candidate);
    }
  }
  ASSERT_NE(taken, nullptr);
  options.min_port = std::to_string(taken->port());
  options.max_port = std::to_string(taken->port() + 1);
  auto next = LaunchOrFail(options);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->handshake().address, "127.0.0.1:" + std::to_string(taken->port() + 1));
}

TEST(HandshakeE2eTest, MinimumPortAloneFailsBeforeTheHandshake) {
  devhost::LaunchOptions options = PlainOptions();
  options.min_port = "10000";
  auto plugin = devhost::PluginProcess::Start(options);
  ASSERT_TRUE(plugin.has_value());
  EXPECT_EQ((*plugin)->WaitForExit(kTimeout), ExitStatus::Code(0));
  ASSERT_TRUE((*plugin)->process().WaitForOutputClosed(kTimeout));
  EXPECT_EQ((*plugin)->process().StandardOutput(), "");
  const auto record = (*plugin)->WaitForLog(
      [](const LogLine& l) { return l.Message() == "plugin init error"; }, kTimeout);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->Level(), "error");
  EXPECT_EQ(record->Field("error"),
            "ENV_MIN_PORT value of 10000 is greater than PLUGIN_MAX_PORT value of 0");
}

// The handshake's certificate, parsed.
X509* serverCertificate(const devhost::HandshakeLine& line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line.server_certificate_der.data());
  return d2i_X509(nullptr, &p, static_cast<long>(line.server_certificate_der.size()));
}

TEST(HandshakeE2eTest, MutualTlsAcceptsOnlyTheHostsCertificate) {
  devhost::LaunchOptions options = PlainOptions();
  options.auto_mtls = true;
  const std::time_t before = std::time(nullptr);
  auto plugin = LaunchOrFail(options);
  ASSERT_NE(plugin, nullptr);

  X509* cert = serverCertificate(plugin->handshake());
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
  // Valid from 30 seconds before the start, for 30 years.
  std::time_t early = before - 40, late = before - 20, in29 = before + 29L * 365 * 86400;
  EXPECT_GT(X509_cmp_time(X509_get0_notBefore(cert), &early), 0);
  EXPECT_LT(X509_cmp_time(X509_get0_notBefore(cert), &late), 0);
  EXPECT_GT(X509_cmp_time(X509_get0_notAfter(cert), &in29), 0);
  X509_free(cert);

  auto own = plugin->Dial();
  ASSERT_TRUE(own.has_value()) << own.error().message();
  EXPECT_THAT((*own)->Health("plugin"),
              testing_vn::IsOkAndHolds(grpc::health::v1::HealthCheckResponse::SERVING));

  auto other_identity = devhost::GenerateClientCertificate();
  ASSERT_TRUE(other_identity.has_value());
  const struct {
    const char* name;
    devhost::DialOptions dial;
  } kRefused[] = {
      {"no client certificate", {devhost::ClientIdentity::kNone, {}}},
      {"another client certificate", {devhost::ClientIdentity::kGiven, *other_identity}},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    auto client = plugin->Dial(c.dial);
    ASSERT_TRUE(client.has_value());
    auto health = (*client)->Health("plugin");
    ASSERT_FALSE(health.has_value());
    const auto* detail = health.error().detail<devhost::RpcErrorDetail>();
    ASSERT_NE(detail, nullptr) << health.error().message();
    EXPECT_EQ(detail->code, grpc::StatusCode::UNAVAILABLE) << health.error().message();
  }
  // The refused attempts leave the plug-in serving the right host.
  EXPECT_THAT((*own)->Health(""),
              testing_vn::IsOkAndHolds(grpc::health::v1::HealthCheckResponse::SERVING));
  ShutdownAndExpectCleanExit(*plugin, **own);
}

TEST(HandshakeE2eTest, AnUnparsableClientCertificateIsNeverLogged) {
  // A private key pasted where the host's certificate belongs: the plug-in says what failed and
  // how long the text was, and nothing of the key reaches its log.
  auto identity = devhost::GenerateClientCertificate();
  ASSERT_TRUE(identity.has_value());
  const std::string key = identity->private_key_pem;
  devhost::LaunchOptions options = PlainOptions();
  options.auto_mtls = true;
  options.client_identity = devhost::CertificateKeyPair{key, key};
  auto plugin = LaunchOrFail(options);
  ASSERT_NE(plugin, nullptr);
  const auto record = plugin->WaitForLog(
      [](const LogLine& l) { return l.Message() == "client cert provided but failed to parse"; },
      kTimeout);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->IntField("cert_length"), static_cast<int64_t>(key.size()));
  EXPECT_EQ(record->Field("error"), "none of the 1 PEM blocks is a CERTIFICATE");
  EXPECT_EQ(record->Field("cert"), "");
  // The key's base64 body, a line at a time, appears nowhere in what the plug-in wrote.
  const std::string body_line = key.substr(key.find('\n') + 1, 40);
  EXPECT_THAT(plugin->process().StandardError(), ::testing::Not(::testing::HasSubstr(body_line)));
  EXPECT_THAT(plugin->process().StandardError(),
              ::testing::Not(::testing::HasSubstr("PRIVATE KEY")));
  // With no trusted authority, the plug-in refuses every client, its host's included.
  auto client = plugin->Dial();
  ASSERT_TRUE(client.has_value());
  EXPECT_FALSE((*client)->Health("plugin").has_value());
}

}  // namespace
}  // namespace e2e
