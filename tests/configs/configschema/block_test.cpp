/*
 * Builds schema blocks by hand and checks the object type they imply, their equality, their
 * lookups by name and the printed names of nesting modes. The implied type merges attributes and
 * nested block types into one object, with each nested block wrapped in the collection its mode
 * calls for.
 */
#include "configs/configschema/block.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "configs/configschema/schema_test_util.h"

namespace configs::configschema {
namespace {

using configschema_test::Optional;
using configschema_test::Required;
using values::DataType;

TEST(NestingModeTest, PrintsItsName) {
  const struct {
    // Held as an int so that rows can go beyond the named modes; 6 and -1 print their number in
    // place of a name.
    int mode;
    const char* name;
  } kCases[] = {
      {0, "nestingModeInvalid"}, {1, "NestingSingle"},    {2, "NestingGroup"},
      {3, "NestingList"},        {4, "NestingSet"},       {5, "NestingMap"},
      {6, "NestingMode(6)"},     {-1, "NestingMode(-1)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto mode = static_cast<NestingMode>(c.mode);
    EXPECT_EQ(NestingModeName(mode), c.name);
    // The mode prints as its name under "%v" and "%s" but as its number under "%d".
    EXPECT_EQ(base::Sprintf("%v|%s|%d", mode, mode, mode),
              base::Sprintf("%s|%s|%d", c.name, c.name, c.mode));
  }
  EXPECT_EQ(base::Sprintf("%T", NestingList), "configschema.NestingMode");
}

// A nested block with one optional string attribute "x", or a dynamic one when asked.
NestedBlock nested(NestingMode mode, bool dynamic = false) {
  return NestedBlock(
      Block({{"x", Optional(dynamic ? DataType::Dynamic() : DataType::String())}}, {}), mode);
}

TEST(ImpliedTypeTest, FollowsTheNestingMode) {
  const DataType t = DataType::Object({{"x", DataType::String()}});
  const DataType dynamic_t = DataType::Object({{"x", DataType::Dynamic()}});
  // Elements of a list or map share one type, so a dynamic attribute inside the block makes the
  // whole collection dynamic. A set keeps its set type around the dynamic object, and a single
  // block stays an object. An invalid mode also implies a dynamic type instead of failing.
  const struct {
    const char* name;
    NestedBlock block;
    DataType want;
  } kCases[] = {
      {"single", nested(NestingSingle), t},
      {"group", nested(NestingGroup), t},
      {"list", nested(NestingList), DataType::List(t)},
      {"set", nested(NestingSet), DataType::Set(t)},
      {"map", nested(NestingMap), DataType::Map(t)},
      {"dynamic list", nested(NestingList, true), DataType::Dynamic()},
      {"dynamic map", nested(NestingMap, true), DataType::Dynamic()},
      {"dynamic set", nested(NestingSet, true), DataType::Set(dynamic_t)},
      {"dynamic single", nested(NestingSingle, true), dynamic_t},
      {"invalid mode", nested(nestingModeInvalid), DataType::Dynamic()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The extra "id" attribute shows that attributes and block types end up side by side in the
    // same object.
    const Block block({{"id", Required(DataType::String())}}, {{"b", c.block}});
    EXPECT_EQ(ImpliedType(block), DataType::Object({{"id", DataType::String()}, {"b", c.want}}))
        << base::Sprintf("%v", ImpliedType(block));
  }
}

TEST(ImpliedTypeTest, NestsBlockTypesOfBlockTypes) {
  const Block rule({{"port", Optional(DataType::Number())}}, {});
  // "rule" is nested as a set at the top and as a list two levels down, so the same inner block
  // must yield the same object type inside different collections.
  const Block block({{"id", Optional(DataType::String())}},
                    {{"rule", NestedBlock(rule, NestingSet)},
                     {"outer", NestedBlock(Block({}, {{"inner", NestedBlock(rule, NestingList)}}),
                                           NestingSingle)}});
  const DataType port = DataType::Object({{"port", DataType::Number()}});
  EXPECT_EQ(ImpliedType(block),
            DataType::Object({{"id", DataType::String()},
                              {"rule", DataType::Set(port)},
                              {"outer", DataType::Object({{"inner", DataType::List(port)}})}}));
}

TEST(ImpliedTypeTest, EmptyAndDefaultBlocksImplyTheEmptyObject) {
  // A default block and one built from two empty maps must not differ, and neither gives a dynamic
  // type.
  EXPECT_EQ(ImpliedType(Block()), DataType::EmptyObject());
  EXPECT_EQ(ImpliedType(Block({}, {})), DataType::EmptyObject());
}

TEST(BlockTest, ComparesStructurally) {
  // Varies one flag of an attribute and one limit of a nested block, so each inequality below
  // rests on a single difference. The 1 against 0 items differs only inside the block type.
  const auto build = [](bool required, int64_t min_items) {
    return Block({{"a", {.Type = DataType::String(), .Required = required}}},
                 {{"b", NestedBlock(Block({{"c", Optional(DataType::Number())}}, {}), NestingList,
                                    min_items)}});
  };
  EXPECT_EQ(build(true, 1), build(true, 1));
  EXPECT_FALSE(build(true, 1) == build(false, 1));
  EXPECT_FALSE(build(true, 1) == build(true, 0));
  EXPECT_FALSE(build(true, 1) == Block());
}

TEST(BlockTest, FindsAttributesAndBlockTypesByName) {
  const Block block({{"a", Required(DataType::String())}}, {{"b", nested(NestingMap)}});
  // Asserted, because the next line dereferences the pointer and a failed lookup returns null.
  ASSERT_NE(block.FindAttribute("a"), nullptr);
  EXPECT_TRUE(block.FindAttribute("a")->Required);
  // Attributes and block types are looked up separately: the name of one is not found among the
  // other.
  EXPECT_EQ(block.FindAttribute("b"), nullptr);
  ASSERT_NE(block.FindBlockType("b"), nullptr);
  EXPECT_EQ(block.FindBlockType("b")->Nesting, NestingMap);
  EXPECT_EQ(block.FindBlockType("a"), nullptr);
}

}  // namespace
}  // namespace configs::configschema
