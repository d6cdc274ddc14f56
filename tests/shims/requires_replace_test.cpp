/*
 * Checks that RequiresReplace turns flat map keys into attribute paths by walking each key through
 * an object type. The tables cover where a path stops for each kind of type, how repeated paths
 * are removed, and the error for a key that does not fit the type.
 */
#include "shims/requires_replace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "testing/matchers.h"

namespace shims {
namespace {

using ::testing_vn::ErrorIs;
using ::testing_vn::IsOkAndHolds;
using values::DataType;
using values::ValuePath;

DataType recordType() {
  const DataType rule = DataType::Object({{"port", DataType::Number()}});
  return DataType::Object({
      {"id", DataType::String()},
      {"zone", DataType::String()},
      {"tags", DataType::Map(DataType::String())},
      {"nested", DataType::Map(DataType::List(DataType::String()))},
      {"rule", DataType::List(rule)},
      {"names", DataType::List(DataType::String())},
      {"set", DataType::Set(rule)},
      {"pair", DataType::Tuple({DataType::String(), rule})},
      {"any", DataType::Dynamic()},
  });
}

TEST(RequiresReplace, ResolvesFlatKeysToAttributePaths) {
  // A path ends at a map, a set or a list of primitives, and count keys end at their collection.
  // The last case depends on the removal order: in zone, tags, id, tags, zone, names the second
  // tags is overwritten by names, then the second zone is dropped at the end, leaving zone, tags,
  // id, names.
  const struct {
    const char* name;
    std::vector<std::string> keys;
    std::vector<ValuePath> want;
  } kCases[] = {
      {"no keys", {}, {}},
      {"id", {"id"}, {ValuePath().Attribute("id")}},
      {"empty key", {""}, {}},
      {"map elements collapse to the map",
       {"tags.a.b", "tags.c", "tags.%"},
       {ValuePath().Attribute("tags")}},
      {"map of lists", {"nested.k.0"}, {ValuePath().Attribute("nested")}},
      {"list block attribute",
       {"rule.0.port"},
       {ValuePath().Attribute("rule").Index(0).Attribute("port")}},
      {"list count", {"names.#"}, {ValuePath().Attribute("names")}},
      {"list element", {"names.3"}, {ValuePath().Attribute("names")}},
      {"inside a set", {"set.1234.port"}, {ValuePath().Attribute("set")}},
      {"tuple element attribute",
       {"pair.1.port"},
       {ValuePath().Attribute("pair").Index(1).Attribute("port")}},
      {"tuple count", {"pair.#"}, {ValuePath().Attribute("pair")}},
      {"duplicates swap with the last",
       {"zone", "tags.a", "id", "tags.b", "zone", "names.0"},
       {ValuePath().Attribute("zone"), ValuePath().Attribute("tags"), ValuePath().Attribute("id"),
        ValuePath().Attribute("names")}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(RequiresReplace(c.keys, recordType()), IsOkAndHolds(c.want));
  }
}

TEST(RequiresReplace, DeduplicationMovesTheLastPathIntoTheGap) {
  // a a b c: the second a is replaced by c, so the order becomes a c b.
  EXPECT_THAT(RequiresReplace({"id", "id", "zone", "names.#"}, recordType()),
              IsOkAndHolds(std::vector<ValuePath>{ValuePath().Attribute("id"),
                                                  ValuePath().Attribute("names"),
                                                  ValuePath().Attribute("zone")}));
}

TEST(RequiresReplace, ReportsKeysThatDoNotResolve) {
  // The error starts with the whole key in brackets, even if a later step fails. The tuple pair
  // has two elements, so index 2 is the first one out of range.
  const struct {
    const char* key;
    std::string error;
  } kCases[] = {
      {"ttl", "[ttl] attribute \"ttl\" not found"},
      {"rule.0.proto", "[rule.0.proto] attribute \"proto\" not found"},
      {"zone.x", "[zone.x] invalid step \"x\" with type values.String"},
      {"rule.x.port", "[rule.x.port] strconv.ParseInt: parsing \"x\": invalid syntax"},
      {"pair.2", base::Sprintf("[pair.2] index 2 out of range in %#v",
                               recordType().AttributeType("pair").TupleElementTypes())},
      {"any.x", "[any.x] unrecognized type: dynamic"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    // The valid id before the bad key shows that one unresolved key fails the whole call.
    EXPECT_THAT(RequiresReplace({"id", c.key}, recordType()), ErrorIs(c.error));
  }
}

}  // namespace
}  // namespace shims
