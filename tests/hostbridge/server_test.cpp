#include "hostbridge/server.h"

#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostbridge/internal/listener.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

namespace hostbridge {

using hostbridge::internal::serverListener_tcp;
using hostbridge::internal::startOnListener;
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOk;

// A stub: what counts is its kind, since a set of these is expected to be served as "netrpc".
class legacyPlugin final : public Plugin {
 public:
  base::Result<std::shared_ptr<void>> Server(MuxBroker*) override { return nullptr; }
};

class grpcPlugin final : public GRPCPlugin {
 public:
  // Registers nothing and reports success; the class is here to make a set count as gRPC-capable.
  base::Status RegisterServices(GRPCBroker&, RuntimeServer&) override { return base::Ok(); }
};

// The sets this program serves: 5 over gRPC, 4 over the legacy protocol.
ServeConfig programConfig() {
  ServeConfig config;
  config.ProtocolVersion = 4;
  // Two plug-ins here against one under version 5, so the size of the negotiated set shows which
  // one was picked.
  config.VersionedPlugins[4] = {{"provider", std::make_shared<legacyPlugin>()},
                                {"provisioner", std::make_shared<legacyPlugin>()}};
  config.VersionedPlugins[5] = {{"provider", std::make_shared<grpcPlugin>()}};
  config.NewGRPCServer = [](ServerOptions o) { return std::make_unique<RuntimeServer>(o); };
  return config;
}

TEST(ProtocolVersionTest, NegotiatesHighestCommonVersion) {
  // The order of the list does not matter: "4,5" and "5,4" both give 5. With no common version, as
  // for "3", the result is 4. Entries are not trimmed, so " 5" is reported and ignored, which also
  // ends at 4. In "+5,,-1" the sign is accepted, the empty entry is reported, and -1 is a valid
  // number that matches no set, so it passes silently.
  const struct {
    const char* versions;
    int want_version;
    const char* want_protocol;
    size_t want_plugins;
    const char* want_stderr;
  } kCases[] = {
      {"5", 5, "grpc", 1, ""},
      {"4,5", 5, "grpc", 1, ""},
      {"5,4", 5, "grpc", 1, ""},
      {"4", 4, "netrpc", 2, ""},
      {"3", 4, "netrpc", 2, ""},
      {"", 4, "netrpc", 2, ""},
      {"x,5", 5, "grpc", 1, R"(server sent invalid plugin version "x")"},
      {" 5", 4, "netrpc", 2, R"(server sent invalid plugin version " 5")"},
      {"+5,,-1", 5, "grpc", 1, R"(server sent invalid plugin version "")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.versions);
    testing_vn::MapEnvironment env;
    if (*c.versions != '\0') env.Set("PLUGIN_PROTOCOL_VERSIONS", c.versions);
    // A new writer for each case, because the comparison below is exact: a list without bad
    // entries must write nothing.
    testing_vn::StringWriter err;
    ServeConfig config = programConfig();
    const NegotiatedProtocol got = protocolVersion(config, env, err);
    EXPECT_EQ(got.version, c.want_version);
    EXPECT_EQ(got.protocol, c.want_protocol);
    EXPECT_EQ(got.plugins.size(), c.want_plugins);
    EXPECT_EQ(err.contents(), c.want_stderr);
  }
}

TEST(ProtocolVersionTest, UnversionedPluginsAndNoGRPCFactory) {
  testing_vn::MapEnvironment env{{"PLUGIN_PROTOCOL_VERSIONS", "5"}};
  testing_vn::StringWriter err;

  // Without a gRPC server factory even a gRPC-capable set is not served over gRPC.
  ServeConfig config = programConfig();
  // The host still offers 5 and the set is still there; only the missing factory changes the
  // outcome.
  config.NewGRPCServer = nullptr;
  EXPECT_EQ(protocolVersion(config, env, err).protocol, "netrpc");

  // Un-versioned plug-ins are filed under the handshake's version, replacing that set.
  ServeConfig plain;
  plain.ProtocolVersion = 4;
  plain.Plugins = PluginSet{{"only", std::make_shared<legacyPlugin>()}};
  const NegotiatedProtocol got = protocolVersion(plain, env, err);
  EXPECT_EQ(got.version, 4);
  // Must stop the test on failure, since the next line dereferences begin(), which an empty set
  // does not allow.
  ASSERT_EQ(got.plugins.size(), 1u);
  EXPECT_EQ(got.plugins.begin()->first, "only");
  // protocolVersion changes the config it is given: the un-versioned set is now stored under 4.
  EXPECT_EQ(plain.VersionedPlugins.count(4), 1u);
}

// A port that was free a moment ago.
int freePort() {
  // Port 0 lets the system choose. The listener goes away on return, which frees the port for the
  // caller; a result of 0 means that no port could be bound.
  auto l = platform::ListenTcp("127.0.0.1", 0);
  return l ? (*l)->Port() : 0;
}

TEST(ServerListenerTest, PortRange) {
  const int port = freePort();
  ASSERT_NE(port, 0);
  testing_vn::MapEnvironment exact{{"PLUGIN_MIN_PORT", std::to_string(port)},
                                   {"PLUGIN_MAX_PORT", std::to_string(port)}};
  // Equal bounds leave a single candidate. This listener has to live until the end of the test,
  // because the later checks rely on it holding the port.
  auto listener = serverListener_tcp(exact);
  ASSERT_THAT(listener, IsOk());
  EXPECT_EQ((*listener)->Address(), "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ((*listener)->Network(), "tcp");

  // With that port taken, a range starting there binds the next free one.
  testing_vn::MapEnvironment range{{"PLUGIN_MIN_PORT", std::to_string(port)},
                                   {"PLUGIN_MAX_PORT", std::to_string(port + 50)}};
  auto next = serverListener_tcp(range);
  ASSERT_THAT(next, IsOk());
  EXPECT_GT((*next)->Port(), port);
  // The upper bound belongs to the range.
  EXPECT_LE((*next)->Port(), port + 50);

  // The only port of the range is taken.
  EXPECT_THAT(serverListener_tcp(exact), ErrorIs("Couldn't bind plugin TCP listener"));

  // Unset bounds: the system picks.
  testing_vn::MapEnvironment none;
  auto any = serverListener_tcp(none);
  ASSERT_THAT(any, IsOk());
  EXPECT_GT((*any)->Port(), 0);
}

TEST(ServerListenerTest, BadBounds) {
  // An unset maximum counts as 0, so a minimum of 5000 alone is already too large. The minimum is
  // parsed first: "abc" is reported although a maximum is present. 4294967296 is 2^32 and must be
  // refused, not wrapped to 0, which would pass as below 1. The pair -1, -1 parses and is in
  // order, so it fails only at binding.
  const struct {
    const char* min;
    const char* max;
    const char* want;
  } kCases[] = {
      {"5000", nullptr, "ENV_MIN_PORT value of 5000 is greater than PLUGIN_MAX_PORT value of 0"},
      {"12", "10", "ENV_MIN_PORT value of 12 is greater than PLUGIN_MAX_PORT value of 10"},
      {"abc", "10",
       R"(Couldn't get value from PLUGIN_MIN_PORT: strconv.ParseInt: parsing "abc": invalid syntax)"},
      {"1", " 2",
       R"(Couldn't get value from PLUGIN_MAX_PORT: strconv.ParseInt: parsing " 2": invalid syntax)"},
      {"4294967296", "1",
       R"(Couldn't get value from PLUGIN_MIN_PORT: strconv.ParseInt: parsing "4294967296": value out of range)"},
      {"-1", "-1", "Couldn't bind plugin TCP listener"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    testing_vn::MapEnvironment env;
    if (c.min != nullptr) env.Set("PLUGIN_MIN_PORT", c.min);
    if (c.max != nullptr) env.Set("PLUGIN_MAX_PORT", c.max);
    EXPECT_THAT(serverListener_tcp(env), ErrorIs(c.want));
  }
}

// Where gRPC binds the port itself, the listener's port is free for a moment before it does: a
// program that takes it then makes the start fail, and the search goes on after that port.
TEST(ServerListenerTest, StartGoesOnPastAPortTakenBeforeGRPCBindsIt) {
  if (platform::kHandsOverConnections) GTEST_SKIP() << "the listener keeps its port here";
  const int port = freePort();
  ASSERT_NE(port, 0);
  const struct {
    const char* name;
    int max_port;
    bool take_port;  // another program binds the port the start let go of
    size_t want_starts;
    const char* want_error;  // null: started
  } kCases[] = {
      {"taken, a later port is free", port + 50, true, 2, nullptr},
      {"taken, the range is exhausted", port, true, 1, "Couldn't bind plugin TCP listener"},
      {"failed with the port free", port + 50, false, 1, "grpc server failed to start"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing_vn::MapEnvironment env{{"PLUGIN_MIN_PORT", std::to_string(port)},
                                   {"PLUGIN_MAX_PORT", std::to_string(c.max_port)}};
    auto listener = serverListener_tcp(env);
    ASSERT_THAT(listener, IsOk());
    std::vector<int> tried;
    std::unique_ptr<platform::TcpListener> thief;
    const base::Status started =
        startOnListener(*listener, env, [&](platform::TcpListener& given) -> base::Status {
          tried.push_back(given.Port());
          given.Close();
          if (tried.size() > 1) return base::Ok();
          if (c.take_port) {
            auto taken = platform::ListenTcp("127.0.0.1", given.Port());
            EXPECT_THAT(taken, IsOk());
            if (taken) thief = std::move(*taken);
          }
          return base::Fail("grpc server failed to start");
        });
    ASSERT_EQ(tried.size(), c.want_starts);
    EXPECT_EQ(tried.front(), port);
    if (c.want_error == nullptr) {
      EXPECT_THAT(started, IsOk());
      EXPECT_GT(tried.back(), port);
      EXPECT_LE(tried.back(), c.max_port);
      EXPECT_EQ((*listener)->Port(), tried.back());
    } else {
      EXPECT_THAT(started, ErrorIs(c.want_error));
    }
  }
}

// Serve with VN_TEST_COOKIE set to `cookie` (null: unset); run in a child process of the test
// (a death test), since the cookie checks end the process.
void serveWithCookie(ServeConfig config, const char* cookie) {
  (void)platform::SetEnvironmentValue(
      "VN_TEST_COOKIE", cookie == nullptr ? std::nullopt : std::optional<std::string_view>(cookie));
  Serve(std::move(config));
  platform::Exit(42);
}

TEST(ServeTest, CookieChecksEndTheProcess) {
  const std::string kMisconfigured =
      "Misconfigured ServeConfig given to serve this plugin: no magic cookie\n"
      "key or value was set. Please notify the plugin author and report\n"
      "this as a bug.\n";
  const std::string kNotAPlugin =
      "This binary is a plugin. These are not meant to be executed directly.\n"
      "Please execute the program that consumes these plugins, which will\n"
      "load any plugins automatically\n";
  const struct {
    const char* key;
    const char* value;
    const char* env;  // null: unset
    const std::string& want;
  } kCases[] = {
      {"", "v", "v", kMisconfigured},
      {"VN_TEST_COOKIE", "", "", kMisconfigured},
      {"VN_TEST_COOKIE", "secret", nullptr, kNotAPlugin},
      {"VN_TEST_COOKIE", "secret", "Secret", kNotAPlugin},
      {"VN_TEST_COOKIE", "secret", "", kNotAPlugin},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    ServeConfig config = programConfig();
    config.MagicCookieKey = c.key;
    config.MagicCookieValue = c.value;
    EXPECT_EXIT(serveWithCookie(config, c.env), ::testing::ExitedWithCode(1),
                ::testing::StrEq(c.want));
  }
}

TEST(HandshakeLineTest, Fields) {
  // A real listener is needed because its network and address, with the port the system chose,
  // become fields of the line.
  auto listener = platform::ListenTcp("127.0.0.1", 0);
  ASSERT_THAT(listener, IsOk());
  const std::string address = (*listener)->Address();
  // With an empty last argument the final bar remains, so the number of fields stays the same.
  EXPECT_EQ(HandshakeLine(5, **listener, "grpc", ""), "1|5|tcp|" + address + "|grpc|\n");
  EXPECT_EQ(HandshakeLine(4, **listener, "netrpc", "QUJD"),
            "1|4|tcp|" + address + "|netrpc|QUJD\n");
}

}  // namespace
}  // namespace hostbridge
