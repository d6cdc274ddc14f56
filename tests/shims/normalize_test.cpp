/*
 * Checks how NormalizeObjectFromLegacySDK reshapes the nested blocks of an object according to
 * their nesting mode, while a null plain attribute stays null. The first test sets one null or
 * unknown block against each expected shape, and the second shows that the elements of a known
 * block are normalized in turn.
 */
#include "shims/normalize.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "shims/schema_fixtures.h"

namespace shims {
namespace {

using configs::configschema::Block;
using configs::configschema::NestedBlock;
using ::testing_vn::OptionalAttribute;
using values::DataType;
using values::DataValue;

// Null and unknown blocks are treated differently. A null list or set becomes empty, a null group
// becomes an object of null attributes, and a null single block stays null. An unknown list
// becomes a list of one stub object, and an unknown single block becomes the stub itself.
TEST(NormalizeObjectFromLegacySDK, GivesNestedBlocksTheirSchemaShape) {
  const Block inner({{"x", OptionalAttribute(DataType::String())}}, {});
  const Block rule({{"port", OptionalAttribute(DataType::Number())}},
                   {{"inner", NestedBlock(inner, configs::configschema::NestingList)},
                    {"opts", NestedBlock(inner, configs::configschema::NestingMap)}});
  const Block block({{"name", OptionalAttribute(DataType::String())}},
                    {{"list", NestedBlock(rule, configs::configschema::NestingList)},
                     {"nulllist", NestedBlock(rule, configs::configschema::NestingList)},
                     {"set", NestedBlock(inner, configs::configschema::NestingSet)},
                     {"group", NestedBlock(inner, configs::configschema::NestingGroup)},
                     {"single", NestedBlock(inner, configs::configschema::NestingSingle)},
                     {"usingle", NestedBlock(inner, configs::configschema::NestingSingle)},
                     {"dyn", NestedBlock(Block({{"d", OptionalAttribute(DataType::Dynamic())}}, {}),
                                         configs::configschema::NestingList)}});
  const DataType rt = rule.ImpliedType();
  const DataType it = inner.ImpliedType();
  // The dyn block holds a null of dynamic type instead of a typed list, and it is expected back
  // unchanged.
  const DataValue v = DataValue::Object({
      {"name", DataValue::Null(DataType::String())},
      {"list", DataValue::Unknown(DataType::List(rt))},
      {"nulllist", DataValue::Null(DataType::List(rt))},
      {"set", DataValue::Null(DataType::Set(it))},
      {"group", DataValue::Null(it)},
      {"single", DataValue::Null(it)},
      {"usingle", DataValue::Unknown(it)},
      {"dyn", DataValue::Null(DataType::Dynamic())},
  });
  // The stub for an unknown inner block: a known object whose attributes are unknown.
  const DataValue inner_stub = DataValue::Object({{"x", DataValue::Unknown(DataType::String())}});
  // Stubs nest. Inside the one for list, the inner list block gets a stub element of its own,
  // whereas the map block opts becomes an empty map, as there is no key to put a stub under.
  const DataValue want = DataValue::Object({
      {"name", DataValue::Null(DataType::String())},
      {"list", DataValue::List({DataValue::Object({
                   {"port", DataValue::Unknown(DataType::Number())},
                   {"inner", DataValue::List({inner_stub})},
                   {"opts", DataValue::EmptyMap(it)},
               })})},
      {"nulllist", DataValue::EmptyList(rt)},
      {"set", DataValue::EmptySet(it)},
      {"group", DataValue::Object({{"x", DataValue::Null(DataType::String())}})},
      {"single", DataValue::Null(it)},
      {"usingle", inner_stub},
      {"dyn", DataValue::Null(DataType::Dynamic())},
  });
  const DataValue got = NormalizeObjectFromLegacySDK(v, block);
  EXPECT_EQ(got, want) << base::Sprintf("%v", got);
  // A null object as a whole stays null and is not filled with empty blocks.
  EXPECT_EQ(NormalizeObjectFromLegacySDK(DataValue::Null(block.ImpliedType()), block),
            DataValue::Null(block.ImpliedType()));
}

// The outer list is known and keeps its single element; only the null list inside that element
// changes, to an empty one. This fails if normalization stops at the first level.
TEST(NormalizeObjectFromLegacySDK, NormalizesEachElementOfKnownBlocks) {
  const Block inner({{"x", OptionalAttribute(DataType::String())}}, {});
  const Block rule({}, {{"inner", NestedBlock(inner, configs::configschema::NestingList)}});
  const Block block({}, {{"rule", NestedBlock(rule, configs::configschema::NestingList)}});
  const DataType it = inner.ImpliedType();
  const DataValue v = DataValue::Object(
      {{"rule", DataValue::List({
                    DataValue::Object({{"inner", DataValue::Null(DataType::List(it))}}),
                })}});
  const DataValue want =
      DataValue::Object({{"rule", DataValue::List({
                                      DataValue::Object({{"inner", DataValue::EmptyList(it)}}),
                                  })}});
  EXPECT_EQ(NormalizeObjectFromLegacySDK(v, block), want);
}

}  // namespace
}  // namespace shims
