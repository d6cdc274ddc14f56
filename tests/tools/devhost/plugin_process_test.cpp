// Launch behaviour against small stand-in plug-ins written as shell scripts; the real plug-in is
// exercised by the end-to-end tests.
#include "devhost/plugin_process.h"

#include <cstdlib>
#include <fstream>

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "devhost/plugin_client.h"
#include "testing/matchers.h"

namespace devhost {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_vn::ErrorIs;

// Script() remembers each file it writes and TearDown() removes them after the test, so a script
// stays on disk for as long as the test may launch it.
class PluginProcessTest : public ::testing::Test {
 protected:
  // Writes an executable script and returns launch options for it.
  LaunchOptions Script(const std::string& body) {
    // mkstemp replaces the six X characters in place, so `path` holds the real name afterwards.
    std::string path = ::testing::TempDir() + "devhost_plugin_XXXXXX";
    const int fd = ::mkstemp(path.data());
    EXPECT_GE(fd, 0);
    ::close(fd);
    // The file is reopened by name, and the temporary stream closes it at the end of this
    // statement. It must be closed for writing before it is launched, or the system may refuse to
    // run it.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    paths_.push_back(path);
    LaunchOptions options;
    options.executable = path;
    options.handshake_timeout = std::chrono::seconds(10);
    return options;
  }
  void TearDown() override {
    for (const auto& p : paths_) ::unlink(p.c_str());
  }

 private:
  std::vector<std::string> paths_;
};

// The script reports its environment on standard error, prints a valid handshake line and then
// sleeps, so that the process is still there while the test looks at it. `${NAME-unset}` yields
// "unset" only for a variable that does not exist, which tells a removed variable from an empty
// one.
TEST_F(PluginProcessTest, PassesTheHandshakeEnvironment) {
  LaunchOptions options = Script(
      "for v in VN_PLUGIN_MAGIC_COOKIE PLUGIN_PROTOCOL_VERSIONS PLUGIN_MIN_PORT PLUGIN_MAX_PORT "
      "VN_LOG; do eval \"echo $v=\\${$v-unset}\" >&2; done\n"
      "printf '%s' \"$PLUGIN_CLIENT_CERT\" | head -n 1 >&2\n"
      "echo '1|5|tcp|127.0.0.1:1234|grpc|'\n"
      "exec sleep 30");
  // The explicit options below have the last word over this map: max_port is reset, so 999 must
  // not reach the plug-in, while VN_LOG has no option of its own and passes through.
  options.environment = {{"VN_LOG", "debug"}, {"PLUGIN_MAX_PORT", "999"}};
  options.protocol_versions = "4,5";
  options.min_port = "10000";
  options.max_port.reset();  // removes the one in `environment` too
  auto plugin = PluginProcess::Launch(options);
  ASSERT_TRUE(plugin.has_value()) << plugin.error().message();
  EXPECT_EQ((*plugin)->handshake().address, "127.0.0.1:1234");
  // The certificate's first line is the last one the script logs. Once it is there, the whole list
  // can be compared; the handshake alone does not show that standard error has been read.
  ASSERT_TRUE((*plugin)->WaitForLog([](const LogLine& l) { return l.text.starts_with("-----"); },
                                    std::chrono::seconds(10)));
  std::vector<std::string> texts;
  for (const LogLine& line : (*plugin)->LogLines()) texts.push_back(line.text);
  EXPECT_THAT(texts, ::testing::ElementsAre(
                         std::string("VN_PLUGIN_MAGIC_COOKIE=") + kMagicCookieValue,
                         "PLUGIN_PROTOCOL_VERSIONS=4,5", "PLUGIN_MIN_PORT=10000",
                         "PLUGIN_MAX_PORT=unset", "VN_LOG=debug", "-----BEGIN CERTIFICATE-----"));
  // auto_mtls was left at its default here, which is what produces the certificate and this
  // identity.
  ASSERT_TRUE((*plugin)->client_identity().has_value());
}

// Start only launches the process, whereas Launch in the test above also reads the handshake.
// Asking for the handshake in between is a programming error and throws, rather than returning an
// error value.
TEST_F(PluginProcessTest, TheHandshakeIsThereOnlyOnceRead) {
  LaunchOptions options = Script("echo '1|5|tcp|127.0.0.1:1234|grpc|'; exec sleep 30");
  options.auto_mtls = false;
  auto plugin = PluginProcess::Start(options);
  ASSERT_TRUE(plugin.has_value()) << plugin.error().message();
  EXPECT_THROW((void)(*plugin)->handshake(), base::ProgrammingError);
  ASSERT_TRUE((*plugin)->ReadHandshake().has_value());
  EXPECT_EQ((*plugin)->handshake().address, "127.0.0.1:1234");
}

// The whole message is compared in the first case: what was being done, what was read so far, the
// exit status and the plug-in's log. In the second the process stays alive and writes a complete
// line, so the complaint is about the line's content.
TEST_F(PluginProcessTest, FailedHandshakeNamesTheStatusAndTheLog) {
  LaunchOptions options = Script("echo 'This binary is a plugin.' >&2; exit 1");
  options.magic_cookie.reset();
  options.auto_mtls = false;
  EXPECT_THAT(PluginProcess::Launch(options),
              ErrorIs("launching \"" + options.executable +
                      "\": reading the handshake line: process closed standard output before "
                      "writing a whole line (got \"\"); plug-in ended with exit status 1\n"
                      "  stderr: This binary is a plugin."));

  options = Script("echo 'hello'; exec sleep 30");
  EXPECT_THAT(PluginProcess::Launch(options),
              ErrorIs(StartsWith("launching \"" + options.executable +
                                 "\": unrecognised handshake line \"hello\\n\"")));
}

// The script listens on no port, so both refusals have to come from the state of the handshake:
// first none has been read, then the one read names another protocol.
TEST_F(PluginProcessTest, DialNeedsAGrpcHandshake) {
  LaunchOptions options = Script("echo '1|4|tcp|127.0.0.1:1234|netrpc|'; exec sleep 30");
  auto plugin = PluginProcess::Start(options);
  ASSERT_TRUE(plugin.has_value());
  EXPECT_THAT((*plugin)->Dial(), ErrorIs("no handshake read from the plug-in"));
  ASSERT_THAT((*plugin)->ReadHandshake(), testing_vn::IsOk());
  EXPECT_THAT((*plugin)->Dial(), ErrorIs("plug-in speaks \"netrpc\", not \"grpc\""));
}

// A line counts as a record only when it is a JSON object. Field() answers an empty string both
// for a missing key and for a value of another type, and IntField() answers nullopt for a string.
TEST(LogLineTest, SeparatesRecordsFromPlainLines) {
  const LogLine record = ParseLogLine(
      R"({"@level":"debug","@message":"plugin address","address":"127.0.0.1:1","count":2})");
  ASSERT_TRUE(record.record.has_value());
  EXPECT_EQ(record.Level(), "debug");
  EXPECT_EQ(record.Message(), "plugin address");
  EXPECT_EQ(record.Field("address"), "127.0.0.1:1");
  EXPECT_EQ(record.Field("count"), "");  // not a string
  EXPECT_EQ(record.IntField("count"), 2);
  EXPECT_EQ(record.IntField("address"), std::nullopt);
  EXPECT_EQ(record.Field("missing"), "");

  // A record nested deeper than any the plug-in writes is read as a plain line.
  const std::string deep =
      R"({"@message":)" + std::string(60000, '[') + std::string(60000, ']') + "}";
  // Besides broken JSON, the cases hold valid JSON that is no object ("[1,2]") and an empty line.
  // Each must come back unchanged as text.
  for (const std::string& text :
       {std::string("2024/01/02 03:04:05 [DEBUG] hello"), std::string("{not json"),
        std::string("[1,2]"), std::string(), deep}) {
    // The nested case is over 120000 characters long, so the trace shows only its start.
    SCOPED_TRACE(text.substr(0, 40));
    const LogLine plain = ParseLogLine(text);
    EXPECT_FALSE(plain.record.has_value());
    EXPECT_EQ(plain.text, text);
    EXPECT_EQ(plain.Message(), "");
  }
}

TEST(InheritedEnvironmentTest, LeavesOutTheHandshakeVariables) {
  ::setenv("PLUGIN_CLIENT_CERT", "stale", 1);
  ::setenv("VN_PLUGIN_MAGIC_COOKIE", "stale", 1);
  ::setenv("DEVHOST_TEST_SETTING", "kept", 1);
  // The result is a copy, so it can still be checked after the variables have been removed from
  // the test process.
  const auto env = InheritedEnvironment();
  ::unsetenv("PLUGIN_CLIENT_CERT");
  ::unsetenv("VN_PLUGIN_MAGIC_COOKIE");
  ::unsetenv("DEVHOST_TEST_SETTING");
  EXPECT_FALSE(env.contains("PLUGIN_CLIENT_CERT"));
  EXPECT_FALSE(env.contains("VN_PLUGIN_MAGIC_COOKIE"));
  EXPECT_EQ(env.at("DEVHOST_TEST_SETTING"), "kept");
}

// The same port is used twice: first while a socket listens on it, then after that socket is
// closed, when the connection must be refused. No accept is needed, since the system completes
// connections for a listening socket by itself.
TEST(TcpConnectionTest, ConnectsOnlyToAnIpv4AddressThatListens) {
  // A port that was free a moment ago: bind, read it back, close.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname reads this as the size of the buffer and needs it set beforehand.
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  ASSERT_EQ(::listen(fd, 1), 0);
  auto connection = TcpConnection::Connect(address);
  ASSERT_TRUE(connection.has_value()) << connection.error().message();
  EXPECT_TRUE(connection->is_open());
  connection->Close();
  EXPECT_FALSE(connection->is_open());
  ::close(fd);

  EXPECT_THAT(TcpConnection::Connect(address),
              ErrorIs("connecting to \"" + address + "\": Connection refused"));
  // A host name is not looked up, and a port has to be present, numeric and at most 65535, hence
  // 70000.
  for (const char* bad : {"localhost:80", "127.0.0.1", "127.0.0.1:x", "127.0.0.1:70000"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(TcpConnection::Connect(bad), ErrorIs(std::string("connecting to \"") + bad +
                                                     "\": not an IPv4 address and port"));
  }
}

}  // namespace
}  // namespace devhost
