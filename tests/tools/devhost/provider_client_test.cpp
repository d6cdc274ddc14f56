// The host's provider client against an in-process fake of the provider service: values go out
// as MessagePack of the schema's types, answers come back decoded, failures read clearly.
#include "devhost/provider_client.h"

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugin/convert/attribute_path.h"
#include "plugin/convert/schema.h"
#include "testing/matchers.h"
#include "tools/devhost/fake_provider.h"
#include "values/msgpack.h"
#include "values/printers.h"

namespace devhost {
namespace {

using configs::configschema::Attribute;
using configs::configschema::Block;
using configs::configschema::NestedBlock;
using plugin::convert::HostDiagnostic;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using values::DataType;
using values::DataValue;
using values::ValuePath;

// An attribute that is neither required nor computed becomes optional. A computed one made here
// with required false is read-only, since Optional stays false.
Attribute attribute(DataType type, bool required, bool computed = false) {
  Attribute a;
  a.Type = std::move(type);
  a.Required = required;
  a.Optional = !required && !computed;
  a.Computed = computed;
  return a;
}

// The block is built on first use and then shared by reference, so the schema the fake serves and
// the schema the tests encode and compare with are the same.
const Block& providerBlock() {
  static const Block block({{"customer_name", attribute(DataType::String(), false)}}, {});
  return block;
}
// The implied object type has four attributes, because the nested "rule" list counts beside id,
// name and tags. Values of this type must supply all four.
const Block& thingBlock() {
  static const Block rule({{"port", attribute(DataType::Number(), true)}}, {});
  static const Block block({{"id", attribute(DataType::String(), false, true)},
                            {"name", attribute(DataType::String(), true)},
                            {"tags", attribute(DataType::List(DataType::String()), false)}},
                           {{"rule", NestedBlock(rule, configs::configschema::NestingList)}});
  return block;
}
const Block& infoBlock() {
  static const Block block({{"zone", attribute(DataType::String(), true)},
                            {"serial", attribute(DataType::Number(), false, true)}},
                           {});
  return block;
}

// Builds a complete value for thingBlock. The id is left to the caller because it is what changes
// over a resource's life: null in a configuration, unknown in a plan, known in a state.
DataValue thing(std::string_view name, DataValue id) {
  return DataValue::Object(
      {{"id", std::move(id)},
       {"name", DataValue::String(name)},
       {"tags", DataValue::List({DataValue::String("a")})},
       {"rule", DataValue::List({DataValue::Object({{"port", DataValue::Int(80)}})})}});
}

// The value must conform to the block's implied type, since the encoder's result is dereferenced
// directly. Only the MessagePack field is set.
vnplugin5::DynamicValue encoded(const DataValue& value, const Block& block) {
  vnplugin5::DynamicValue v;
  v.set_msgpack(*values::EncodeMsgpack(value, block.ImpliedType()));
  return v;
}

// On undecodable bytes this records a test failure and returns a default value, so the calling
// test carries on to its own comparison.
DataValue decoded(const vnplugin5::DynamicValue& v, const Block& block) {
  auto value = values::DecodeMsgpack(v.msgpack(), block.ImpliedType());
  EXPECT_THAT(value, IsOk());
  return value ? *value : DataValue();
}

vnplugin5::AttributePath pathOf(const ValuePath& path) {
  return plugin::convert::PathToAttributePath(path);
}

// The attribute field is touched only when there is a path: mutable_attribute() alone would mark
// it as present, and the diagnostic would no longer read back as one without a path.
void addDiagnostic(google::protobuf::RepeatedPtrField<vnplugin5::Diagnostic>& diagnostics,
                   vnplugin5::Diagnostic::Severity severity, std::string summary,
                   std::string detail = "", std::optional<ValuePath> path = std::nullopt) {
  vnplugin5::Diagnostic* d = diagnostics.Add();
  d->set_severity(severity);
  d->set_summary(std::move(summary));
  d->set_detail(std::move(detail));
  if (path) *d->mutable_attribute() = pathOf(*path);
}

// Sets up a client connected to a fake whose GetSchema answer is ready, but does not fetch it.
// Tests can therefore look at the client before it has schemas, or replace the answer first.
class ProviderClientTest : public ::testing::Test {
 protected:
  ProviderClientTest() : client_(fake_.Channel(), std::chrono::seconds(10)) {
    vnplugin5::GetProviderSchema::Response schema;
    *schema.mutable_provider()->mutable_block() =
        plugin::convert::ConfigSchemaToProto(providerBlock());
    vnplugin5::Schema& thing = (*schema.mutable_resource_schemas())["thing"];
    thing.set_version(2);
    *thing.mutable_block() = plugin::convert::ConfigSchemaToProto(thingBlock());
    *(*schema.mutable_data_source_schemas())["info"].mutable_block() =
        plugin::convert::ConfigSchemaToProto(infoBlock());
    fake_.Answer("GetSchema", schema);
  }

  // Kept out of the constructor because the typed calls depend on it. The ASSERT leaves just this
  // helper, not the calling test, though the failure is still recorded.
  void FetchSchema() { ASSERT_THAT(client_.GetSchema(), IsOk()); }

  // Declared before client_, so the server is up and its port known when the client's channel is
  // made, and it outlives the client on destruction.
  fakes::FakeProvider fake_;
  ProviderClient client_;
};

TEST_F(ProviderClientTest, GetSchemaReadsEveryBlockAndKeepsThemForLaterCalls) {
  EXPECT_EQ(client_.schemas(), nullptr);
  auto answer = client_.GetSchema();
  ASSERT_THAT(answer, IsOk());
  EXPECT_EQ(answer->schemas.provider, providerBlock());
  ASSERT_EQ(answer->schemas.resources.size(), 1u);
  EXPECT_EQ(answer->schemas.resources.at("thing").version, 2);
  EXPECT_EQ(answer->schemas.resources.at("thing").block, thingBlock());
  // Resources and data sources are looked up separately: "info" is found as a data source and is
  // null as a resource.
  EXPECT_EQ(*answer->schemas.DataSource("info"), infoBlock());
  EXPECT_EQ(answer->schemas.Resource("info"), nullptr);
  EXPECT_TRUE(answer->diagnostics.empty());
  ASSERT_NE(client_.schemas(), nullptr);
  EXPECT_EQ(client_.schemas()->Resource("thing")->ImpliedType(), thingBlock().ImpliedType());
}

TEST_F(ProviderClientTest, GetSchemaFailsOnASchemaItCannotRead) {
  vnplugin5::GetProviderSchema::Response schema;
  vnplugin5::Schema::Attribute* a = schema.mutable_provider()->mutable_block()->add_attributes();
  a->set_name("broken");
  // The type field holds JSON, so this is a well-formed string that names no known type. The
  // message must say which schema it came from.
  a->set_type("\"no such type\"");
  fake_.Answer("GetSchema", schema);
  EXPECT_THAT(client_.GetSchema(),
              ErrorIs(::testing::StartsWith("schema of the provider: invalid type for attribute")));
  // A failed fetch leaves the client as it was, without a partly read set of schemas.
  EXPECT_EQ(client_.schemas(), nullptr);
}

TEST_F(ProviderClientTest, TypedCallsNeedTheSchemaAndSendNothingWithoutIt) {
  const DataValue config = DataValue::Null(providerBlock().ImpliedType());
  EXPECT_THAT(client_.PrepareProviderConfig(config),
              ErrorIs("no schemas yet: call GetSchema first"));
  FetchSchema();
  // Taken after the schema fetch, so an unchanged count proves that the two rejected calls never
  // reached the server.
  const int calls = fake_.Calls();
  // The provider-shaped value does not matter here, because the unknown type name is reported
  // first. Likewise "thing" exists below, but as a resource type.
  EXPECT_THAT(client_.ReadResource("nope", config, ""),
              ErrorIs("the provider has no resource type \"nope\""));
  EXPECT_THAT(client_.ReadDataSource("thing", config),
              ErrorIs("the provider has no data source \"thing\""));
  EXPECT_EQ(fake_.Calls(), calls);
}

TEST_F(ProviderClientTest, PlanSendsEveryValueOfTheResourceTypeAndDecodesTheAnswer) {
  FetchSchema();
  // A null prior state makes this the plan of a creation. The id is null in the proposal and
  // unknown in the plan, so the test also shows that null and unknown stay distinct through
  // encoding and decoding.
  const DataValue prior = DataValue::Null(thingBlock().ImpliedType());
  const DataValue proposed = thing("www", DataValue::Null(DataType::String()));
  const DataValue planned = thing("www", DataValue::Unknown(DataType::String()));
  vnplugin5::PlanResourceChange::Response response;
  *response.mutable_planned_state() = encoded(planned, thingBlock());
  *response.add_requires_replace() = pathOf(ValuePath().Attribute("id"));
  *response.add_requires_replace() =
      pathOf(ValuePath().Attribute("rule").Index(0).Attribute("port"));
  response.set_planned_private(R"({"_new_extra_shim":{}})");
  response.set_legacy_type_system(true);
  addDiagnostic(*response.mutable_diagnostics(), vnplugin5::Diagnostic::WARNING, "careful");
  fake_.Answer("PlanResourceChange", response);

  auto answer = client_.PlanResourceChange("thing", prior, proposed, proposed, "prior-bytes");
  ASSERT_THAT(answer, IsOk());
  // The fake keeps the request as it arrived over the channel, so decoding it here checks the
  // encoded bytes and not just the client's arguments.
  const auto sent = fake_.LastRequest<vnplugin5::PlanResourceChange::Request>("PlanResourceChange");
  EXPECT_EQ(sent.type_name(), "thing");
  EXPECT_EQ(decoded(sent.prior_state(), thingBlock()), prior);
  EXPECT_EQ(decoded(sent.proposed_new_state(), thingBlock()), proposed);
  EXPECT_EQ(decoded(sent.config(), thingBlock()), proposed);
  EXPECT_TRUE(sent.prior_state().json().empty());
  EXPECT_EQ(sent.prior_private(), "prior-bytes");

  ASSERT_TRUE(answer->planned_state.ok()) << answer->planned_state.error;
  EXPECT_EQ(*answer->planned_state.value, planned);
  EXPECT_EQ(answer->requires_replace,
            (std::vector<ValuePath>{ValuePath().Attribute("id"),
                                    ValuePath().Attribute("rule").Index(0).Attribute("port")}));
  // The raw response is kept beside the decoded fields, which is how callers reach parts that need
  // no decoding, such as the private bytes.
  EXPECT_EQ(answer->response.planned_private(), R"({"_new_extra_shim":{}})");
  EXPECT_TRUE(answer->response.legacy_type_system());
  EXPECT_EQ(answer->diagnostics, (plugin::convert::Diagnostics{{HostDiagnostic::Severity::kWarning,
                                                                "careful", "", std::nullopt}}));
  // A warning alone does not count as an error.
  EXPECT_FALSE(answer->HasErrors());
}

// The three values have different shapes, so reading one against another call's block would fail
// to decode. Each scope sets an answer where the call returns a value, makes the call, then checks
// the request sent and the answer read.
TEST_F(ProviderClientTest, EachCallReadsItsValuesAgainstItsOwnBlock) {
  FetchSchema();
  const DataValue config = DataValue::Object({{"customer_name", DataValue::String("acme")}});
  const DataValue query = DataValue::Object({{"zone", DataValue::String("example.com")},
                                             {"serial", DataValue::Null(DataType::Number())}});
  const DataValue state = thing("www", DataValue::String("42"));

  {
    vnplugin5::PrepareProviderConfig::Response r;
    *r.mutable_prepared_config() = encoded(config, providerBlock());
    fake_.Answer("PrepareProviderConfig", r);
    auto answer = client_.PrepareProviderConfig(config);
    ASSERT_THAT(answer, IsOk());
    EXPECT_EQ(
        decoded(
            fake_.LastRequest<vnplugin5::PrepareProviderConfig::Request>("PrepareProviderConfig")
                .config(),
            providerBlock()),
        config);
    EXPECT_EQ(answer->prepared_config.value, config);
  }
  {
    // No answer was set for Configure, so the fake replies with an empty message and OK, which the
    // client takes as success. The two validate calls below work the same way.
    ASSERT_THAT(client_.Configure(config, "1.2.3"), IsOk());
    const auto sent = fake_.LastRequest<vnplugin5::Configure::Request>("Configure");
    EXPECT_EQ(sent.vantor_version(), "1.2.3");
    EXPECT_EQ(decoded(sent.config(), providerBlock()), config);
  }
  {
    ASSERT_THAT(client_.ValidateResourceTypeConfig("thing", state), IsOk());
    EXPECT_EQ(decoded(fake_
                          .LastRequest<vnplugin5::ValidateResourceTypeConfig::Request>(
                              "ValidateResourceTypeConfig")
                          .config(),
                      thingBlock()),
              state);
    ASSERT_THAT(client_.ValidateDataSourceConfig("info", query), IsOk());
    EXPECT_EQ(decoded(fake_
                          .LastRequest<vnplugin5::ValidateDataSourceConfig::Request>(
                              "ValidateDataSourceConfig")
                          .config(),
                      infoBlock()),
              query);
  }
  {
    vnplugin5::UpgradeResourceState::Response r;
    *r.mutable_upgraded_state() = encoded(state, thingBlock());
    fake_.Answer("UpgradeResourceState", r);
    // The old state goes out raw, as a flatmap under its own version 1, older than the schema's 2.
    // Just the upgraded answer is decoded with the current block.
    vnplugin5::RawState raw;
    (*raw.mutable_flatmap())["name"] = "www";
    auto answer = client_.UpgradeResourceState("thing", 1, raw);
    ASSERT_THAT(answer, IsOk());
    const auto sent =
        fake_.LastRequest<vnplugin5::UpgradeResourceState::Request>("UpgradeResourceState");
    EXPECT_EQ(sent.version(), 1);
    EXPECT_EQ(sent.raw_state().flatmap().at("name"), "www");
    EXPECT_EQ(answer->upgraded_state.value, state);
  }
  {
    vnplugin5::ReadResource::Response r;
    *r.mutable_new_state() = encoded(state, thingBlock());
    r.set_private_("kept");
    fake_.Answer("ReadResource", r);
    // The private bytes sent and those returned differ on purpose: "{}" must reach the request,
    // and "kept" must come from the response.
    auto answer = client_.ReadResource("thing", state, "{}");
    ASSERT_THAT(answer, IsOk());
    const auto sent = fake_.LastRequest<vnplugin5::ReadResource::Request>("ReadResource");
    EXPECT_EQ(decoded(sent.current_state(), thingBlock()), state);
    EXPECT_EQ(sent.private_(), "{}");
    EXPECT_EQ(answer->new_state.value, state);
    EXPECT_EQ(answer->response.private_(), "kept");
  }
  {
    vnplugin5::ApplyResourceChange::Response r;
    *r.mutable_new_state() = encoded(state, thingBlock());
    fake_.Answer("ApplyResourceChange", r);
    // Prior, planned and configured values are the same here; the checks cover the planned state,
    // its private bytes and the decoded new state.
    auto answer = client_.ApplyResourceChange("thing", state, state, state, "planned");
    ASSERT_THAT(answer, IsOk());
    const auto sent =
        fake_.LastRequest<vnplugin5::ApplyResourceChange::Request>("ApplyResourceChange");
    EXPECT_EQ(decoded(sent.planned_state(), thingBlock()), state);
    EXPECT_EQ(sent.planned_private(), "planned");
    EXPECT_EQ(answer->new_state.value, state);
  }
  {
    vnplugin5::ReadDataSource::Response r;
    *r.mutable_state() = encoded(query, infoBlock());
    fake_.Answer("ReadDataSource", r);
    auto answer = client_.ReadDataSource("info", query);
    ASSERT_THAT(answer, IsOk());
    EXPECT_EQ(
        decoded(fake_.LastRequest<vnplugin5::ReadDataSource::Request>("ReadDataSource").config(),
                infoBlock()),
        query);
    EXPECT_EQ(answer->state.value, query);
  }
}

TEST_F(ProviderClientTest, ImportDecodesEachResourceWithTheBlockOfItsOwnType) {
  FetchSchema();
  const DataValue state = thing("www", DataValue::String("42"));
  vnplugin5::ImportResourceState::Response r;
  auto* first = r.add_imported_resources();
  first->set_type_name("thing");
  *first->mutable_state() = encoded(state, thingBlock());
  first->set_private_("{}");
  // The bytes are the same valid state as the first resource's, so what makes this one undecodable
  // is its type name, which the schema lacks. The other resource must still be read.
  auto* second = r.add_imported_resources();
  second->set_type_name("unheard_of");
  *second->mutable_state() = encoded(state, thingBlock());
  fake_.Answer("ImportResourceState", r);

  auto answer = client_.ImportResourceState("thing", "zone/fqdn/42");
  ASSERT_THAT(answer, IsOk());
  EXPECT_EQ(fake_.LastRequest<vnplugin5::ImportResourceState::Request>("ImportResourceState").id(),
            "zone/fqdn/42");
  ASSERT_EQ(answer->imported.size(), 2u);
  EXPECT_EQ(answer->imported[0].type_name, "thing");
  EXPECT_EQ(answer->imported[0].state.value, state);
  EXPECT_EQ(answer->imported[0].private_data, "{}");
  // The state is marked present but not ok: the provider did send one, and the error says why it
  // has no value.
  EXPECT_TRUE(answer->imported[1].state.present);
  EXPECT_FALSE(answer->imported[1].state.ok());
  EXPECT_EQ(answer->imported[1].state.error, "no schema to decode it with");
}

TEST_F(ProviderClientTest, AnswersThatDoNotDecodeAreReportedBesideTheRest) {
  FetchSchema();
  vnplugin5::PlanResourceChange::Response r;
  // In MessagePack, 81 opens a map of one entry, a4 a four-byte string, here "name", and c3 is
  // true. The map's size is checked against the four attributes of the type first, so the error is
  // about the count and not about a boolean in a string attribute.
  r.mutable_planned_state()->set_msgpack("\x81\xa4name\xc3");  // one attribute of four
  addDiagnostic(*r.mutable_diagnostics(), vnplugin5::Diagnostic::ERROR, "Null value found in list",
                "Null values are not allowed for this attribute value.",
                ValuePath().Attribute("tags").Index(1));
  fake_.Answer("PlanResourceChange", r);
  // The overload that takes a request message sends it as given, without encoding values or
  // rejecting unknown type names. The type name is still used to find the block for the answer.
  vnplugin5::PlanResourceChange::Request raw;
  raw.set_type_name("thing");
  auto answer = client_.PlanResourceChange(raw);
  // A planned state that can't be decoded does not fail the call; its error sits in that field, so
  // the provider's diagnostics, which may explain it, are not lost.
  ASSERT_THAT(answer, IsOk());
  EXPECT_TRUE(answer->planned_state.present);
  EXPECT_FALSE(answer->planned_state.ok());
  EXPECT_EQ(answer->planned_state.error, "an object with 4 attributes is required (1 given)");
  EXPECT_TRUE(answer->HasErrors());
  EXPECT_EQ(answer->diagnostics[0].attribute, ValuePath().Attribute("tags").Index(1));

  // Absent fields are told apart from undecodable ones, and a type the schema lacks reads
  // nothing.
  fake_.Answer("PlanResourceChange", vnplugin5::PlanResourceChange::Response());
  raw.set_type_name("nope");
  answer = client_.PlanResourceChange(raw);
  ASSERT_THAT(answer, IsOk());
  EXPECT_FALSE(answer->planned_state.present);
  EXPECT_FALSE(answer->block.has_value());
}

TEST_F(ProviderClientTest, RpcFailuresNameTheMethodAndTheStatus) {
  FetchSchema();
  fake_.Fail("ApplyResourceChange", grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "not yet"));
  const DataValue state = thing("www", DataValue::String("42"));
  auto answer = client_.ApplyResourceChange("thing", state, state, state, "");
  // The text names the method, the status code and the server's message. Code that has to tell
  // failures apart reads the status code from the attached detail instead of parsing the text.
  EXPECT_THAT(answer, ErrorIs("ApplyResourceChange: UNIMPLEMENTED: not yet"));
  ASSERT_FALSE(answer.has_value());
  ASSERT_NE(answer.error().detail<RpcErrorDetail>(), nullptr);
  EXPECT_EQ(answer.error().detail<RpcErrorDetail>()->code, grpc::StatusCode::UNIMPLEMENTED);
}

TEST_F(ProviderClientTest, CallsMayOverlapWithEachOtherAndWithASchemaRefresh) {
  FetchSchema();
  const DataValue state = thing("www", DataValue::String("42"));
  vnplugin5::ApplyResourceChange::Response r;
  *r.mutable_new_state() = encoded(state, thingBlock());
  fake_.Answer("ApplyResourceChange", r);
  // Seven of the eight threads make 10 apply calls each and the first one refreshes the schemas 10
  // times, so 7 * 10 = 70 answers must decode to the expected state. A call that lost its schema
  // during a refresh would lower the count.
  std::atomic<int> decoded_answers = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value, since the loop goes on changing t while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        if (t == 0) {
          EXPECT_THAT(client_.GetSchema(), IsOk());
          continue;
        }
        auto answer = client_.ApplyResourceChange("thing", state, state, state, "");
        if (answer && answer->new_state.value == state) ++decoded_answers;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(decoded_answers, 70);
}

// Stop needs no schemas, so the test never fetches them. The provider's error text is part of a
// successful answer: the call itself is ok even when the text is "still busy", and callers have to
// look at the field.
TEST_F(ProviderClientTest, StopAnswersWithTheProvidersErrorText) {
  auto answer = client_.Stop();
  ASSERT_THAT(answer, IsOk());
  EXPECT_EQ(answer->error, "");
  vnplugin5::Stop::Response r;
  r.set_error("still busy");
  fake_.Answer("Stop", r);
  answer = client_.Stop();
  ASSERT_THAT(answer, IsOk());
  EXPECT_EQ(answer->error, "still busy");
}

}  // namespace
}  // namespace devhost
