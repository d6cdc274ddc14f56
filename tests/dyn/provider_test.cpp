// The provider's settings, its configuration and the client it logs in, through the framework's
// Provider against the emulator.
#include "dyn/provider.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dyn_fixture.h"
#include "testing/matchers.h"

namespace dyn::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

// Drives the provider as a host would: the tests read its declared settings, validate and
// configure it, then compare the returned errors, the requests the emulator logged and the
// captured log. DynTest's SetUp gives each test a fresh emulator that knows customer acme with
// user alice, and a provider that is not configured yet, so a test that needs a session logs in
// itself. The provider keeps looking at env_: a variable set there after SetUp still shows in the
// next schema or Configure, so a test can change settings without building the provider again.
class ProviderTest : public DynTest {
 protected:
  // Asks for the schema anew on each call, because the result depends on env_ at that moment: a
  // setting is Required while its variable is unset and Optional once it is set.
  configs::configschema::Block ProviderBlock() const { return provider_->GetSchema({}).Provider; }
};

TEST_F(ProviderTest, DeclaresTheDynRecordAndAValidDeclaration) {
  EXPECT_THAT(provider_->InternalValidate(), IsOk());
  // ElementsAre also fixes the count, so a second resource type would fail here.
  EXPECT_THAT(provider_->Resources(),
              ElementsAre(Field(&vantor::ResourceType::Name, "dyn_record")));
  EXPECT_THAT(provider_->DataSources(), IsEmpty());
}

TEST_F(ProviderTest, SettingsAreRequiredAndThePasswordIsSecret) {
  // The block has a local of its own so that whatever Attributes() refers to outlives the lookups
  // below.
  const configs::configschema::Block block = ProviderBlock();
  const auto& attrs = block.Attributes();
  // The size and the three lookups by name together pin the exact set of settings: an additional
  // one fails here, a renamed one fails its lookup.
  ASSERT_THAT(attrs, SizeIs(3));
  for (const char* name : {"customer_name", "username", "password"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(attrs.at(name).Required);
    EXPECT_FALSE(attrs.at(name).Optional);
    // The string_view makes this a comparison of text; two plain char pointers would be compared
    // by address.
    EXPECT_EQ(attrs.at(name).Sensitive, std::string_view(name) == "password");
  }
  EXPECT_EQ(attrs.at("customer_name").Description, "A Dyn customer name.");
  EXPECT_EQ(attrs.at("username").Description, "A Dyn username.");
  EXPECT_EQ(attrs.at("password").Description, "The Dyn password.");

  const helper::schema::ValidateResult unset = provider_->Validate(Config(M({})));
  // The order matters to ElementsAre: the errors come sorted by setting name, so password stands
  // before username, unlike in the loop above.
  EXPECT_THAT(unset.Errors, ElementsAre(base::Error("\"customer_name\": required field is not set"),
                                        base::Error("\"password\": required field is not set"),
                                        base::Error("\"username\": required field is not set")));
}

TEST_F(ProviderTest, TheEnvironmentStandsInForEverySetting) {
  // These are the credentials SetUp gave the emulator, so the login below can succeed with an
  // empty configuration.
  env_.Set("DYN_CUSTOMER_NAME", "acme");
  env_.Set("DYN_USERNAME", "alice");
  env_.Set("DYN_PASSWORD", "s3cret");
  const configs::configschema::Block block = ProviderBlock();
  for (const auto& [name, attr] : block.Attributes()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(attr.Optional);
    EXPECT_FALSE(attr.Required);
  }
  EXPECT_TRUE(provider_->Validate(Config(M({}))).empty());

  ASSERT_THAT(provider_->Configure(Config(M({}))), IsOk());
  const auto requests = emulator_->Requests();
  // Exactly one request also shows that reading the schema and validating sent nothing.
  ASSERT_THAT(requests, SizeIs(1));
  EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /REST/Session");
  EXPECT_EQ(requests[0].body,
            R"({"user_name":"alice","password":"s3cret","customer_name":"acme"})");
  EXPECT_THAT(LogLines(), Contains("[INFO] Dyn client configured for customer: acme, user: alice"));
  // The configuration wins over the environment.
  emulator_->AddUser("acme", "bob", "hunter2");
  // customer_name is left out on purpose: it still comes from the environment, while username and
  // password override variables that remain set. The expected body therefore mixes both sources,
  // acme with bob.
  ASSERT_THAT(provider_->Configure(Config(M({{"username", S("bob")}, {"password", S("hunter2")}}))),
              IsOk());
  // The first login is still in the list, so the newest request is the one to look at.
  EXPECT_EQ(emulator_->Requests().back().body,
            R"({"user_name":"bob","password":"hunter2","customer_name":"acme"})");
}

TEST_F(ProviderTest, RequestsAreTracedAtDebugAndTraceOnly) {
  const struct {
    const char* level;  // null: VN_LOG unset
    // "debug" and "TRACE" differ in case to show that the level is read in either case, and an
    // empty VN_LOG must behave like an unset one.
    bool traced;
  } kCases[] = {{"debug", true}, {"TRACE", true}, {"INFO", false}, {"", false}, {nullptr, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level == nullptr ? "unset" : c.level);
    // A copy for each case keeps one case's VN_LOG out of the next, which the unset case at the
    // end relies on. It is declared before the provider built from it and so outlives it.
    testing_vn::MapEnvironment env = env_;
    if (c.level != nullptr) env.Set("VN_LOG", c.level);
    auto p = dyn::Provider(env);
    (void)log_.Take();
    ASSERT_THAT(
        p->Configure(Config(M(
            {{"customer_name", S("acme")}, {"username", S("alice")}, {"password", S("s3cret")}}))),
        IsOk());
    // One matcher serves both branches: if the wording of the line changed, the traced cases would
    // fail instead of the untraced ones passing for nothing. The host part is left open because
    // the emulator's address is not fixed.
    const auto traced =
        Contains(MatchesRegex(R"(Making POST request to "https://.*/REST/Session")"));
    const std::vector<std::string> lines = LogLines();
    if (c.traced) {
      EXPECT_THAT(lines, traced);
    } else {
      EXPECT_THAT(lines, Not(traced));
    }
  }
}

TEST_F(ProviderTest, ThePasswordIsInNoLogLineAndNoError) {
  env_.Set("VN_LOG", "TRACE");
  // Built again after VN_LOG is set, so the level is in place whenever the provider reads it.
  provider_ = dyn::Provider(env_);
  Configure();
  // The login before this one succeeded with s3cret and this one is refused, so both the accepted
  // and the rejected password are looked for in the log.
  const base::Status refused = provider_->Configure(Config(
      M({{"customer_name", S("acme")}, {"username", S("alice")}, {"password", S("wr0ng-pw")}})));
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().message(), Not(HasSubstr("wr0ng-pw")));
  const std::string log = log_.Take();
  // This line proves that the capture holds the login's output; on an empty log the two negative
  // checks below would pass without testing anything.
  EXPECT_THAT(log, HasSubstr("[INFO] Dyn client configured for customer: acme, user: alice"));
  EXPECT_THAT(log, Not(HasSubstr("s3cret")));
  EXPECT_THAT(log, Not(HasSubstr("wr0ng-pw")));
}

TEST_F(ProviderTest, AFailedSetUpFailsTheConfigurationAndLeavesItUnconfigured) {
  EXPECT_THAT(
      provider_->Configure(Config(
          M({{"customer_name", S("acme")}, {"username", S("alice")}, {"password", S("wrong")}}))),
      ErrorIs(MatchesRegex(R"(Error setting up Dyn client: server responded with 401 )"
                           R"(Unauthorized: \{"data":\{\},"job_id":[0-9]+,"msgs":\[.*login: )"
                           R"(Credentials you entered did not match.*"status":"failure"\})")));
  // Apply plans first, and a failed or empty plan would give another error, so this message shows
  // that planning works without a configured provider and that applying is what needs the client.
  EXPECT_THAT(
      Apply(nullptr, M({{"zone", S("example.com")}, {"type", S("A")}, {"value", S("192.0.2.1")}}))
          .Err,
      ErrorIs("provider meta is not set; the provider is not configured (wanted "
              "dynapi::ConvenientClient)"));

  // The credentials are right this time, which leaves the http scheme as the only cause of the
  // failure.
  env_.Set("DYN_API_URL", "http://127.0.0.1:1/REST");
  EXPECT_THAT(
      provider_->Configure(Config(
          M({{"customer_name", S("acme")}, {"username", S("alice")}, {"password", S("s3cret")}}))),
      ErrorIs("Error setting up Dyn client: The Dyn API URL \"http://127.0.0.1:1/REST\" is "
              "not an https:// URL; the client refuses to send credentials in the clear"));
}

// A job that stays incomplete: the host's Stop ends the poll at once, with the client's message,
// and the requests of later operations are not sent. (Were the stop not heard, the job would end
// after its fifth poll and the create succeed.) The stop comes once the emulator has written its
// answer to the first poll: the client then waits a second before the next one, unless it is
// still taking in that answer, when the stop ends the request instead (the client unit tests
// cover the wait alone).
TEST_F(ProviderTest, StopEndsAJobPollAtOnce) {
  Configure();
  ASSERT_THAT(emulator_->AddJob(
                  {.match = {.endpoint = dyn_emulator::Endpoint::kPublish}, .incomplete_polls = 5}),
              IsOk());
  // Written by the thread below and read only after its join, so it needs no lock.
  helper::schema::StateResult created;
  // The apply blocks while it polls the publish job, so it runs on its own thread and leaves this
  // one free to call Stop.
  std::thread apply([&] {
    created = Apply(nullptr, M({{"zone", S("example.com")},
                                {"name", S("www")},
                                {"type", S("A")},
                                {"value", S("192.0.2.1")}}));
  });
  auto polls = [&] {
    int n = 0;
    for (const auto& r : emulator_->Requests()) n += r.target.starts_with("/REST/Job/") ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(emulator_->WaitForAnswer(
      [](const dyn_emulator::LoggedRequest& r) {
        return r.target.starts_with("/REST/Job/") && r.status == 200;
      },
      std::chrono::seconds(60)));
  ASSERT_THAT(provider_->Stop(), IsOk());
  apply.join();

  EXPECT_THAT(created.Err,
              ErrorIs(MatchesRegex("Failed to publish Dyn zone: (stopped while waiting for Dyn "
                                   "job /REST/Job/[0-9]+|Get \"https://[^\"]+/REST/Job/[0-9]+\": "
                                   "stopped while the request was in flight)")));
  EXPECT_EQ(polls(), 1);
  // Taken before the second apply and compared after it: an equal count means the refused create
  // sent nothing. Nothing restarts the provider in between, so it is still stopping.
  const size_t sent = emulator_->Requests().size();
  EXPECT_THAT(Apply(nullptr, M({{"zone", S("example.com")},
                                {"name", S("api")},
                                {"type", S("A")},
                                {"value", S("192.0.2.2")}}))
                  .Err,
              ErrorIs("Failed to create Dyn record: Will not perform request; the provider is "
                      "stopping"));
  EXPECT_EQ(emulator_->Requests().size(), sent);
}

}  // namespace
}  // namespace dyn::test
