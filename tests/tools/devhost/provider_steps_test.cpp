// The provider steps of the command line against an in-process fake of the provider service.
#include "devhost/provider_steps.h"

#include <optional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugin/convert/schema.h"
#include "testing/matchers.h"
#include "tools/devhost/fake_provider.h"
#include "values/msgpack.h"

namespace devhost {
namespace {

using configs::configschema::Attribute;
using configs::configschema::Block;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using values::DataType;
using values::DataValue;

// Optional alone is set, so a configuration that leaves the attribute out is still valid; the
// tests below rely on this when they pass only zone.
Attribute optional(DataType type) {
  Attribute a;
  a.Type = std::move(type);
  a.Optional = true;
  return a;
}

// Joins a step, found by name, to a session that talks to the fake and writes its transcript to
// out_. A test sets the answers it needs, runs steps by name, then checks the returned status, the
// last request the fake received and the text in out_.
class ProviderStepsTest : public ::testing::Test {
 protected:
  ProviderStepsTest()
      : block_({{"zone", optional(DataType::String())}, {"ttl", optional(DataType::Number())}}, {}),
        session_(std::make_unique<ProviderClient>(fake_.Channel(), std::chrono::seconds(10)),
                 out_) {
    // One block serves as both the provider configuration and the resource type "thing". That is
    // why Sent can decode the values of either with the same implied type.
    vnplugin5::GetProviderSchema::Response schema;
    *schema.mutable_provider()->mutable_block() = plugin::convert::ConfigSchemaToProto(block_);
    *(*schema.mutable_resource_schemas())["thing"].mutable_block() =
        plugin::convert::ConfigSchemaToProto(block_);
    // The schema answer is set here because each test's steps look up types or encode values
    // against it. Tests that count calls therefore have to allow for one schema request.
    fake_.Answer("GetSchema", schema);
  }

  // Looks the step up by its command-line name, so a renamed step fails here. The argument is the
  // part a user would write after the equals sign, as TYPE[:JSON] in plan=TYPE[:JSON].
  base::Status Run(std::string_view name, std::string_view arg) {
    const ProviderStep* step = FindProviderStep(name);
    EXPECT_NE(step, nullptr) << name;
    return step->run(session_, arg);
  }
  // The decoder needs the type from outside, because MessagePack says nothing about a schema's
  // attributes. Only the msgpack field is read, so a value sent as JSON would not be seen here.
  DataValue Sent(const vnplugin5::DynamicValue& v) {
    return *values::DecodeMsgpack(v.msgpack(), block_.ImpliedType());
  }

  // Members are built in the order they are declared, and the session's initializer uses both
  // fake_ and out_. Those two must stay above session_, which also means that the session is
  // destroyed before them.
  fakes::FakeProvider fake_;
  Block block_;
  std::ostringstream out_;
  ProviderSession session_;
};

// The prepared answer holds a ttl of 300 that the user never gave. Finding 300 in the Configure
// request shows that the session kept the provider's answer and not the text it was given.
TEST_F(ProviderStepsTest, ConfigureSendsTheConfigurationThatPrepareConfigGotBack) {
  const DataValue prepared =
      DataValue::Object({{"zone", DataValue::String("example.com")}, {"ttl", DataValue::Int(300)}});
  vnplugin5::PrepareProviderConfig::Response r;
  r.mutable_prepared_config()->set_msgpack(*values::EncodeMsgpack(prepared, block_.ImpliedType()));
  fake_.Answer("PrepareProviderConfig", r);

  ASSERT_THAT(Run("prepare-config", R"({"zone":"example.com"})"), IsOk());
  // The attribute left out of the JSON is sent as a null number. The object on the wire always has
  // the full set of attributes that the block implies, here zone and ttl.
  EXPECT_EQ(
      Sent(fake_.LastRequest<vnplugin5::PrepareProviderConfig::Request>("PrepareProviderConfig")
               .config()),
      DataValue::Object({{"zone", DataValue::String("example.com")},
                         {"ttl", DataValue::Null(DataType::Number())}}));
  // The empty argument leaves configure with nothing but the remembered configuration. No answer
  // was set for Configure, and the step still has to succeed.
  ASSERT_THAT(Run("configure", ""), IsOk());
  EXPECT_EQ(Sent(fake_.LastRequest<vnplugin5::Configure::Request>("Configure").config()), prepared);
  EXPECT_THAT(out_.str(),
              ::testing::HasSubstr("(schema fetched: 1 resource types, 0 data sources)"));
  // There are two spaces after ttl because names are padded to the longest one, here the four
  // letters of zone.
  EXPECT_THAT(out_.str(), ::testing::HasSubstr("ttl  = 300"));
}

TEST_F(ProviderStepsTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
  EXPECT_THAT(Run("validate-resource", "nope:{}"),
              ErrorIs("the provider has no resource type \"nope\""));
  // The message quotes the argument with its inner quotes escaped. Only the start is compared,
  // since the rest is the reason the value could not be read as a number.
  EXPECT_THAT(Run("read", R"(thing:{"ttl":"soon"})"),
              ErrorIs(::testing::StartsWith(R"(reading "{\"ttl\":\"soon\"}": )")));
  EXPECT_THAT(Run("upgrade", "thing:x:{}"),
              ErrorIs("upgrade wants TYPE:VERSION:JSON, got version \"x\""));
  // Checking a type name needs the schema, so one call is expected. The three steps share that
  // fetch, and a count of 2 would mean a repeated fetch or a request sent with a bad argument.
  EXPECT_EQ(fake_.Calls(), 1);  // the schema only
}

// The call itself succeeds in both halves; the failure is inside the answer. The status carries a
// fixed sentence, while the provider's own summary goes to the transcript, so both places are
// checked.
TEST_F(ProviderStepsTest, AnErrorInTheAnswerFailsTheStep) {
  vnplugin5::ValidateResourceTypeConfig::Response r;
  vnplugin5::Diagnostic* d = r.add_diagnostics();
  d->set_severity(vnplugin5::Diagnostic::ERROR);
  d->set_summary("zone is required");
  fake_.Answer("ValidateResourceTypeConfig", r);
  EXPECT_THAT(Run("validate-resource", "thing"), ErrorIs("the plug-in answered with an error"));
  EXPECT_THAT(out_.str(), ::testing::HasSubstr("ERROR: zone is required"));

  // Stop reports failure in a plain error string and not in diagnostics, so it needs a check of
  // its own.
  vnplugin5::Stop::Response stop;
  stop.set_error("busy");
  fake_.Answer("Stop", stop);
  EXPECT_THAT(Run("stop", ""), ErrorIs("the plug-in could not stop"));
}

TEST_F(ProviderStepsTest, ImportSendsTheTypeAndTheIdentifier) {
  // Everything after the colon is the identifier, slashes included; it must reach the provider
  // unsplit.
  ASSERT_THAT(Run("import", "thing:example.com/www.example.com/42"), IsOk());
  const auto sent =
      fake_.LastRequest<vnplugin5::ImportResourceState::Request>("ImportResourceState");
  EXPECT_EQ(sent.type_name(), "thing");
  EXPECT_EQ(sent.id(), "example.com/www.example.com/42");
}

// Like a host, the session plans from the instance its last apply left and applies the plan as
// it was answered.
TEST_F(ProviderStepsTest, PlanAndApplyTakeTheSessionsInstanceThroughItsLife) {
  const DataType type = block_.ImpliedType();
  // A typed null stands for "no instance". It is the prior state of a creation and the planned
  // state of a destroy.
  const DataValue none = DataValue::Null(type);
  // A missing ttl becomes a null number, so the object matches the implied type and can be
  // compared with what Sent decodes.
  const auto record = [](std::string_view zone, std::optional<int> ttl) {
    return DataValue::Object(
        {{"zone", DataValue::String(std::string(zone))},
         {"ttl", ttl ? DataValue::Int(*ttl) : DataValue::Null(DataType::Number())}});
  };
  // The answer stays in force until it is replaced: the second destroy below is planned without
  // calling this again.
  const auto answerPlan = [&](const DataValue& planned, std::string private_data) {
    vnplugin5::PlanResourceChange::Response r;
    r.mutable_planned_state()->set_msgpack(*values::EncodeMsgpack(planned, type));
    r.set_planned_private(std::move(private_data));
    fake_.Answer("PlanResourceChange", r);
  };
  // The state is set even when an error is given, because a failed apply can still report what is
  // left of the instance.
  const auto answerApply = [&](const DataValue& state, std::string private_data,
                               std::string_view error = "") {
    vnplugin5::ApplyResourceChange::Response r;
    r.mutable_new_state()->set_msgpack(*values::EncodeMsgpack(state, type));
    r.set_private_(std::move(private_data));
    if (!error.empty()) {
      r.add_diagnostics()->set_severity(vnplugin5::Diagnostic::ERROR);
      r.mutable_diagnostics(0)->set_summary(std::string(error));
    }
    fake_.Answer("ApplyResourceChange", r);
  };
  // Reads the fake's latest request on each use, so it must be called after the step whose request
  // is wanted.
  const auto plan = [&] {
    return fake_.LastRequest<vnplugin5::PlanResourceChange::Request>("PlanResourceChange");
  };
  const auto apply = [&] {
    return fake_.LastRequest<vnplugin5::ApplyResourceChange::Request>("ApplyResourceChange");
  };

  EXPECT_THAT(Run("apply", ""), ErrorIs("there is no plan to apply (plan=TYPE[:JSON] makes one)"));
  EXPECT_THAT(Run("plan", "thing:null"), ErrorIs("there is no thing instance to destroy"));
  EXPECT_THAT(Run("read", "thing"), ErrorIs("there is no thing instance to read"));
  EXPECT_EQ(fake_.Calls(), 1);  // the schema only

  // A creation, applied as it was planned.
  answerPlan(record("a", std::nullopt), "planned-1");
  ASSERT_THAT(Run("plan", R"(thing:{"zone":"a"})"), IsOk());
  EXPECT_EQ(Sent(plan().prior_state()), none);
  EXPECT_EQ(Sent(plan().proposed_new_state()), record("a", std::nullopt));
  // The provider fills in a ttl of 300 where the plan had null. The two differ on purpose, so that
  // the update below can show which of them the session kept.
  answerApply(record("a", 300), "state-1");
  ASSERT_THAT(Run("apply", ""), IsOk());
  EXPECT_EQ(Sent(apply().prior_state()), none);
  EXPECT_EQ(Sent(apply().planned_state()), record("a", std::nullopt));
  EXPECT_EQ(apply().planned_private(), "planned-1");
  // A successful apply uses up the plan, so it cannot be applied twice.
  EXPECT_THAT(Run("apply", ""), ErrorIs(::testing::StartsWith("there is no plan to apply")));

  // An update starts from what the apply answered.
  answerPlan(record("b", 300), "planned-2");
  // This plan is never applied. The destroy planned next takes its place, and the instance stays
  // as the first apply left it.
  ASSERT_THAT(Run("plan", R"(thing:{"zone":"b"})"), IsOk());
  EXPECT_EQ(Sent(plan().prior_state()), record("a", 300));
  EXPECT_EQ(plan().prior_private(), "state-1");

  // A destroy that fails keeps the instance the answer holds; one that succeeds forgets it.
  answerPlan(none, "state-1");
  ASSERT_THAT(Run("plan", "thing:null"), IsOk());
  EXPECT_EQ(Sent(plan().proposed_new_state()), none);
  answerApply(record("a", 600), "state-2", "delete refused");
  EXPECT_THAT(Run("apply", ""), ErrorIs("the plug-in answered with an error"));
  ASSERT_THAT(Run("plan", "thing:null"), IsOk());
  // The ttl went from 300 to 600 in the failed answer, so 600 here proves that the state was taken
  // from that answer and not kept from before.
  EXPECT_EQ(Sent(plan().prior_state()), record("a", 600));
  EXPECT_EQ(plan().prior_private(), "state-2");
  answerApply(none, "");
  ASSERT_THAT(Run("apply", ""), IsOk());
  EXPECT_THAT(Run("plan", "thing:null"), ErrorIs("there is no thing instance to destroy"));

  // A plan answered with an error is not there to apply.
  vnplugin5::PlanResourceChange::Response refused;
  // The refused answer also holds a complete planned state, so the error diagnostic is the only
  // reason not to keep the plan.
  refused.mutable_planned_state()->set_msgpack(*values::EncodeMsgpack(record("c", 1), type));
  refused.add_diagnostics()->set_severity(vnplugin5::Diagnostic::ERROR);
  fake_.Answer("PlanResourceChange", refused);
  EXPECT_THAT(Run("plan", R"(thing:{"zone":"c"})"), ErrorIs("the plug-in answered with an error"));
  EXPECT_THAT(Run("apply", ""), ErrorIs(::testing::StartsWith("there is no plan to apply")));
}

}  // namespace
}  // namespace devhost
