/*
 * Checks how serving options turn into the plugins offered under each protocol version, and what
 * happens when they are served. NewServeConfig constructs a provider once and shows it to the
 * adapter: if the adapter accepts it, versions 4 and 5 are offered, otherwise only version 4. A
 * counter in the options records how often the constructor ran, which tells a shared provider from
 * fresh ones. The later tests call a registered service over a loopback connection and run Serve
 * in a child process.
 */
#include "plugin/serve.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostbridge/broker.h"
#include "testing/matchers.h"

namespace plugin {
namespace {

using ::testing::ElementsAre;
using ::testing::Key;
using testing_vn::IsOk;

// The tests' own provider kinds: one the adapter below accepts as the framework's, one it does
// not.
class frameworkProvider final : public ResourceProvider {};
// The adapter returns null for this kind, which leads to version 4 alone.
class otherProvider final : public ResourceProvider {};

// Overrides no method and counts nothing; the tests need only its identity and its default
// answers.
class countingService final : public vnplugin5::Provider::Service {};

std::shared_ptr<vnplugin5::Provider::Service> testAdapter(
    const std::shared_ptr<ResourceProvider>& provider) {
  // A null result means the adapter does not take this provider. NewGRPCProvider then stays unset
  // and version 5 is not offered.
  if (dynamic_cast<frameworkProvider*>(provider.get()) == nullptr) return nullptr;
  return std::make_shared<countingService>();
}

template <class P>
ServeOpts optsFor(int* constructed) {
  ServeOpts opts;
  // The lambda keeps the pointer, and the plugins may call it long after this function returns, so
  // the caller's counter has to outlive both the options and the config.
  opts.NewProvider = [constructed] {
    ++*constructed;
    return std::make_shared<P>();
  };
  opts.GRPCProviderAdapter = testAdapter;
  return opts;
}

TEST(ServeConfigTest, FrameworkProviderIsOfferedUnderBothVersions) {
  int constructed = 0;
  // Kept as a named variable because NewServeConfig also fills in NewGRPCProvider on it, which is
  // checked further down.
  ServeOpts opts = optsFor<frameworkProvider>(&constructed);
  const ServeConfig config = NewServeConfig(opts);
  EXPECT_EQ(constructed, 1);

  // Asserted because at() below throws for a missing version.
  ASSERT_THAT(config.VersionedPlugins, ElementsAre(Key(4), Key(5)));
  const PluginSet& v4 = config.VersionedPlugins.at(4);
  const PluginSet& v5 = config.VersionedPlugins.at(5);
  EXPECT_THAT(v4, ElementsAre(Key("provider"), Key("provisioner")));
  EXPECT_THAT(v5, ElementsAre(Key("provider")));
  // The two versions use separate plugin interfaces: entries under 4 are a hostbridge::Plugin and
  // not a GRPCPlugin, while the provider under 5 is not a hostbridge::Plugin.
  for (const auto& [name, p] : v4) {
    SCOPED_TRACE(name);
    EXPECT_NE(dynamic_cast<hostbridge::Plugin*>(p.get()), nullptr);
    EXPECT_EQ(dynamic_cast<hostbridge::GRPCPlugin*>(p.get()), nullptr);
  }
  EXPECT_NE(dynamic_cast<GRPCProviderPlugin*>(v5.at("provider").get()), nullptr);
  EXPECT_EQ(dynamic_cast<hostbridge::Plugin*>(v5.at("provider").get()), nullptr);

  // One adapter for the life of the process.
  ASSERT_TRUE(opts.NewGRPCProvider);
  const auto first = opts.NewGRPCProvider();
  EXPECT_NE(first, nullptr);
  // Both calls return the same object and the count stays at one, so the provider built for the
  // config is the one being served.
  EXPECT_EQ(opts.NewGRPCProvider(), first);
  EXPECT_EQ(constructed, 1);

  EXPECT_EQ(config.ProtocolVersion, 4u);
  EXPECT_EQ(config.MagicCookieKey, "VN_PLUGIN_MAGIC_COOKIE");
  EXPECT_EQ(config.MagicCookieValue,
            "41c9979ea51c9be1de2d74f376041363e7fb92c008c8037a716486e770c0fad1");
  EXPECT_TRUE(config.NewGRPCServer);
  EXPECT_FALSE(config.Plugins.has_value());
  EXPECT_FALSE(config.TLSProvider);
  EXPECT_EQ(config.Log, nullptr);
}

TEST(ServeConfigTest, OtherProvidersGetVersionFourOnly) {
  int constructed = 0;
  ServeOpts opts = optsFor<otherProvider>(&constructed);
  const ServeConfig config = NewServeConfig(opts);
  EXPECT_EQ(constructed, 1);
  EXPECT_FALSE(opts.NewGRPCProvider);
  EXPECT_THAT(config.VersionedPlugins, ElementsAre(Key(4)));

  // The legacy protocol serves a fresh provider per dispense.
  auto* legacy =
      dynamic_cast<ResourceProviderPlugin*>(config.VersionedPlugins.at(4).at("provider").get());
  ASSERT_NE(legacy, nullptr);
  auto a = legacy->Server(nullptr);
  auto b = legacy->Server(nullptr);
  ASSERT_THAT(a, IsOk());
  ASSERT_THAT(b, IsOk());
  EXPECT_NE(*a, *b);
  // One construction while the config was made, plus one for each of the two Server calls.
  EXPECT_EQ(constructed, 3);
  auto* provisioner = dynamic_cast<ResourceProvisionerPlugin*>(
      config.VersionedPlugins.at(4).at("provisioner").get());
  ASSERT_NE(provisioner, nullptr);
  // The provisioner is listed even though the options give no constructor for it; the error
  // appears only when one is asked for.
  EXPECT_THAT(provisioner->Server(nullptr), testing_vn::ErrorIs("no provisioner"));
}

TEST(ServeConfigTest, GivenGRPCProviderIsKept) {
  ServeOpts opts;
  auto service = std::make_shared<countingService>();
  opts.NewGRPCProvider = [service] { return service; };
  // A given gRPC constructor is enough for version 5, with no NewProvider or adapter. Empty
  // options still yield version 4.
  EXPECT_THAT(pluginSet(opts), ElementsAre(Key(4), Key(5)));
  EXPECT_THAT(pluginSet(ServeOpts{}), ElementsAre(Key(4)));
}

TEST(GRPCProviderPluginTest, RegistersTheServiceOnTheServer) {
  // A service that overrides no method answers every call UNIMPLEMENTED: the call reached it.
  GRPCProviderPlugin plugin([] { return std::make_shared<countingService>(); });
  auto server = DefaultGRPCServer({});
  auto listener = platform::ListenTcp("127.0.0.1", 0);
  ASSERT_THAT(listener, IsOk());
  hostbridge::GRPCBroker broker(std::make_shared<hostbridge::BrokerStreamServer>(), std::nullopt,
                                platform::ProcessEnvironment(), hostbridge::NewSystemTimer());
  // Services have to be registered before the server starts, because gRPC does not take new ones
  // afterwards.
  ASSERT_THAT(plugin.RegisterServices(broker, *server), IsOk());
  ASSERT_THAT(server->Start(**listener), IsOk());
  // Serve blocks until the server is stopped, so it gets its own thread while this one makes the
  // call.
  std::thread serve([&] { (void)server->Serve(**listener); });

  auto stub = vnplugin5::Provider::NewStub(
      grpc::CreateChannel((*listener)->Address(), grpc::InsecureChannelCredentials()));
  grpc::ClientContext ctx;
  vnplugin5::GetProviderSchema::Request req;
  vnplugin5::GetProviderSchema::Response resp;
  EXPECT_EQ(stub->GetSchema(&ctx, req, &resp).error_code(), grpc::StatusCode::UNIMPLEMENTED);
  // Stop is what lets Serve return; without it the join would wait forever.
  server->Stop();
  serve.join();
}

// Serve without the cookie, with a provider constructor that says on standard error that it ran;
// in a child process of the test (a death test), since the cookie check ends the process.
void serveWithoutCookie() {
  (void)platform::SetEnvironmentValue("VN_PLUGIN_MAGIC_COOKIE", std::nullopt);
  ServeOpts opts;
  opts.NewProvider = [] {
    (void)platform::HandleWriter(platform::StandardErrorHandle())->Write("built\n");
    return std::make_shared<frameworkProvider>();
  };
  opts.GRPCProviderAdapter = testAdapter;
  Serve(std::move(opts));
  // Reached only if Serve returns. Exit code 0 then fails the test, which expects 1.
  platform::Exit(0);
}

TEST(ServeTest, ProviderIsBuiltBeforeTheCookieCheck) {
  // The whole of the child's standard error has to match, so "built" ahead of the message proves
  // the order: the provider is constructed first, then the missing cookie ends the process with
  // code 1.
  EXPECT_EXIT(serveWithoutCookie(), ::testing::ExitedWithCode(1),
              ::testing::StrEq("built\n"
                               "This binary is a plugin. These are not meant to be executed "
                               "directly.\n"
                               "Please execute the program that consumes these plugins, which "
                               "will\n"
                               "load any plugins automatically\n"));
}

}  // namespace
}  // namespace plugin
