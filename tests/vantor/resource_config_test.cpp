/*
 * Reads configuration through dotted keys, tells computed values from known ones, and builds a
 * configuration from a typed value and its schema. Get, GetRaw, IsComputed and GetWithComputed
 * walk nested maps and lists held in Config and Raw. Config marks unknown values, while Raw may
 * hold the expression text behind them, so the two must describe the same structure.
 */
#include "vantor/resource_config.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "shims/schema_fixtures.h"
#include "vantor/flatmap.h"

namespace vantor {
namespace {

using configs::configschema::Block;
using configs::configschema::NestedBlock;
using ::testing_vn::OptionalAttribute;
using values::DataType;
using values::DataValue;

// Unknown values are ordinary strings with a reserved text, so any walk that meets this string has
// to treat it as computed.
const Value kUnknown = Value::String(std::string(UnknownVariableValue));

ResourceConfig configOf(Value::Map map) {
  ResourceConfig c;
  c.Config = std::move(map);
  // Copied after the move into Config, so both maps start equal; a test that needs them to differ
  // changes Raw afterwards.
  c.Raw = c.Config;
  return c;
}

TEST(ResourceConfig, WalksDottedKeys) {
  const Value deep = Value::FromMap({{"x", Value::FromMap({{"y", Value::FromList({kUnknown})}})}});
  const ResourceConfig c = configOf({
      {"name", Value::String("www")},
      {"list", Value::FromList({Value::String("a"), Value::String("b")})},
      {"partial", Value::FromList({Value::String("a"), kUnknown})},
      {"rule", Value::FromList({Value::FromMap({{"port", Value::Int(80)}})})},
      {"m", Value::FromMap({{"a.b", Value::String("x")}, {"c", Value::String("y")}})},
      {"deep", deep},
      {"nothing", Value()},
  });
  const struct {
    const char* key;
    // Two kinds of nothing are kept apart: nullopt means the key leads nowhere, while Value()
    // means that it exists and holds null.
    std::optional<Value> want;
  } kCases[] = {
      {"name", Value::String("www")},
      {"missing", std::nullopt},
      {"list.#", Value::Int(2)},
      {"list.1", Value::String("b")},
      {"list.0x1", Value::String("b")},
      {"list.01", Value::String("b")},
      {"list.2", std::nullopt},
      {"list.-1", std::nullopt},
      {"list.x", std::nullopt},
      {"partial.#", kUnknown},
      {"rule.0.port", Value::Int(80)},
      {"rule.0.proto", std::nullopt},
      {"m.a.b", Value::String("x")},
      {"m.c", Value::String("y")},
      {"m.a.z", std::nullopt},
      {"m.c.d", std::nullopt},
      {"nothing", Value()},
      {"nothing.x", std::nullopt},
  };
  for (const auto& c2 : kCases) {
    SCOPED_TRACE(c2.key);
    // List indexes accept a hex or zero-led form, so 0x1 and 01 both reach "b"; an index that is
    // negative, too large or not a number finds nothing. A single unknown element makes the count
    // unknown too. Map keys may contain dots: m.a.b finds the key "a.b" inside m. Going below a
    // string or null gives nullopt instead of an exception.
    EXPECT_EQ(c.Get(c2.key), c2.want);
  }
  // The empty key stands for the whole configuration.
  EXPECT_EQ(c.Get(""), Value::FromMap(c.Config));
}

TEST(ResourceConfig, DescendingIntoAPrimitiveIsAProgrammingError) {
  const ResourceConfig c = configOf({{"n", Value::Int(1)}, {"l", Value::FromList({})}});
  try {
    (void)c.Get("n.x");
    FAIL() << "no exception";
  } catch (const base::ProgrammingError& e) {
    EXPECT_STREQ(e.what(), "Unknown kind: int");
  }
  // The count of a list is an int, so going below it fails just as n.x does.
  EXPECT_THROW((void)c.Get("l.#.x"), base::ProgrammingError);
}

TEST(ResourceConfig, ComputedValuesComeFromRaw) {
  ResourceConfig c = configOf({
      {"deep", Value::FromMap({{"x", Value::FromMap({{"y", Value::FromList({kUnknown})}})}})},
      {"known", Value::FromMap({{"x", Value::String("1")}})},
      {"u", kUnknown},
  });
  // Raw now holds the expression while Config still holds the unknown marker.
  c.Raw.insert_or_assign("u", Value::String("${var.u}"));
  // An unknown at any depth makes its containers computed: deep counts because of the list element
  // at deep.x.y.0.
  EXPECT_TRUE(c.IsComputed("deep"));
  EXPECT_TRUE(c.IsComputed("deep.x.y.0"));
  EXPECT_FALSE(c.IsComputed("known"));
  EXPECT_FALSE(c.IsComputed("absent"));
  // Where Config is unknown, Get returns the raw expression text instead of the marker.
  EXPECT_EQ(c.Get("u"), Value::String("${var.u}"));
  EXPECT_EQ(c.Get("known.x"), Value::String("1"));
  EXPECT_EQ(c.GetRaw("u"), Value::String("${var.u}"));

  // The one-walk read agrees with Get and IsComputed.
  for (const char* key : {"u", "deep", "deep.x.y.0", "known", "known.x", "absent", ""}) {
    SCOPED_TRACE(key);
    // Keys of both kinds, an absent one and the empty key are compared, so the combined read
    // cannot drift from the two separate calls.
    const ResourceConfig::Read read = c.GetWithComputed(key);
    EXPECT_EQ(read.Value, c.Get(key));
    EXPECT_EQ(read.Computed, c.IsComputed(key));
  }
  EXPECT_TRUE(c.GetWithComputed("u").Computed);
  EXPECT_EQ(c.GetWithComputed("u").Value, Value::String("${var.u}"));
}

TEST(ResourceConfig, ShimsAValueWithItsComputedKeys) {
  const Block rule({{"port", OptionalAttribute(DataType::Number())}}, {});
  const Block block({{"name", OptionalAttribute(DataType::String())},
                     {"tags", OptionalAttribute(DataType::Map(DataType::String()))},
                     {"ttl", OptionalAttribute(DataType::Number())}},
                    {{"rule", NestedBlock(rule, configs::configschema::NestingList)}});
  const DataValue v = DataValue::Object({
      {"name", DataValue::Unknown(DataType::String())},
      {"tags", DataValue::Map(
                   {{"a", DataValue::String("x")}, {"b", DataValue::Unknown(DataType::String())}})},
      {"ttl", DataValue::Null(DataType::Number())},
      {"rule",
       DataValue::List({DataValue::Object({{"port", DataValue::Int(1)}}),
                        DataValue::Object({{"port", DataValue::Unknown(DataType::Number())}})})},
  });
  const ResourceConfig c = NewResourceConfigShimmed(v, block);
  // Unknowns are listed by full path in alphabetical order. The first rule has a known port, so
  // only index 1 appears, and for tags the key b is named, not the whole map.
  EXPECT_EQ(c.ComputedKeys, (std::vector<std::string>{"name", "rule.1.port", "tags.b"}));
  EXPECT_EQ(c.Get("rule.0.port"), Value::Int(1));
  // A null attribute is left out of the configuration, so it reads as missing and not as a null
  // value.
  EXPECT_EQ(c.Get("ttl"), std::nullopt);
  EXPECT_EQ(Value::FromMap(c.Raw), Value::FromMap(c.Config));

  // A null object is accepted and gives an empty configuration, whereas a value that is not an
  // object throws.
  const ResourceConfig empty =
      NewResourceConfigShimmed(DataValue::Null(block.ImpliedType()), block);
  EXPECT_TRUE(empty.Config.empty());
  EXPECT_TRUE(empty.ComputedKeys.empty());

  try {
    (void)NewResourceConfigShimmed(DataValue::String("x"), block);
    FAIL() << "no exception";
  } catch (const base::ProgrammingError& e) {
    EXPECT_EQ(std::string(e.what()),
              base::Sprintf("NewResourceConfigShimmed given %#v; an object type is required",
                            DataValue::String("x")));
  }
}

}  // namespace
}  // namespace vantor
