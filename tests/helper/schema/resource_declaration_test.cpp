// What a resource declares: the schema the host sees, and the rules InternalValidate holds a
// declaration to.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper/schema/resource.h"
#include "test_values.h"
#include "testing/matchers.h"

namespace helper::schema {
namespace {

using namespace std::chrono_literals;
using namespace testvals;
using configs::configschema::Attribute;
using configs::configschema::Block;
using configs::configschema::NestingSingle;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using values::DataType;

// Fills the Create, Read, Update and Delete slots alike. What matters in these tests is whether a
// function is present, not what it does.
base::Status noop(ResourceData&, const std::any&) { return base::Ok(); }

Schema forceNew(ValueType t) {
  Schema s = Of(t);
  s.ForceNew = true;
  return s;
}

// A resource type that passes: an updatable "size", a "name" that replaces.
Resource validResource() {
  // The failing cases start from this and change it, so it has to pass by itself. "size" is what
  // justifies Update: with nothing but replacing attributes, Update would be refused as
  // superfluous.
  Resource r;
  r.Schema = {{"name", forceNew(TypeString)}, {"size", Of(TypeInt)}};
  r.Create = r.Read = r.Update = r.Delete = noop;
  return r;
}

Resource validDataSource() {
  Resource r;
  r.Schema = {{"filter", Of(TypeString)}, {"result", ComputedOf(TypeString)}};
  // Read is the one function a data source has; setting Delete, for example, gets it refused.
  r.Read = noop;
  return r;
}

// Describes the step from the given version to the next one. The type must be an object and the
// function must be set, since validation checks both.
StateUpgrader upgrader(int version) {
  return {.Version = version,
          .Type = DataType::Object({{"id", DataType::String()}}),
          .Upgrade = [](shims::JSONMap m, const std::any&) -> base::Result<shims::JSONMap> {
            // Hands the state back unchanged, because validation looks at the declaration and not
            // at the result of an upgrade.
            return m;
          }};
}

TEST(ResourceInternalValidate, AcceptsSoundDeclarations) {
  // The second argument tells whether the declaration is a writable resource (true) or a data
  // source (false), which selects the rules that apply.
  EXPECT_THAT(validResource().InternalValidate(nullptr, true), IsOk());
  EXPECT_THAT(validDataSource().InternalValidate(nullptr, false), IsOk());

  Resource versioned = validResource();
  versioned.SchemaVersion = 2;
  // Version 2 needs an unbroken chain of steps, 0 to 1 and 1 to 2, and so upgraders for 0 and 1
  // but none for 2.
  versioned.StateUpgraders = {upgrader(0), upgrader(1)};
  EXPECT_THAT(versioned.InternalValidate(nullptr, true), IsOk());

  // A deprecated "id" may stay; without Update, computed attributes need not replace.
  Resource replaceOnly = validResource();
  replaceOnly.Update = nullptr;
  replaceOnly.Schema = {{"name", forceNew(TypeString)}, {"address", ComputedOf(TypeString)}};
  Schema id = ComputedOf(TypeString);
  // The deprecation is what makes the otherwise reserved name "id" acceptable.
  id.Deprecated = "use name";
  replaceOnly.Schema.emplace("id", id);
  EXPECT_THAT(replaceOnly.InternalValidate(nullptr, true), IsOk());
}

TEST(ResourceInternalValidate, RefusesBrokenDeclarations) {
  const struct {
    std::string_view name;
    std::function<void(Resource&)> breakIt;
    bool dataSource;
    std::string_view error;
  } kCases[] = {
      {"a data source that writes", [](Resource& r) { r.Delete = noop; }, true,
       "must not implement Create, Update or Delete"},
      {"a data source with a custom diff",
       [](Resource& r) {
         r.CustomizeDiff = [](ResourceDiff&, const std::any&) { return base::Ok(); };
       },
       true, "cannot implement CustomizeDiff"},
      {"no Update and attributes that do not replace",
       [](Resource& r) {
         // The message must list both "size", which the valid resource already has, and the added
         // "tier". "name" stays out because it replaces.
         r.Update = nullptr;
         r.Schema.emplace("tier", Of(TypeString));
       },
       false, R"(No Update defined, must set ForceNew on: []string{"size", "tier"})"},
      {"an Update with nothing to update",
       [](Resource& r) {
         // Update is still set, but "name" replaces and "address" is only computed, so no
         // attribute is left that could be updated in place.
         r.Schema = {{"name", forceNew(TypeString)}, {"address", ComputedOf(TypeString)}};
       },
       false, "All fields are ForceNew or Computed w/out Optional, Update is superfluous"},
      {"no Read", [](Resource& r) { r.Read = nullptr; }, false, "Read must be implemented"},
      {"no Delete", [](Resource& r) { r.Delete = nullptr; }, false, "Delete must be implemented"},
      {"a reserved resource name", [](Resource& r) { r.Schema.emplace("count", Of(TypeInt)); },
       false, "count is a reserved field name"},
      {"an id that is not on its way out",
       [](Resource& r) { r.Schema.emplace("id", Of(TypeString)); }, false,
       "id is a reserved field name"},
      {"a reserved data source name",
       [](Resource& r) { r.Schema.emplace("depends_on", Of(TypeString)); }, true,
       "depends_on is a reserved field name"},
      {"a gap between upgraders",
       [](Resource& r) {
         r.SchemaVersion = 3;
         // Version 0 leads to 1, but nothing leads from 1 to 2.
         r.StateUpgraders = {upgrader(0), upgrader(2)};
       },
       false, "missing schema version between 0 and 2"},
      {"an upgrader at the current version",
       [](Resource& r) {
         r.SchemaVersion = 1;
         // An upgrader must start below the current version. With the current version at 1, the
         // one for 0 already completes the chain.
         r.StateUpgraders = {upgrader(0), upgrader(1)};
       },
       false, "StateUpgrader version 1 is >= current version 1"},
      {"an upgrader of no object type",
       [](Resource& r) {
         r.SchemaVersion = 1;
         r.StateUpgraders = {upgrader(0)};
         r.StateUpgraders[0].Type = DataType::String();
       },
       false, "StateUpgrader 0 type is not an object type"},
      {"an upgrader without function",
       [](Resource& r) {
         r.SchemaVersion = 1;
         r.StateUpgraders = {upgrader(0)};
         r.StateUpgraders[0].Upgrade = nullptr;
       },
       false, "StateUpgrader 0 missing StateUpgradeFunc"},
      {"upgraders that stop short",
       [](Resource& r) {
         r.SchemaVersion = 3;
         // The last step ends at version 2 while the current version is 3, so the chain has no gap
         // inside but stops too early.
         r.StateUpgraders = {upgrader(0), upgrader(1)};
       },
       false, "missing StateUpgrader between 1 and 3"},
      {"a broken attribute", [](Resource& r) { r.Schema.emplace("Size", Of(TypeInt)); }, false,
       "Size: Field name may only contain lowercase alphanumeric characters & underscores."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh declaration per row keeps one case's damage out of the next.
    Resource r = c.dataSource ? validDataSource() : validResource();
    c.breakIt(r);
    EXPECT_THAT(r.InternalValidate(nullptr, !c.dataSource), ErrorIs(c.error));
  }
}

// The host's view gains two things the schema map does not list: an "id" that may be configured or
// computed, and a "timeouts" block built from the timeouts that are set.
TEST(ResourceCoreConfigSchema, AddsTheIdAndTheTimeoutsBlock) {
  Resource r = validResource();
  r.Timeouts = ResourceTimeout{.Create = 10min, .Default = 1min};
  const Block block = r.CoreConfigSchema();

  const Attribute* id = block.FindAttribute("id");
  ASSERT_NE(id, nullptr);
  // Compares the whole attribute, so it also requires the description to be empty while
  // IDDescription is not set.
  EXPECT_EQ(*id, (Attribute{.Type = DataType::String(), .Optional = true, .Computed = true}));
  r.IDDescription = "The widget's serial number.";
  // The schema has to be built again, because the block above was made before the description was
  // set.
  EXPECT_EQ(r.CoreConfigSchema().FindAttribute("id")->Description, "The widget's serial number.");

  const auto* timeouts = block.FindBlockType("timeouts");
  ASSERT_NE(timeouts, nullptr);
  EXPECT_EQ(timeouts->Nesting, NestingSingle);
  const Attribute optionalText{.Type = DataType::String(), .Optional = true};
  // Only Create and Default were given, so the other operations get no attribute. The durations do
  // not appear either; each attribute is just optional text.
  EXPECT_EQ(timeouts->block().Attributes(),
            (Block::AttributeMap{{"create", optionalText}, {"default", optionalText}}));
  EXPECT_TRUE(timeouts->block().BlockTypes().empty());
}

// Declared names win over the added ones. The required "id" is not replaced by the optional
// computed one, and an attribute called "timeouts" keeps the block out.
TEST(ResourceCoreConfigSchema, KeepsWhatTheSchemaDeclares) {
  Resource r = validResource();
  Schema id = RequiredOf(TypeString);
  id.Deprecated = "use name";
  r.Schema.emplace("id", id);
  r.Schema.emplace("timeouts", Of(TypeString));
  // Set on purpose: without it the block would be missing anyway and the check below would prove
  // nothing.
  r.Timeouts = ResourceTimeout{.Create = 10min};

  const Block block = r.CoreConfigSchema();
  EXPECT_TRUE(block.FindAttribute("id")->Required);
  EXPECT_EQ(block.FindBlockType("timeouts"), nullptr);
  EXPECT_EQ(block.FindAttribute("timeouts")->Type, DataType::String());

  // Without declared timeouts there is no block; an empty schema still has its "id".
  const Block bare = Resource().CoreConfigSchema();
  EXPECT_EQ(bare.Attributes().size(), 1u);
  EXPECT_NE(bare.FindAttribute("id"), nullptr);
  EXPECT_TRUE(bare.BlockTypes().empty());
}

}  // namespace
}  // namespace helper::schema
