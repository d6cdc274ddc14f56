/*
 * Checks the translation of configuration schemas to the protocol's schema messages and back.
 * recordWithRules supplies one block with varied flags and two nested blocks, which one test
 * inspects field by field and another sends through serialized bytes. Types travel as JSON text
 * inside each attribute, so the way back can meet a type it cannot read and returns a Result,
 * while the way out returns the message directly. The remaining tests cover duplicate names,
 * unknown nesting modes and the wording of errors.
 */
#include "plugin/convert/schema.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace plugin::convert {
namespace {

namespace configschema = configs::configschema;
using testing_vn::ErrorIs;
using values::DataType;

// Names are listed out of alphabetical order, so that the sorting in the protocol form shows. The
// rule block is used twice, once as a list with limits of 1 and 3 and once as a group without
// limits.
configschema::Block recordWithRules() {
  const configschema::Block rule({{"port", {.Type = DataType::Number(), .Required = true}}}, {});
  return configschema::Block(
      {
          {"zone", {.Type = DataType::String(), .Description = "the zone", .Required = true}},
          {"name", {.Type = DataType::String(), .Optional = true}},
          {"ttl", {.Type = DataType::Number(), .Optional = true, .Computed = true}},
          {"secret", {.Type = DataType::Map(DataType::String()), .Sensitive = true}},
      },
      {
          {"rules", configschema::NestedBlock(rule, configschema::NestingList, 1, 3)},
          {"group", configschema::NestedBlock(rule, configschema::NestingGroup)},
      });
}

TEST(ConfigSchemaToProtoTest, SortsNamesAndCopiesEveryField) {
  const vnplugin5::Schema::Block proto = ConfigSchemaToProto(recordWithRules());
  EXPECT_EQ(proto.version(), 0);

  std::vector<std::string> attributes;
  for (const auto& a : proto.attributes()) {
    // Each attribute becomes name, type, description and four digits for required, optional,
    // computed and sensitive. For ttl the digits are 0110, optional and computed. The type is
    // JSON, so a plain string type includes its own quotes.
    attributes.push_back(a.name() + "|" + a.type() + "|" + a.description() + "|" +
                         std::to_string(a.required()) + std::to_string(a.optional()) +
                         std::to_string(a.computed()) + std::to_string(a.sensitive()));
  }
  EXPECT_EQ(attributes, (std::vector<std::string>{
                            "name|\"string\"||0100",
                            "secret|[\"map\",\"string\"]||0001",
                            "ttl|\"number\"||0110",
                            "zone|\"string\"|the zone|1000",
                        }));

  // Asserted because the entries are read by position next. The group comes first by name,
  // although rules was declared before it.
  ASSERT_EQ(proto.block_types_size(), 2);
  const auto& group = proto.block_types(0);
  EXPECT_EQ(group.type_name(), "group");
  EXPECT_EQ(group.nesting(), vnplugin5::Schema::NestedBlock::GROUP);
  const auto& rules = proto.block_types(1);
  EXPECT_EQ(rules.type_name(), "rules");
  EXPECT_EQ(rules.nesting(), vnplugin5::Schema::NestedBlock::LIST);
  EXPECT_EQ(rules.min_items(), 1);
  EXPECT_EQ(rules.max_items(), 3);
  // The nested block's own attributes have to be converted too, not just its name and limits.
  ASSERT_EQ(rules.block().attributes_size(), 1);
  EXPECT_EQ(rules.block().attributes(0).name(), "port");
  EXPECT_TRUE(rules.block().attributes(0).required());
}

TEST(NestingModeConversionTest, MapsBothWays) {
  using P = vnplugin5::Schema::NestedBlock;
  const struct {
    int model;
    P::NestingMode proto;
  } kCases[] = {
      {configschema::NestingSingle, P::SINGLE}, {configschema::NestingGroup, P::GROUP},
      {configschema::NestingList, P::LIST},     {configschema::NestingSet, P::SET},
      {configschema::NestingMap, P::MAP},       {configschema::nestingModeInvalid, P::INVALID},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.model);
    const auto model = static_cast<configschema::NestingMode>(c.model);
    EXPECT_EQ(NestingModeToProto(model), c.proto);
    EXPECT_EQ(ProtoToNestingMode(c.proto), model);
  }
  // A number that names no mode becomes the invalid mode instead of passing through the cast. The
  // value -1 checks the lower side, where a lookup by index would run off the front.
  EXPECT_EQ(NestingModeToProto(static_cast<configschema::NestingMode>(6)), P::INVALID);
  EXPECT_EQ(ProtoToNestingMode(static_cast<P::NestingMode>(6)), configschema::nestingModeInvalid);
  EXPECT_EQ(ProtoToNestingMode(static_cast<P::NestingMode>(-1)), configschema::nestingModeInvalid);
}

TEST(ProtoToConfigSchemaTest, RoundTripsThroughTheWire) {
  const configschema::Block block = recordWithRules();
  std::string wire;
  // Going through bytes shows that the whole schema is carried by the message's serialized fields.
  ASSERT_TRUE(ConfigSchemaToProto(block).SerializeToString(&wire));
  vnplugin5::Schema::Block proto;
  ASSERT_TRUE(proto.ParseFromString(wire));
  base::Result<configschema::Block> back = ProtoToConfigSchema(proto);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, block);
  // The type derived from the block has to survive as well, since values are shaped by it.
  EXPECT_EQ(back->ImpliedType(), block.ImpliedType());
}

TEST(ProtoToConfigSchemaTest, LaterEntriesReplaceEarlierOnes) {
  vnplugin5::Schema::Block proto;
  auto* first = proto.add_attributes();
  first->set_name("a");
  first->set_type("\"string\"");
  auto* second = proto.add_attributes();
  second->set_name("a");
  second->set_type("\"number\"");
  second->set_optional(true);
  auto* nested = proto.add_block_types();
  // Neither nested entry sets its block, and the result below has an empty Block in that place.
  nested->set_type_name("b");
  nested->set_nesting(vnplugin5::Schema::NestedBlock::SET);
  auto* again = proto.add_block_types();
  again->set_type_name("b");
  again->set_nesting(vnplugin5::Schema::NestedBlock::MAP);

  base::Result<configschema::Block> block = ProtoToConfigSchema(proto);
  ASSERT_TRUE(block.has_value()) << block.error().message();
  // The later entry replaces the earlier one as a whole: "a" is an optional number with nothing
  // left of the string, and "b" is a map and no longer a set.
  EXPECT_EQ(
      *block,
      configschema::Block(
          {{"a", {.Type = DataType::Number(), .Optional = true}}},
          {{"b", configschema::NestedBlock(configschema::Block(), configschema::NestingMap)}}));
}

TEST(ProtoToConfigSchemaTest, NamesTheAttributeWhoseTypeIsUnreadable) {
  vnplugin5::Schema::Block proto;
  auto* nested = proto.add_block_types();
  nested->set_type_name("rules");
  // The bad attribute sits one level down, so the error has to name the block type first and then
  // the attribute.
  auto* attribute = nested->mutable_block()->add_attributes();
  attribute->set_name("port");
  // This is well-formed JSON, a quoted string, but it names no primitive type, so the failure
  // comes from the type name and not from the JSON syntax.
  attribute->set_type("\"strin\"");
  EXPECT_THAT(ProtoToConfigSchema(proto),
              ErrorIs("block type \"rules\": invalid type for attribute \"port\": "
                      "invalid primitive type name \"strin\""));
}

}  // namespace
}  // namespace plugin::convert
