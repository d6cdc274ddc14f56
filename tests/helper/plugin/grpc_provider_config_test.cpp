// The provider service's schema and configuration calls, and what every call does alike: unknown
// type names, missing values and exceptions from provider code.
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "adapter_fixture.h"
#include "helper/schema/schema.h"
#include "log_capture.h"
#include "platform/platform.h"
#include "plugin/convert/schema.h"

namespace helper::plugin::testprov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using values::ValuePath;

TEST_F(AdapterTest, GetSchemaOffersEveryTypeWithItsVersionAndBlock) {
  vnplugin5::GetProviderSchema::Request request;
  vnplugin5::GetProviderSchema::Response response;
  ASSERT_TRUE(server_.GetSchema(nullptr, &request, &response).ok());

  EXPECT_TRUE(helper::schema::isProto5());
  EXPECT_THAT(DiagnosticsOf(response), IsEmpty());
  EXPECT_EQ(response.provider().version(), 0);
  // The expected block comes from the provider's own schema through the same converter, so the
  // test follows changes of the schema and checks only that the service passes it on whole.
  EXPECT_EQ(
      response.provider().block().SerializeAsString(),
      ::plugin::convert::ConfigSchemaToProto(helper::schema::CoreConfigSchema(provider_->Schema))
          .SerializeAsString());
  // Collecting the versions in one map lets a single comparison catch a missing type, an extra one
  // and a wrong version. It also makes the order in which the protobuf map is walked irrelevant.
  std::map<std::string, int64_t> versions;
  for (const auto& [name, schema] : response.resource_schemas()) {
    versions[name] = schema.version();
    EXPECT_EQ(
        schema.block().SerializeAsString(),
        ::plugin::convert::ConfigSchemaToProto(provider_->ResourcesMap.at(name).CoreConfigSchema())
            .SerializeAsString())
        << name;
  }
  EXPECT_EQ(versions,
            (std::map<std::string, int64_t>{{"ex_label", 2}, {"ex_legacy", 1}, {"ex_note", 0}}));
  // The size is checked first, so an extra data source fails here and a missing one does not reach
  // the lookup below.
  ASSERT_EQ(response.data_source_schemas().size(), 1u);
  EXPECT_EQ(response.data_source_schemas().at("ex_lookup").version(), 0);
}

TEST_F(AdapterTest, PrepareProviderConfigFillsDefaultsAndStillAnswersAfterFindings) {
  const values::DataType type = ProviderType();
  // Expected wherever the configuration leaves verbose out, which is all cases but the second. The
  // default is an empty string, and the prepared value becomes false.
  const auto bool_warning = Warning("provider set empty string as default value for bool verbose");
  // The last two cases differ in what a finding costs. A region the provider rejects is reported,
  // but the prepared configuration is still answered. A null in the zones list withholds it, and
  // the region error is missing there although the region is "mars" again, so validation is not
  // reached.
  const struct {
    std::string_view name;
    std::string_view config;
    // Empty: no prepared configuration.
    std::string_view prepared;
    // Compared in order: the warning about the default comes before the error that ends the list.
    std::vector<::plugin::convert::HostDiagnostic> diagnostics;
  } kCases[] = {
      {"defaults from the environment and the bool's empty default",
       "{}",
       R"({"endpoint":"https://notes.example","verbose":false})",
       {bool_warning}},
      {"a set attribute keeps its value",
       R"({"endpoint":"https://mine.example","verbose":true})",
       R"({"endpoint":"https://mine.example","verbose":true})",
       {}},
      {"a validation error still prepares",
       R"({"region":"mars"})",
       R"({"endpoint":"https://notes.example","verbose":false,"region":"mars"})",
       {bool_warning, Error("region: no notes on mars")}},
      {"a null list element prepares nothing",
       R"({"zones":["a",null],"region":"mars"})",
       "",
       {bool_warning, NullInList(ValuePath().Attribute("zones").Index(1))}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    vnplugin5::PrepareProviderConfig::Request request;
    *request.mutable_config() = Encoded(Value(c.config, type), type);
    vnplugin5::PrepareProviderConfig::Response response;
    ASSERT_TRUE(server_.PrepareProviderConfig(nullptr, &request, &response).ok());
    // The call must end with an OK status even when it has errors to report, so those are looked
    // for here.
    EXPECT_EQ(DiagnosticsOf(response), c.diagnostics);
    // An absent configuration is told apart from one that is present but null, which would decode
    // without trouble.
    if (c.prepared.empty()) {
      EXPECT_FALSE(response.has_prepared_config());
    } else {
      EXPECT_EQ(Decoded(response.prepared_config(), type), Value(c.prepared, type));
    }
  }
}

TEST_F(AdapterTest, ValidateCallsPassFindingsOnAndCheckNullsOnlyForDataSources) {
  const values::DataType note = ResourceType("ex_note");
  vnplugin5::ValidateResourceTypeConfig::Request resource;
  // This configuration has two oddities, no title and a null in tags. Only the title is reported,
  // so a null list element passes validation of a resource.
  resource.set_type_name("ex_note");
  *resource.mutable_config() = Encoded(Note(R"({"tags":["a",null]})"), note);
  vnplugin5::ValidateResourceTypeConfig::Response resource_answer;
  ASSERT_TRUE(server_.ValidateResourceTypeConfig(nullptr, &resource, &resource_answer).ok());
  EXPECT_EQ(DiagnosticsOf(resource_answer),
            (::plugin::convert::Diagnostics{Error("\"title\": required field is not set")}));

  const values::DataType lookup = DataSourceType("ex_lookup");
  vnplugin5::ValidateDataSourceConfig::Request source;
  source.set_type_name("ex_lookup");
  *source.mutable_config() = Encoded(Value(R"({"tags":[null]})", lookup), lookup);
  vnplugin5::ValidateDataSourceConfig::Response source_answer;
  ASSERT_TRUE(server_.ValidateDataSourceConfig(nullptr, &source, &source_answer).ok());
  // The same kind of null in a data source is an error, and its path names the element: attribute
  // tags, index 0.
  EXPECT_EQ(DiagnosticsOf(source_answer),
            (::plugin::convert::Diagnostics{NullInList(ValuePath().Attribute("tags").Index(0))}));

  *source.mutable_config() = Encoded(Value(R"({"query":"q"})", lookup), lookup);
  // The message is used again. Without clearing it, the finding of the first call would still be
  // in it when the second is checked.
  source_answer.Clear();
  ASSERT_TRUE(server_.ValidateDataSourceConfig(nullptr, &source, &source_answer).ok());
  EXPECT_THAT(DiagnosticsOf(source_answer), IsEmpty());
}

TEST_F(AdapterTest, ConfigureKeepsTheHostVersionAndReportsTheConfigureFunction) {
  const values::DataType type = ProviderType();
  // Each call sends the same host version, so the cases differ only in their configuration. The
  // diagnostics are all that is returned, since a Configure answer is judged by them alone.
  const auto configure = [&](std::string_view config) {
    vnplugin5::Configure::Request request;
    request.set_vantor_version("1.2.3");
    *request.mutable_config() = Encoded(Value(config, type), type);
    vnplugin5::Configure::Response response;
    EXPECT_TRUE(server_.Configure(nullptr, &request, &response).ok());
    return DiagnosticsOf(response);
  };

  EXPECT_THAT(configure(R"({"endpoint":"https://other.example"})"), IsEmpty());
  EXPECT_EQ(provider_->VantorVersion(), "1.2.3");
  {
    // The endpoint is read at the remote end, which shows that the configuration reached the
    // provider's configure function and did not merely decode.
    const base::MutexLock lock(remote_.mu);
    EXPECT_EQ(remote_.configured_endpoint, "https://other.example");
  }

  // This error comes from the configure function itself, while the null list element below is
  // caught before that function is called.
  EXPECT_EQ(configure(R"({"endpoint":"refuse"})"),
            (::plugin::convert::Diagnostics{Error("endpoint refused")}));
  EXPECT_EQ(configure(R"({"zones":[null]})"),
            (::plugin::convert::Diagnostics{NullInList(ValuePath().Attribute("zones").Index(0))}));
  // Three calls were made, but the function ran for the first two only; the null in zones stopped
  // the third.
  EXPECT_EQ(remote_.configures, 2);
}

TEST_F(AdapterTest, StopCancelsTheStopContextAndAnswersNoError) {
  vnplugin5::Stop::Request request;
  vnplugin5::Stop::Response response;
  ASSERT_TRUE(server_.Stop(nullptr, &request, &response).ok());
  EXPECT_EQ(response.error(), "");
  // An empty error text would also be the answer of a call that did nothing, so the provider is
  // asked whether it was really stopped.
  EXPECT_TRUE(provider_->Stopped());
}

TEST_F(AdapterTest, UnknownTypeNamesAreNamedInTheAnswer) {
  // Builds a list with exactly one error. Since whole lists are compared, an unknown name must not
  // lead to further findings.
  const auto only = [](std::string summary) {
    return ::plugin::convert::Diagnostics{Error(std::move(summary))};
  };
  // There is no schema to encode a value of an unknown type with, so a null of the dynamic type
  // takes its place.
  const vnplugin5::DynamicValue null_value =
      Encoded(Null(values::DataType::Dynamic()), values::DataType::Dynamic());
  {
    vnplugin5::ValidateResourceTypeConfig::Request request;
    request.set_type_name("ex_nothing");
    *request.mutable_config() = null_value;
    vnplugin5::ValidateResourceTypeConfig::Response response;
    ASSERT_TRUE(server_.ValidateResourceTypeConfig(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response), only("unknown resource type: ex_nothing"));
  }
  {
    vnplugin5::ValidateDataSourceConfig::Request request;
    // The name exists, but as a resource. Data sources are looked up on their own, so it must
    // count as unknown here.
    request.set_type_name("ex_note");
    *request.mutable_config() = null_value;
    vnplugin5::ValidateDataSourceConfig::Response response;
    ASSERT_TRUE(server_.ValidateDataSourceConfig(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response), only("unknown data source: ex_note"));
  }
  {
    vnplugin5::UpgradeResourceState::Request request;
    request.set_type_name("ex_nothing");
    request.mutable_raw_state()->set_json("{}");
    vnplugin5::UpgradeResourceState::Response response;
    ASSERT_TRUE(server_.UpgradeResourceState(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response), only("unknown resource type: ex_nothing"));
  }
  {
    vnplugin5::ReadResource::Request request;
    request.set_type_name("ex_nothing");
    // The private data is no valid JSON. It comes back unchanged below, so an unknown type is
    // reported without decoding it and without losing it.
    request.set_private_("kept");
    vnplugin5::ReadResource::Response response;
    ASSERT_TRUE(server_.ReadResource(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response), only("unknown resource type: ex_nothing"));
    EXPECT_EQ(response.private_(), "kept");
  }
  {
    vnplugin5::PlanResourceChange::Request request;
    // Neither state is set in this request, yet the answer speaks of the type name, so the name is
    // checked before the values.
    request.set_type_name("ex_nothing");
    vnplugin5::PlanResourceChange::Response response;
    ASSERT_TRUE(server_.PlanResourceChange(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response), only("unknown resource type: ex_nothing"));
    // The flag belongs to the failed answer too, not only to a plan that succeeded.
    EXPECT_TRUE(response.legacy_type_system());
  }
  {
    vnplugin5::ApplyResourceChange::Request request;
    request.set_type_name("ex_nothing");
    *request.mutable_prior_state() = null_value;
    vnplugin5::ApplyResourceChange::Response response;
    ASSERT_TRUE(server_.ApplyResourceChange(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response), only("unknown resource type: ex_nothing"));
    // The prior state is sent back as it came, even though its type is unknown, so the host does
    // not lose its record over the error.
    EXPECT_EQ(response.new_state().msgpack(), null_value.msgpack());
  }
  {
    vnplugin5::ImportResourceState::Request request;
    request.set_type_name("ex_nothing");
    request.set_id("x");
    vnplugin5::ImportResourceState::Response response;
    ASSERT_TRUE(server_.ImportResourceState(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response), only("unknown resource type: ex_nothing"));
  }
  {
    vnplugin5::ReadDataSource::Request request;
    // As with the plan above, the config is left out and the unknown name is still what gets
    // reported.
    request.set_type_name("ex_nothing");
    vnplugin5::ReadDataSource::Response response;
    ASSERT_TRUE(server_.ReadDataSource(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response), only("unknown data source: ex_nothing"));
  }
}

TEST_F(AdapterTest, MissingAndUnusableValuesAreNamed) {
  {
    // The request is sent without setting its config at all. An absent field must lead to an error
    // in the answer and not to a failed call.
    vnplugin5::PrepareProviderConfig::Request request;
    vnplugin5::PrepareProviderConfig::Response response;
    ASSERT_TRUE(server_.PrepareProviderConfig(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response),
              (::plugin::convert::Diagnostics{Error("the request has no config value")}));
  }
  {
    // Only the msgpack field is read.
    vnplugin5::Configure::Request request;
    request.mutable_config()->set_json("{}");
    vnplugin5::Configure::Response response;
    ASSERT_TRUE(server_.Configure(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response),
              (::plugin::convert::Diagnostics{Error("the request has no config value")}));
  }
  const values::DataType note = ResourceType("ex_note");
  {
    vnplugin5::PlanResourceChange::Request request;
    // The prior state is present, and its being null is fine for a create. The error therefore
    // names the one field that is really missing, spelled as in the protocol.
    request.set_type_name("ex_note");
    *request.mutable_prior_state() = Encoded(Null(note), note);
    vnplugin5::PlanResourceChange::Response response;
    ASSERT_TRUE(server_.PlanResourceChange(nullptr, &request, &response).ok());
    EXPECT_EQ(
        DiagnosticsOf(response),
        (::plugin::convert::Diagnostics{Error("the request has no proposed_new_state value")}));
  }
  {
    // A configuration cannot be unknown as a whole.
    vnplugin5::ValidateResourceTypeConfig::Request request;
    request.set_type_name("ex_note");
    *request.mutable_config() = Encoded(values::DataValue::Unknown(note), note);
    vnplugin5::ValidateResourceTypeConfig::Response response;
    ASSERT_TRUE(server_.ValidateResourceTypeConfig(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response),
              (::plugin::convert::Diagnostics{Error("the config value is unknown")}));
  }
  {
    // Nor can a stored state: the framework would read the unknown marker as its attributes' text.
    const vnplugin5::DynamicValue unknown = Encoded(values::DataValue::Unknown(note), note);
    // The proposed state is a good one, so the unknown prior state is the only thing the plan can
    // object to.
    const vnplugin5::DynamicValue known = Encoded(Value(R"({"id":"n1"})", note), note);
    vnplugin5::ReadResource::Request read;
    read.set_type_name("ex_note");
    *read.mutable_current_state() = unknown;
    vnplugin5::ReadResource::Response read_response;
    ASSERT_TRUE(server_.ReadResource(nullptr, &read, &read_response).ok());
    EXPECT_EQ(DiagnosticsOf(read_response),
              (::plugin::convert::Diagnostics{Error("the current_state value is unknown")}));
    vnplugin5::PlanResourceChange::Request plan;
    plan.set_type_name("ex_note");
    *plan.mutable_prior_state() = unknown;
    *plan.mutable_proposed_new_state() = known;
    vnplugin5::PlanResourceChange::Response plan_response;
    ASSERT_TRUE(server_.PlanResourceChange(nullptr, &plan, &plan_response).ok());
    EXPECT_EQ(DiagnosticsOf(plan_response),
              (::plugin::convert::Diagnostics{Error("the prior_state value is unknown")}));
    // No planned state may be answered, or the host could go on to apply a plan that was made from
    // nothing.
    EXPECT_FALSE(plan_response.has_planned_state());
    // The planned state is a null, which asks for a destroy. Even then the prior state has to be
    // known, because it says what to destroy.
    vnplugin5::ApplyResourceChange::Request apply;
    apply.set_type_name("ex_note");
    *apply.mutable_prior_state() = unknown;
    *apply.mutable_planned_state() = Encoded(Null(note), note);
    vnplugin5::ApplyResourceChange::Response apply_response;
    ASSERT_TRUE(server_.ApplyResourceChange(nullptr, &apply, &apply_response).ok());
    EXPECT_EQ(DiagnosticsOf(apply_response),
              (::plugin::convert::Diagnostics{Error("the prior_state value is unknown")}));
  }
  {
    // A value of another shape fails where the decoder found it.
    const values::DataType other =
        values::DataType::Object({{"title", values::DataType::List(values::DataType::String())}});
    // The value is encoded with its own type, so the bytes are sound and fail only when they are
    // decoded as a note. A note has eight attributes and this object has one. The count is checked
    // first, so the path is empty and the differing type of title is not mentioned.
    vnplugin5::ReadResource::Request request;
    request.set_type_name("ex_note");
    *request.mutable_current_state() = Encoded(Value(R"({"title":["t"]})", other), other);
    vnplugin5::ReadResource::Response response;
    ASSERT_TRUE(server_.ReadResource(nullptr, &request, &response).ok());
    EXPECT_EQ(DiagnosticsOf(response),
              (::plugin::convert::Diagnostics{{::plugin::convert::HostDiagnostic::Severity::kError,
                                               "an object with 8 attributes is required (1 given)",
                                               "", ValuePath()}}));
  }
}

// Provider code that throws (a programming error, or any other exception) abandons its call only.
TEST_F(AdapterTest, AnExceptionAbandonsItsCallAndTheServiceGoesOn) {
  // The title selects what the create function throws. The message is the text of the exception,
  // which has to reach the host unchanged.
  const struct {
    std::string_view title;
    std::string_view message;
  } kCases[] = {
      {"throw-programming", "create exploded"},
      {"throw-std", "out of luck"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    // A fresh capture for each case keeps the line logged by one case from satisfying the check of
    // the next.
    testvals::LogCapture log;
    // The title is put between the quotes unescaped, which works as long as the titles above hold
    // no quote or backslash.
    const auto proposed = Note(std::string(R"({"title":")") + std::string(c.title) + "\"}");
    const auto plan = Plan("ex_note", Null(proposed.type()), proposed);
    const auto applied =
        Apply("ex_note", Null(proposed.type()), Decoded(plan.planned_state(), proposed.type()),
              plan.planned_private());
    EXPECT_EQ(DiagnosticsOf(applied),
              (::plugin::convert::Diagnostics{Error(std::string(c.message))}));
    // The state answered is the prior one, here null, so an abandoned create leaves no instance
    // behind in the host's record.
    EXPECT_EQ(Decoded(applied.new_state(), proposed.type()), Null(proposed.type()));
    EXPECT_THAT(log.Lines(), testing::Contains("[ERROR] ApplyResourceChange abandoned: " +
                                               std::string(c.message)));
  }
  // The same server takes another create after both exceptions. This would fail if an abandoned
  // call had left it stuck or unusable.
  const auto after = PlanAndApply(Null(ResourceType("ex_note")), Note(R"({"title":"fine"})"));
  EXPECT_NE(Decoded(after.new_state(), ResourceType("ex_note")), Null(ResourceType("ex_note")));
}

TEST_F(AdapterTest, AFailedWriteUnderPanicOnErrorAbandonsTheCall) {
  testvals::LogCapture log;
  // The variable applies to the whole process, so it is set just for the plan and the apply below.
  ASSERT_TRUE(platform::SetEnvironmentValue("VN_SCHEMA_PANIC_ON_ERROR", "1"));
  // This title makes the create function write a string into size, which is an integer. With the
  // variable set, the failed write throws instead of merely being reported.
  const auto proposed = Note(R"({"title":"bad-write","size":3})");
  const auto plan = Plan("ex_note", Null(proposed.type()), proposed);
  const auto applied =
      Apply("ex_note", Null(proposed.type()), Decoded(plan.planned_state(), proposed.type()),
            plan.planned_private());
  // Withdrawn before the checks, so a failing check cannot leave the setting behind for later
  // tests.
  ASSERT_TRUE(platform::SetEnvironmentValue("VN_SCHEMA_PANIC_ON_ERROR", std::nullopt));
  constexpr std::string_view kMessage =
      "size: expected type 'int', got unconvertible type 'string'";
  // The host and the log both get the message that names the attribute and the two types; the log
  // line adds which call was abandoned.
  EXPECT_EQ(DiagnosticsOf(applied), (::plugin::convert::Diagnostics{Error(std::string(kMessage))}));
  EXPECT_THAT(log.Lines(),
              testing::Contains("[ERROR] ApplyResourceChange abandoned: " + std::string(kMessage)));
  EXPECT_EQ(Decoded(applied.new_state(), proposed.type()), Null(proposed.type()));
}

}  // namespace
}  // namespace helper::plugin::testprov
