// A provider of the tests' own: an "ex" service with a token setting, two resource types and a
// data source.
#include "helper/schema/provider.h"

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diff_fixtures.h"
#include "helper/schema/meta.h"
#include "log_capture.h"
#include "test_values.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

namespace helper::schema {
namespace {

using namespace std::chrono_literals;
using namespace testvals;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using vantor::InstanceDiff;
using vantor::InstanceInfo;
using vantor::InstanceState;

// What the configure function makes: the client resource functions use.
struct Client {
  std::string token;
  std::string region;
};

// Succeeds without touching the data or the ID. It fills the function slots whose effect the tests
// do not look at, and has the signature that Create, Read, Update and Delete share.
base::Status noop(ResourceData&, const std::any&) { return base::Ok(); }

// Create copies the client's token into "owner", so a test can tell from the resulting state which
// meta the call received. If the meta is empty or of another type, MetaAs returns an error and
// Create stops before an ID is set.
Resource resourceType() {
  Resource r;
  r.Schema = {{"name", RequiredOf(TypeString)}, {"owner", Of(TypeString)}};
  r.Create = [](ResourceData& d, const std::any& meta) -> base::Status {
    ASSIGN_OR_RETURN(const Client* client, MetaAs<Client>(meta));
    d.SetId("w-1");
    return d.Set("owner", client->token);
  };
  // Filling all the functions makes the type pass InternalValidate; tests then clear one to
  // provoke an error.
  r.Read = r.Update = r.Delete = noop;
  return r;
}

InstanceInfo info(std::string type) {
  InstanceInfo i;
  i.Type = std::move(type);
  return i;
}

// Each test gets a provider of its own, not yet configured, so the meta is empty until Configure
// or SetMeta. Of the two resource types only ex_widget has an importer. The log capture is
// declared first, so it is built before the provider and destroyed after it.
class ProviderTest : public testing::Test {
 protected:
  ProviderTest() {
    Schema token = RequiredOf(TypeString);
    // The default is looked up when it is needed, not here: a test can set EX_TOKEN after
    // construction and Configure still sees it. Without the variable the fallback is a null value.
    token.DefaultFunc = EnvDefaultFunc("EX_TOKEN", vantor::Value(), env);
    Schema region = Of(TypeString);
    region.Default = S("eu");
    p.Schema = {{"token", token}, {"region", region}};

    p.ResourcesMap = {{"ex_widget", resourceType()}, {"ex_gadget", resourceType()}};
    p.ResourcesMap.at("ex_widget").Importer = std::make_shared<ResourceImporter>();
    Resource lookup;
    lookup.Schema = {{"name", Of(TypeString)}};
    lookup.Read = noop;
    p.DataSourcesMap = {{"ex_lookup", lookup}};

    // The result is handed back through the meta reference; the returned status decides whether
    // the provider keeps it.
    p.ConfigureFunc = [](ResourceData& d, std::any& meta) {
      meta = Client{d.Get("token").string_value(), d.Get("region").string_value()};
      return base::Ok();
    };
  }

  LogCapture log;
  testing_vn::MapEnvironment env;
  Provider p;
};

TEST_F(ProviderTest, InternalValidateCombinesTheErrorsOfEveryType) {
  EXPECT_THAT(p.InternalValidate(), IsOk());

  p.ResourcesMap.at("ex_gadget").Read = nullptr;
  EXPECT_THAT(p.InternalValidate(),
              ErrorIs("1 error occurred:\n\t* resource ex_gadget: Read must be implemented\n\n"));

  // The changes add up: ex_gadget still lacks Read, so together with these three there are four
  // errors. They come in the order provider schema, resource types by name, data sources.
  p.ResourcesMap.at("ex_widget").Delete = nullptr;
  p.DataSourcesMap.at("ex_lookup").Create = noop;
  p.Schema.emplace("Bad", Of(TypeString));
  EXPECT_THAT(
      p.InternalValidate(),
      ErrorIs("4 errors occurred:\n"
              "\t* Bad: Field name may only contain lowercase alphanumeric characters & "
              "underscores.\n"
              "\t* resource ex_gadget: Read must be implemented\n"
              "\t* resource ex_widget: Delete must be implemented\n"
              "\t* data source ex_lookup: must not implement Create, Update or Delete\n\n"));

  // A reserved provider name is all that is reported.
  p.Schema.emplace("alias", Of(TypeString));
  EXPECT_THAT(p.InternalValidate(), ErrorIs("alias is a reserved field name for a provider"));
}

TEST_F(ProviderTest, ValidationRoutesByType) {
  const auto config = Config(M({{"token", S("t")}}));
  EXPECT_TRUE(p.Validate(config).empty());
  // The same config gives different counts: ex_widget requires "name", so it reports the missing
  // field and the unknown key, while in ex_lookup "name" is optional and only the unknown key is
  // left.
  const auto unknownKey = Config(M({{"colour", S("red")}}));
  EXPECT_THAT(p.ValidateResource("ex_widget", unknownKey).Errors,
              ElementsAre(base::Error(R"("name": required field is not set)"),
                          base::Error(": invalid or unknown key: colour")));
  EXPECT_THAT(p.ValidateDataSource("ex_lookup", unknownKey).Errors,
              ElementsAre(base::Error(": invalid or unknown key: colour")));

  // The names are swapped on purpose: a data source is not found among the resources, nor a
  // resource among the data sources.
  EXPECT_THAT(p.ValidateResource("ex_lookup", config).Errors,
              ElementsAre(base::Error("Provider doesn't support resource: ex_lookup")));
  EXPECT_THAT(p.ValidateDataSource("ex_widget", config).Errors,
              ElementsAre(base::Error("Provider doesn't support data source: ex_widget")));

  // A broken declaration surfaces as a configuration error.
  p.ResourcesMap.at("ex_gadget").Read = nullptr;
  // This config passed above, so the error can only come from the declaration.
  const ValidateResult broken = p.Validate(config);
  EXPECT_THAT(broken.Warnings, IsEmpty());
  EXPECT_THAT(broken.Errors,
              ElementsAre(base::Error(
                  "Internal validation of the provider failed! This is always a bug\n"
                  "with the provider itself, and not a user issue. Please report\n"
                  "this bug:\n\n"
                  "1 error occurred:\n\t* resource ex_gadget: Read must be implemented\n\n")));
}

TEST_F(ProviderTest, ConfigureHandsDefaultsToTheFunctionAndKeepsItsValue) {
  // The config below is empty, so the token has to come from the environment and the region from
  // its fixed default.
  env.Set("EX_TOKEN", "from-env");
  ASSERT_THAT(p.Configure(Config(M({}))), IsOk());
  auto client = MetaAs<Client>(*p.Meta());
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ((*client)->token, "from-env");
  EXPECT_EQ((*client)->region, "eu");

  // A failing function leaves the meta as it was.
  p.ConfigureFunc = [](ResourceData&, std::any& meta) {
    // The meta is assigned before the failure, to show that a half-made value is not kept.
    meta = Client{"half", "done"};
    return base::Status(base::Fail("login refused"));
  };
  const std::shared_ptr<const std::any> before = p.Meta();
  EXPECT_THAT(p.Configure(Config(M({{"token", S("t")}}))), ErrorIs("login refused"));
  // This compares pointers, so it checks that the very same object is still in place, not merely
  // an equal one.
  EXPECT_EQ(p.Meta(), before);

  // Nothing to configure: meta stays empty.
  Provider bare;
  EXPECT_THAT(bare.Configure(Config(M({}))), IsOk());
  // Meta gives a pointer that can be dereferenced even when nothing was configured; it is the
  // std::any behind it that is empty.
  EXPECT_FALSE(bare.Meta()->has_value());
}

TEST_F(ProviderTest, ResourceFunctionsGetTheMeta) {
  // The lambda is called on the spot, so the diff can be filled in and still be const.
  const InstanceDiff create = [] {
    InstanceDiff d;
    d.Attributes = {{"name", attr("", "a")}};
    return d;
  }();
  // Nothing has been configured yet, so Create runs into the empty meta and its error comes back
  // in Err.
  StateResult unconfigured = p.Apply(info("ex_widget"), nullptr, create);
  EXPECT_THAT(unconfigured.Err, ErrorIs(testing::StartsWith("provider meta is not set")));

  ASSERT_THAT(p.Configure(Config(M({{"token", S("t-1")}}))), IsOk());
  StateResult created = p.Apply(info("ex_widget"), nullptr, create);
  EXPECT_THAT(created.Err, IsOk());
  ASSERT_NE(created.State, nullptr);
  EXPECT_EQ(created.State->Attributes->at("owner"), "t-1");

  // A meta of the wrong type gives a different error from a missing one and names the type found.
  // The expected spelling is the one libstdc++ uses for std::string.
  p.SetMeta(std::string("not a client"));
  EXPECT_THAT(p.Apply(info("ex_widget"), nullptr, create).Err,
              ErrorIs(testing::HasSubstr("provider meta is std::__cxx11::basic_string")));
}

TEST_F(ProviderTest, UnknownTypesAreErrors) {
  const InstanceDiff diff;
  const auto config = Config(M({}));
  // Each map has only its own kind.
  const InstanceInfo dataSourceName = info("ex_lookup");
  // Each name is valid in the other map, which makes sure that the lookups do not fall back on it.
  const InstanceInfo resourceName = info("ex_widget");
  const std::string unknownResource = "unknown resource type: ex_lookup";
  const std::string unknownDataSource = "unknown data source: ex_widget";
  EXPECT_THAT(p.Apply(dataSourceName, nullptr, diff).Err, ErrorIs(unknownResource));
  EXPECT_THAT(p.Diff(dataSourceName, nullptr, config), ErrorIs(unknownResource));
  EXPECT_THAT(p.SimpleDiff(dataSourceName, nullptr, config), ErrorIs(unknownResource));
  EXPECT_THAT(p.Refresh(dataSourceName, nullptr).Err, ErrorIs(unknownResource));
  EXPECT_THAT(p.ImportState(dataSourceName, "x"), ErrorIs(unknownResource));
  EXPECT_THAT(p.ReadDataDiff(resourceName, config), ErrorIs(unknownDataSource));
  EXPECT_THAT(p.ReadDataApply(resourceName, nullptr).Err, ErrorIs(unknownDataSource));
}

// The planned diff is fed to the read step. The read function sets no ID, yet the state has the id
// "-", so a data source counts as present without choosing one.
TEST_F(ProviderTest, DataSourcesArePlannedAndRead) {
  auto diff = p.ReadDataDiff(info("ex_lookup"), Config(M({{"name", S("n")}})));
  ASSERT_THAT(diff, IsOk());
  StateResult read = p.ReadDataApply(info("ex_lookup"), diff->get());
  EXPECT_THAT(read.Err, IsOk());
  ASSERT_NE(read.State, nullptr);
  EXPECT_EQ(*read.State->Attributes, (vantor::Flatmap{{"id", "-"}, {"name", "n"}}));
}

TEST_F(ProviderTest, ImportState) {
  EXPECT_THAT(p.ImportState(info("ex_gadget"), "g-1"),
              ErrorIs("resource ex_gadget doesn't support import"));

  // Without a State function: the ID alone, with the type name.
  auto plain = p.ImportState(info("ex_widget"), "w-7");
  ASSERT_THAT(plain, IsOk());
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ((*plain)[0]->ID, "w-7");
  EXPECT_EQ((*plain)[0]->Ephemeral.Type, "ex_widget");
  EXPECT_EQ((*plain)[0]->Attributes, (vantor::Flatmap{{"id", "w-7"}}));

  // An importer may return several instances, of other types too, in its order.
  const Resource& gadget = p.ResourcesMap.at("ex_gadget");
  // The provider shares this object, so assigning a new State function further down takes effect
  // without installing the importer again.
  auto importer = std::make_shared<ResourceImporter>();
  importer->State =
      [&gadget](std::shared_ptr<ResourceData> d,
                const std::any&) -> base::Result<std::vector<std::shared_ptr<ResourceData>>> {
    RETURN_IF_ERROR(d->Set("name", "first"));
    std::shared_ptr<ResourceData> other = gadget.Data(nullptr);
    // The new ID is built from the imported one: "w-7" gives "g-w-7". The type is set explicitly
    // because this instance is not of the type being imported.
    other->SetId("g-" + d->Id());
    other->SetType("ex_gadget");
    return std::vector{d, other};
  };
  p.ResourcesMap.at("ex_widget").Importer = importer;
  auto several = p.ImportState(info("ex_widget"), "w-7");
  ASSERT_THAT(several, IsOk());
  ASSERT_EQ(several->size(), 2u);
  EXPECT_EQ((*several)[0]->Attributes->at("name"), "first");
  EXPECT_EQ((*several)[1]->ID, "g-w-7");
  EXPECT_EQ((*several)[1]->Ephemeral.Type, "ex_gadget");

  // An instance without ID is the importer's bug; so is a missing one.
  const std::string nilEntry =
      "nil entry in ImportState results. This is always a bug with\n"
      "the resource that is being imported. Please report this as\n"
      "a bug to Vantor.";
  // With an empty import ID the importer's first instance has no ID, since the function never sets
  // one; its second has "g-". One such entry is enough to fail the whole import.
  EXPECT_THAT(p.ImportState(info("ex_widget"), ""), ErrorIs(nilEntry));
  importer->State =
      [](std::shared_ptr<ResourceData> d,
         const std::any&) -> base::Result<std::vector<std::shared_ptr<ResourceData>>> {
    return std::vector<std::shared_ptr<ResourceData>>{d, nullptr};
  };
  EXPECT_THAT(p.ImportState(info("ex_widget"), "w-7"), ErrorIs(nilEntry));
  importer->State =
      [](std::shared_ptr<ResourceData>,
         const std::any&) -> base::Result<std::vector<std::shared_ptr<ResourceData>>> {
    return base::Fail("no such widget");
  };
  // An error from the importer itself is passed on unchanged.
  EXPECT_THAT(p.ImportState(info("ex_widget"), "w-7"), ErrorIs("no such widget"));
}

TEST_F(ProviderTest, ListingsAndSchemas) {
  std::vector<std::string> listed;
  for (const auto& t : p.Resources()) {
    listed.push_back(
        base::Sprintf("%s importable=%t schema=%t", t.Name, t.Importable, t.SchemaAvailable));
  }
  // The fixture adds ex_widget first, but the listing is sorted by name.
  EXPECT_THAT(listed, ElementsAre("ex_gadget importable=false schema=true",
                                  "ex_widget importable=true schema=true"));
  ASSERT_EQ(p.DataSources().size(), 1u);
  EXPECT_EQ(p.DataSources()[0].Name, "ex_lookup");
  EXPECT_TRUE(p.DataSources()[0].SchemaAvailable);

  // Unknown names in the request are left out without an error, so ex_nothing yields no entry and
  // the size below is 1.
  const vantor::ProviderSchema schema =
      p.GetSchema({.ResourceTypes = {"ex_widget", "ex_nothing"}, .DataSources = {"ex_lookup"}});
  EXPECT_EQ(schema.Provider, CoreConfigSchema(p.Schema));
  ASSERT_EQ(schema.ResourceTypes.size(), 1u);
  EXPECT_EQ(schema.ResourceTypes.at("ex_widget"),
            p.ResourcesMap.at("ex_widget").CoreConfigSchema());
  ASSERT_EQ(schema.DataSources.size(), 1u);
  // The data source does not declare "id"; it is added to the schema that is handed out.
  EXPECT_NE(schema.DataSources.at("ex_lookup").FindAttribute("id"), nullptr);
  EXPECT_TRUE(schema.ResourceTypeSchemaVersions.empty());
}

TEST_F(ProviderTest, StopCancelsTheStopContext) {
  // Holding the shared pointer keeps this context alive after TestReset replaces it, for the
  // comparisons further down.
  const std::shared_ptr<const base::Cancellation> before = p.StopContext();
  EXPECT_FALSE(p.Stopped());
  // Provider code waiting out a poll interval is woken by the host's Stop.
  std::future<bool> waiter =
      std::async(std::launch::async, [before] { return before->WaitFor(24h); });
  EXPECT_THAT(p.Stop(), IsOk());
  // True means the wait ended through cancellation, not through its 24-hour timeout. It does not
  // matter whether Stop came before or after the thread began to wait, as the context stays
  // cancelled.
  EXPECT_TRUE(waiter.get());
  EXPECT_TRUE(p.Stopped());
  EXPECT_EQ(p.StopContext(), before);
  // Stopping again is harmless and still returns success.
  EXPECT_THAT(p.Stop(), IsOk());

  int resets = 0;
  p.MetaReset = [&resets] {
    ++resets;
    return base::Status(base::Fail("cannot reset"));
  };
  // The hook's error is returned, but the reset has happened all the same: the provider has a new
  // context and no longer counts as stopped.
  EXPECT_THAT(p.TestReset(), ErrorIs("cannot reset"));
  EXPECT_EQ(resets, 1);
  EXPECT_FALSE(p.Stopped());
  EXPECT_NE(p.StopContext(), before);
  // The old context is not revived, so code that still holds it goes on seeing the stop.
  EXPECT_TRUE(before->Cancelled());
}

// The stop hook sees the meta of its moment, after the context is cancelled, once per context:
// a second Stop, or a Stop of a context already cancelled, does not run it again.
TEST_F(ProviderTest, MetaStopRunsOnceForEachStopContext) {
  std::vector<std::string> stops;
  // The cast throws if the meta is not a string, so SetMeta has to come before Stop.
  p.MetaStop = [&](const std::any& meta) {
    EXPECT_TRUE(p.Stopped());
    stops.push_back(std::any_cast<std::string>(meta));
  };
  p.SetMeta(std::string("first"));
  EXPECT_THAT(p.Stop(), IsOk());
  EXPECT_THAT(p.Stop(), IsOk());
  EXPECT_THAT(stops, ElementsAre("first"));

  // The reset brings a new stop context, which lets the hook run once more, this time with the
  // second meta.
  ASSERT_THAT(p.TestReset(), IsOk());
  p.SetMeta(std::string("second"));
  EXPECT_THAT(p.Stop(), IsOk());
  EXPECT_THAT(stops, ElementsAre("first", "second"));
}

// Calls overlap: a host may configure again while applies run. Each apply keeps the meta it
// began with (ThreadSanitizer watches the rest).
TEST_F(ProviderTest, ConfigureDuringAppliesIsSafe) {
  // Configuring before the threads start means that no apply can meet an empty meta.
  ASSERT_THAT(p.Configure(Config(M({{"token", S("t-0")}}))), IsOk());
  InstanceDiff create;
  create.Attributes = {{"name", attr("", "a")}};
  std::vector<std::future<void>> appliers;
  for (int t = 0; t < 4; ++t) {
    // All threads share the provider and the diff by reference, and the diff is not changed once
    // they run. Futures from std::async wait in their destructors, so even an early return on a
    // failed assertion does not leave a thread using them.
    appliers.push_back(std::async(std::launch::async, [&] {
      for (int i = 0; i < 50; ++i) {
        StateResult r = p.Apply(info("ex_widget"), nullptr, create);
        ASSERT_THAT(r.Err, IsOk());
        // Which token an apply gets depends on timing, so only the common prefix can be checked.
        EXPECT_THAT(r.State->Attributes->at("owner"), testing::StartsWith("t-"));
      }
    }));
  }
  for (int i = 1; i <= 50; ++i) {
    ASSERT_THAT(p.Configure(Config(M({{"token", S(base::Sprintf("t-%d", i))}}))), IsOk());
    p.SetVantorVersion(base::Sprintf("1.%d", i));
  }
  // Waits for the appliers to finish. The version is set by this thread alone, so its last value,
  // "1.50" from i = 50, is certain.
  for (auto& a : appliers) a.get();
  EXPECT_EQ(p.VantorVersion(), "1.50");
}

}  // namespace
}  // namespace helper::schema
