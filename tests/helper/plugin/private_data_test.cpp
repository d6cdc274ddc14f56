/*
 * Checks the JSON text that carries a diff's Meta map, and the NewExtra values of its attributes,
 * from planning to apply. DecodePrivateData and EncodePrivateData are tested first as plain
 * conversions. PlannedPrivateData then writes a diff out, with the extras gathered under
 * "_new_extra_shim", and RestorePlannedPrivateData puts the decoded map back into another diff.
 */
#include "helper/plugin/private_data.h"

#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace helper::plugin {
namespace {

using ::testing_vn::ErrorIs;
using ::testing_vn::IsOk;
using vantor::Value;

Value S(std::string_view s) { return Value::String(std::string(s)); }
Value M(std::initializer_list<std::pair<const std::string, Value>> entries) {
  return Value::FromMap(Value::Map(entries));
}

// Leaving out new_extra gives an empty Value, which stands for an attribute without an extra
// value.
std::shared_ptr<vantor::ResourceAttrDiff> attrDiff(std::string old_value, std::string new_value,
                                                   Value new_extra = {}) {
  auto d = std::make_shared<vantor::ResourceAttrDiff>();
  d->Old = std::move(old_value);
  d->New = std::move(new_value);
  d->NewExtra = std::move(new_extra);
  return d;
}

TEST(PrivateData, DecodesEmptyNullAndObjectDocumentsAndRefusesOthers) {
  EXPECT_EQ(DecodePrivateData(""), Value::Map{});
  EXPECT_EQ(DecodePrivateData("null"), Value::Map{});
  // The JSON number 2 is expected back as a Float, not an Int.
  EXPECT_EQ(DecodePrivateData(R"({"schema_version":"1","n":2})"),
            M({{"schema_version", S("1")}, {"n", Value::Float(2)}}).map());
  EXPECT_THAT(DecodePrivateData("[1]"), ErrorIs("private data is not a JSON object"));
  EXPECT_THAT(DecodePrivateData("{\"a\":"), ErrorIs(::testing::HasSubstr("parse error")));
}

TEST(PrivateData, EncodesAMetaMapAsJSON) {
  // An absent map and an empty one encode differently, "null" and "{}", yet both decode to an
  // empty map.
  EXPECT_EQ(EncodePrivateData(std::nullopt), "null");
  EXPECT_EQ(EncodePrivateData(Value::Map{}), "{}");
  EXPECT_EQ(EncodePrivateData(M({{"schema_version", S("0")}}).map()), R"({"schema_version":"0"})");
}

TEST(PrivateData, PlannedPrivateDataCarriesTheMetaMapAndTheNewExtraValues) {
  vantor::InstanceDiff diff;
  diff.Attributes = {{"name", attrDiff("", "www", S("WWW"))},
                     {"ttl", attrDiff("", "300")},
                     {"tags.%", attrDiff("0", "1", Value::Int(1))}};
  // "ttl" has no extra value and so is missing from the shim. The text is compared exactly, so key
  // order counts: "name" comes before "tags.%", and below "_new_extra_shim" before
  // "schema_version".
  EXPECT_EQ(PlannedPrivateData(diff), R"({"_new_extra_shim":{"name":"WWW","tags.%":1}})");
  diff.Meta = M({{"schema_version", S("2")}}).map();
  EXPECT_EQ(PlannedPrivateData(diff),
            R"({"_new_extra_shim":{"name":"WWW","tags.%":1},"schema_version":"2"})");
  // The shim belongs in the output alone; planning must not add it to the diff's own Meta.
  EXPECT_EQ(diff.Meta, M({{"schema_version", S("2")}}).map());
}

TEST(PrivateData, RestoringPutsNewExtraValuesBackAndTheWholeMapIntoMeta) {
  vantor::InstanceDiff planned;
  planned.Attributes = {{"name", attrDiff("", "www", S("WWW"))},
                        {"value", attrDiff("", "a.", S("a"))}};
  planned.Meta = M({{"schema_version", S("2")}}).map();
  auto decoded = DecodePrivateData(PlannedPrivateData(planned));
  ASSERT_THAT(decoded, IsOk());

  vantor::InstanceDiff rebuilt;  // the diff apply builds lacks "value"
  rebuilt.Attributes = {{"name", attrDiff("", "www")}};
  ASSERT_THAT(RestorePlannedPrivateData(*decoded, rebuilt), IsOk());
  ASSERT_EQ(rebuilt.Attributes.size(), 2u);
  EXPECT_EQ(*rebuilt.Attributes.at("name"), *attrDiff("", "www", S("WWW")));
  // "value" was not in the rebuilt diff, so it is created with empty Old and New. Only the extra
  // "a" travels in the private data; the planned New, "a.", does not.
  EXPECT_EQ(*rebuilt.Attributes.at("value"), *attrDiff("", "", S("a")));
  // Meta receives the whole decoded map, shim key included, and not just "schema_version".
  EXPECT_EQ(rebuilt.Meta, *decoded);
  EXPECT_TRUE(rebuilt.Meta->contains(kNewExtraShimKey));
}

TEST(PrivateData, RestoringWithoutAShimOnlySetsMeta) {
  vantor::InstanceDiff diff;
  diff.Attributes = {{"name", attrDiff("", "www")}};
  ASSERT_THAT(RestorePlannedPrivateData({}, diff), IsOk());
  EXPECT_EQ(*diff.Attributes.at("name"), *attrDiff("", "www"));
  // Meta had no value before the call and now holds an empty map, which is a different state.
  EXPECT_EQ(diff.Meta, Value::Map{});
}

TEST(PrivateData, RestoringRefusesAShimThatIsNoObjectAndLeavesTheDiffAlone) {
  vantor::InstanceDiff diff;
  diff.Attributes = {{"name", attrDiff("", "www")}};
  EXPECT_THAT(RestorePlannedPrivateData(M({{"_new_extra_shim", S("x")}}).map(), diff),
              ErrorIs("\"_new_extra_shim\" in private data is not a JSON object"));
  EXPECT_EQ(diff.Attributes.size(), 1u);
  // A refused shim must be noticed before Meta is assigned, or the diff would be left half
  // restored.
  EXPECT_FALSE(diff.Meta.has_value());
}

}  // namespace
}  // namespace helper::plugin
