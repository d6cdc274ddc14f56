// The plug-in's schema and configuration calls against the emulator, and requests no host should
// send: unknown type names, missing and undecodable values.
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "e2e/dyn_fixture.h"
#include "testing/matchers.h"
#include "values/value_json.h"

namespace e2e {
namespace {

using grpc::health::v1::HealthCheckResponse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing_vn::IsOkAndHolds;

// Runs the schema checks first, then two configurations of the same plug-in, then validation. The
// order matters for the last check: the request list must hold one login for each configure call
// and nothing from the calls around them.
TEST_F(DynE2eTest, SchemaAndConfiguration) {
  const devhost::ProviderSchemas& schemas = *provider_->schemas();
  // The settings come from the environment, so none is required; the password is a secret.
  std::vector<std::string> settings;
  for (const auto& [name, attribute] : schemas.provider.Attributes()) {
    // The parentheses are needed because + binds tighter than ?:. An attribute that is optional
    // and sensitive, such as password, becomes "password optional sensitive".
    settings.push_back(name + (attribute.Optional ? " optional" : " required") +
                       (attribute.Sensitive ? " sensitive" : ""));
  }
  // ElementsAre also checks order, so the list must follow the order in which Attributes() is
  // iterated, here alphabetical by name.
  EXPECT_THAT(settings, ElementsAre("customer_name optional", "password optional sensitive",
                                    "username optional"));
  // The size of one, together with the lookup by name below, shows that dyn_record is the only
  // resource.
  ASSERT_EQ(schemas.resources.size(), 1u);
  EXPECT_EQ(schemas.resources.at("dyn_record").version, 0);
  EXPECT_TRUE(schemas.data_sources.empty());

  const values::DataType provider_type = schemas.provider.ImpliedType();
  const auto configure = [&](std::string_view json) {
    // The decoded value is dereferenced unchecked, so the JSON passed in must fit provider_type.
    auto configured = provider_->Configure(*values::DecodeValueJSON(json, provider_type), "1.0");
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning void
    // and this lambda returns the summaries.
    EXPECT_TRUE(configured.has_value()) << configured.error().message();
    return ErrorSummaries(configured->diagnostics);
  };
  // A refused login comes back as a diagnostic while the call itself succeeds. The same process
  // then accepts the right password, so a failed configuration is not final.
  EXPECT_THAT(configure(R"({"customer_name":"acme","username":"alice","password":"wrong"})"),
              ElementsAre(StartsWith("Error setting up Dyn client: server responded with 401")));
  EXPECT_THAT(configure(R"({"customer_name":"acme","username":"alice","password":"s3cret"})"),
              IsEmpty());

  const auto validate = [&](const values::DataValue& config) {
    auto validated = provider_->ValidateResourceTypeConfig(kRecord, config);
    EXPECT_TRUE(validated.has_value()) << validated.error().message();
    return ErrorSummaries(validated->diagnostics);
  };
  EXPECT_THAT(validate(RecordConfig("www", "A", "192.0.2.1")), IsEmpty());
  // Only zone is left out, so exactly one error may appear.
  EXPECT_THAT(validate(Record(R"({"name":"www","type":"A","value":"192.0.2.1"})")),
              ElementsAre("\"zone\": required field is not set"));
  // Validation talks to nobody.
  EXPECT_THAT(TakeRequests(), ElementsAre("POST /REST/Session", "POST /REST/Session"));
}

// The emulator's certificate authority is trusted where the environment names its bundle: in
// DYN_API_CA_FILE (as in every other test) or in SSL_CERT_FILE. Without either the system's
// roots apply (a file of them, or Windows's certificate store), which do not hold it.
TEST_F(DynE2eTest, TrustsTheRootsTheEnvironmentNames) {
  ShutdownPlugin();
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* want_error;  // null: the login succeeds
  } kCases[] = {
      {"SSL_CERT_FILE", {{"DYN_API_CA_FILE", ""}, {"SSL_CERT_FILE", emulator_->CAFile()}}, nullptr},
      {"the system's roots",
       {{"DYN_API_CA_FILE", ""}, {"SSL_CERT_FILE", ""}},
       "Error setting up Dyn client: Post \"%s/Session\": SSL certificate problem: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    plugin_environment_ = c.environment;
    ASSERT_NO_FATAL_FAILURE(LaunchPlugin());
    const auto errors = ErrorSummaries(ConfigureProvider().diagnostics);
    if (c.want_error == nullptr) {
      EXPECT_THAT(errors, IsEmpty());
    } else {
      EXPECT_THAT(errors,
                  ElementsAre(StartsWith(base::Sprintf(c.want_error, emulator_->BaseURL()))));
    }
    ShutdownPlugin();
  }
}

// On Windows, with no bundle named, the roots of the system's certificate store are trusted. The
// emulator's authority is added there with the Windows build's trust_root (VN_E2E_TRUST_ROOT),
// in the test run's own Wine prefix.
TEST_F(DynE2eTest, TrustsTheWindowsCertificateStore) {
  const char* trust_root = std::getenv("VN_E2E_TRUST_ROOT");
  if (trust_root == nullptr) GTEST_SKIP() << "no Windows certificate store (VN_E2E_TRUST_ROOT)";
  ShutdownPlugin();
  std::vector<std::string> command = devhost::LauncherWords(PluginLauncher());
  command.insert(command.end(), {trust_root, emulator_->CAFile()});
  auto trusting = devhost::ChildProcess::Spawn(
      {.executable = command.front(),
       .arguments = std::vector<std::string>(command.begin() + 1, command.end()),
       .environment = {},
       .search_path = true});
  ASSERT_TRUE(trusting.has_value()) << trusting.error().message();
  ASSERT_EQ((*trusting)->WaitForExit(kTimeout), devhost::ExitStatus::Code(0))
      << (*trusting)->StandardError();

  plugin_environment_ = {{"DYN_API_CA_FILE", ""}, {"SSL_CERT_FILE", ""}};
  ASSERT_NO_FATAL_FAILURE(LaunchPlugin());
  EXPECT_THAT(ErrorSummaries(ConfigureProvider().diagnostics), IsEmpty());
}

// Each block builds its request by hand and checks two layers: the call must return a value, and
// the fault must arrive inside it as a diagnostic. The ASSERT on the value guards the dereference
// that follows.
TEST_F(DynE2eTest, RequestsNoHostSendsAreAnsweredWithTheirFault) {
  // Matches a list of exactly one summary, so a second diagnostic fails the check as well.
  const auto only = [](std::string summary) { return ElementsAre(std::move(summary)); };
  {
    vnplugin5::PlanResourceChange::Request request;
    request.set_type_name("dyn_nothing");
    auto plan = provider_->PlanResourceChange(request);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    EXPECT_THAT(ErrorSummaries(plan->diagnostics), only("unknown resource type: dyn_nothing"));
  }
  {
    vnplugin5::ApplyResourceChange::Request request;
    request.set_type_name("dyn_nothing");
    auto applied = provider_->ApplyResourceChange(request);
    ASSERT_TRUE(applied.has_value()) << applied.error().message();
    EXPECT_THAT(ErrorSummaries(applied->diagnostics), only("unknown resource type: dyn_nothing"));
  }
  {
    vnplugin5::ImportResourceState::Request request;
    request.set_type_name("dyn_nothing");
    // The id is well formed, which leaves the type name as the only fault.
    request.set_id("A/example.com/www.example.com");
    auto imported = provider_->ImportResourceState(request);
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    EXPECT_THAT(ErrorSummaries(imported->diagnostics), only("unknown resource type: dyn_nothing"));
  }
  {
    // The provider has no data sources at all.
    vnplugin5::ReadDataSource::Request request;
    // This name is a known resource type, so the block also shows that resource names do not count
    // as data sources.
    request.set_type_name("dyn_record");
    auto read = provider_->ReadDataSource(request);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_THAT(ErrorSummaries(read->diagnostics), only("unknown data source: dyn_record"));
  }
  {
    vnplugin5::ReadResource::Request request;
    request.set_type_name("dyn_record");
    request.set_private_("{}");
    auto read = provider_->ReadResource(request);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_THAT(ErrorSummaries(read->diagnostics), only("the request has no current_state value"));
    // The private data comes back unchanged even though the read failed.
    EXPECT_EQ(read->response.private_(), "{}");
  }
  {
    vnplugin5::ValidateResourceTypeConfig::Request request;
    request.set_type_name("dyn_record");
    // MessagePack assigns no meaning to this byte, so decoding fails at once.
    request.mutable_config()->set_msgpack("\xc1");
    auto validated = provider_->ValidateResourceTypeConfig(request);
    ASSERT_TRUE(validated.has_value()) << validated.error().message();
    ASSERT_EQ(validated->diagnostics.size(), 1u);
    EXPECT_EQ(validated->diagnostics[0].severity,
              plugin::convert::HostDiagnostic::Severity::kError);
  }
  {
    vnplugin5::Configure::Request request;
    request.mutable_config()->set_msgpack("\x87");  // a map of seven entries, then nothing
    // The value fails to decode before any login is tried, which is why no session request shows
    // up below.
    auto configured = provider_->Configure(request);
    ASSERT_TRUE(configured.has_value()) << configured.error().message();
    EXPECT_THAT(ErrorSummaries(configured->diagnostics), only("unexpected EOF"));
  }
  // Nothing of it reached Dyn, and the plug-in goes on serving.
  EXPECT_THAT(TakeRequests(), IsEmpty());
  EXPECT_THAT(client_->Health("plugin"), IsOkAndHolds(HealthCheckResponse::SERVING));
}

// The Stop ends the Dyn session, and after it nothing more is sent.
TEST_F(DynE2eTest, StopEndsWhatTheProviderSendsToDyn) {
  auto stopped = provider_->Stop();
  ASSERT_TRUE(stopped.has_value()) << stopped.error().message();
  EXPECT_EQ(stopped->error, "");
  const auto logout = emulator_->Requests();
  ASSERT_THAT(TakeRequests(), ElementsAre("DELETE /REST/Session"));
  EXPECT_EQ(logout[0].status, 200);

  const Instance none{Null(), ""};
  const values::DataValue config = RecordConfig("www", "A", "192.0.2.1");
  const auto plan = Plan(none, config);
  const auto applied = Apply(none, plan, config);
  EXPECT_THAT(ErrorSummaries(applied.diagnostics),
              ElementsAre("Failed to create Dyn record: Will not perform request; the provider is "
                          "stopping"));
  EXPECT_THAT(TakeRequests(), IsEmpty());
  EXPECT_THAT(client_->Health("plugin"), IsOkAndHolds(HealthCheckResponse::SERVING));
}

}  // namespace
}  // namespace e2e
