/*
 * Coerces values to the shape of a schema block and compares the result, or the error's message
 * and path, exactly. Small helpers build inputs and schemas: `recordBlock` has only attributes,
 * while `withBlock` wraps `item` as block type "b" with a chosen nesting and limits. Inputs may
 * omit attributes, use convertible types or be null or unknown; wanted values spell out the
 * complete coerced form. The later tests cover paths through several levels, dynamic attributes
 * and concurrent use of one schema.
 */
#include "configs/configschema/coerce_value.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "configs/configschema/schema_test_util.h"
#include "values/value_path.h"

namespace configs::configschema {
namespace {

using configschema_test::Computed;
using configschema_test::Optional;
using configschema_test::PathErrorIs;
using configschema_test::RawEquals;
using configschema_test::Required;
using values::DataType;
using values::DataValue;
using values::ValuePath;

DataValue Str(std::string_view s) { return DataValue::String(s); }
// The null carries the string type, which is what an omitted string attribute turns into after
// coercion.
DataValue NullStr() { return DataValue::Null(DataType::String()); }
DataValue Obj(const values::ValueMap& attributes) { return DataValue::Object(attributes); }

// The shape of a DNS record: required, optional and computed attributes of two types.
Block recordBlock() {
  return Block({{"zone", Required(DataType::String())},
                {"name", Optional(DataType::String())},
                {"ttl", Optional(DataType::Number())},
                {"id", Computed(DataType::String())}},
               {});
}

// The nested block of every block type below: a required string "x" and an optional number "n".
Block item() {
  return Block({{"x", Required(DataType::String())}, {"n", Optional(DataType::Number())}}, {});
}
DataValue Item(std::string_view x) {
  // This is the coerced form of a block that sets only "x": the optional "n" is present as a typed
  // null. Inputs that leave "n" out must come back equal to this.
  return Obj({{"x", Str(x)}, {"n", DataValue::Null(DataType::Number())}});
}

// A block whose only block type "b" has the given nesting and limits.
Block withBlock(NestingMode mode, int64_t min_items = 0, int64_t max_items = 0) {
  // A limit of 0 means no limit: three blocks pass with the default maximum, while a maximum of 2
  // refuses them.
  return Block({}, {{"b", NestedBlock(item(), mode, min_items, max_items)}});
}

TEST(CoerceValueTest, FillsInAndConvertsAttributes) {
  // The result has all four attributes whatever the input leaves out. Missing ones become nulls of
  // their declared type, "300" becomes the number 300, and 7 becomes the string "7". An unknown of
  // dynamic type stays unknown but takes the declared string type. A null or unknown in place of
  // the whole object keeps that state and takes the block's implied type.
  const struct {
    const char* name;
    DataValue input;
    DataValue want;
  } kCases[] = {
      {"optional and computed attributes missing", Obj({{"zone", Str("example.com")}}),
       Obj({{"zone", Str("example.com")},
            {"name", NullStr()},
            {"ttl", DataValue::Null(DataType::Number())},
            {"id", NullStr()}})},
      {"string to number", Obj({{"zone", Str("z")}, {"ttl", Str("300")}}),
       Obj({{"zone", Str("z")},
            {"name", NullStr()},
            {"ttl", DataValue::Int(300)},
            {"id", NullStr()}})},
      {"number to string", Obj({{"zone", DataValue::Int(7)}, {"id", Str("1")}}),
       Obj({{"zone", Str("7")},
            {"name", NullStr()},
            {"ttl", DataValue::Null(DataType::Number())},
            {"id", Str("1")}})},
      {"unknown attribute keeps its place",
       Obj({{"zone", DataValue::Unknown(DataType::Dynamic())}}),
       Obj({{"zone", DataValue::Unknown(DataType::String())},
            {"name", NullStr()},
            {"ttl", DataValue::Null(DataType::Number())},
            {"id", NullStr()}})},
      {"null value", DataValue::Null(DataType::Dynamic()),
       DataValue::Null(recordBlock().ImpliedType())},
      {"unknown value", DataValue::Unknown(DataType::Dynamic()),
       DataValue::Unknown(recordBlock().ImpliedType())},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::Result<DataValue> got = CoerceValue(recordBlock(), c.input);
    // Stops the test before the result is dereferenced, and shows the error text for the failing
    // row.
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_THAT(*got, RawEquals(c.want));
    // Checks the type apart from the value, so that a null or unknown that entered with a dynamic
    // type has to leave with the full object type.
    EXPECT_EQ(got->type(), recordBlock().ImpliedType());
  }
}

TEST(CoerceValueTest, AttributeErrors) {
  // A fault of the object as a whole, such as a missing or unexpected attribute, is reported at
  // the empty path; a value that does not convert is reported at its attribute. The two number
  // messages differ in cause: "abc" is a string, which could have held a number, while a bool has
  // no conversion to number at all.
  const struct {
    const char* name;
    DataValue input;
    std::string message;
    ValuePath path;
  } kCases[] = {
      {"not an object", Str("zone"), "an object is required", ValuePath()},
      {"a list is no object", DataValue::List({Str("a")}), "an object is required", ValuePath()},
      {"extraneous attribute", Obj({{"zone", Str("z")}, {"extra", Str("e")}}),
       "unexpected attribute \"extra\"", ValuePath()},
      {"required attribute missing", Obj({{"name", Str("www")}}), "attribute \"zone\" is required",
       ValuePath()},
      {"no number", Obj({{"zone", Str("z")}, {"ttl", Str("abc")}}), "a number is required",
       ValuePath().Attribute("ttl")},
      {"no conversion", Obj({{"zone", Str("z")}, {"ttl", DataValue::True()}}), "number required",
       ValuePath().Attribute("ttl")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(CoerceValue(recordBlock(), c.input), PathErrorIs(c.message, c.path));
  }
}

TEST(CoerceValueTest, NestedBlocks) {
  // The element type that empty, null and unknown collections of "b" must carry, since they hold
  // no element to take it from.
  const DataType t = item().ImpliedType();
  // An absent block depends on its mode: single gives null, group an object of nulls even though
  // "x" is required, and list, set and map an empty collection. Null stays null despite a minimum
  // of 1, and unknown stays unknown without being counted. Set elements merge after coercion, so
  // {x: "a"} and the same block with a null "n" become one. The minimum of a map is not enforced
  // when it is absent.
  const struct {
    const char* name;
    Block block;
    DataValue input;
    // For maps the outcome depends on element types. A map whose blocks are already complete stays
    // a map, but when coercion adds "n" the element type changes and the result is an object with
    // the same keys. Input given as an object stays an object as well.
    DataValue want;
  } kCases[] = {
      {"single absent", withBlock(NestingSingle), DataValue::EmptyObject(),
       Obj({{"b", DataValue::Null(t)}})},
      {"single present", withBlock(NestingSingle), Obj({{"b", Obj({{"x", Str("a")}})}}),
       Obj({{"b", Item("a")}})},
      {"single null", withBlock(NestingSingle, 0, 1), Obj({{"b", DataValue::Null(t)}}),
       Obj({{"b", DataValue::Null(t)}})},
      {"group absent", withBlock(NestingGroup), DataValue::EmptyObject(),
       Obj({{"b", Obj({{"x", NullStr()}, {"n", DataValue::Null(DataType::Number())}})}})},
      {"list absent", withBlock(NestingList), DataValue::EmptyObject(),
       Obj({{"b", DataValue::EmptyList(t)}})},
      {"list of two", withBlock(NestingList, 1, 2),
       Obj({{"b", DataValue::List({Obj({{"x", Str("a")}}), Obj({{"x", Str("b")}})})}}),
       Obj({{"b", DataValue::List({Item("a"), Item("b")})}})},
      {"list from a tuple, no limit", withBlock(NestingList),
       Obj({{"b", DataValue::Tuple({Obj({{"x", Str("a")}}),
                                    Obj({{"x", DataValue::Int(1)}, {"n", Str("2")}}),
                                    Obj({{"x", Str("c")}})})}}),
       Obj({{"b", DataValue::List(
                      {Item("a"), Obj({{"x", Str("1")}, {"n", DataValue::Int(2)}}), Item("c")})}})},
      {"list empty", withBlock(NestingList), Obj({{"b", DataValue::EmptyTuple()}}),
       Obj({{"b", DataValue::EmptyList(t)}})},
      {"list null", withBlock(NestingList, 1), Obj({{"b", DataValue::Null(DataType::Dynamic())}}),
       Obj({{"b", DataValue::Null(DataType::List(t))}})},
      {"list unknown skips the counts", withBlock(NestingList, 2, 3),
       Obj({{"b", DataValue::Unknown(DataType::Dynamic())}}),
       Obj({{"b", DataValue::Unknown(DataType::List(t))}})},
      {"set merges equal blocks", withBlock(NestingSet),
       Obj({{"b", DataValue::Tuple({Obj({{"x", Str("a")}}), Item("a"), Obj({{"x", Str("b")}})})}}),
       Obj({{"b", DataValue::Set({Item("a"), Item("b")})}})},
      {"set absent", withBlock(NestingSet), DataValue::EmptyObject(),
       Obj({{"b", DataValue::EmptySet(t)}})},
      {"set unknown", withBlock(NestingSet, 1),
       Obj({{"b", DataValue::Unknown(DataType::Dynamic())}}),
       Obj({{"b", DataValue::Unknown(DataType::Set(t))}})},
      {"map absent needs no count", withBlock(NestingMap, 1), DataValue::EmptyObject(),
       Obj({{"b", DataValue::EmptyMap(t)}})},
      {"map of coerced blocks", withBlock(NestingMap),
       Obj({{"b", DataValue::Map({{"k1", Item("a")}, {"k2", Item("b")}})}}),
       Obj({{"b", DataValue::Map({{"k1", Item("a")}, {"k2", Item("b")}})}})},
      {"map from an object gives an object", withBlock(NestingMap),
       Obj({{"b", Obj({{"k1", Item("a")}, {"k2", Obj({{"x", Str("b")}})}})}}),
       Obj({{"b", Obj({{"k1", Item("a")}, {"k2", Item("b")}})}})},
      {"map whose blocks change type gives an object", withBlock(NestingMap),
       Obj({{"b", DataValue::Map({{"k", Obj({{"x", Str("a")}})}})}}),
       Obj({{"b", Obj({{"k", Item("a")}})}})},
      {"map empty", withBlock(NestingMap), Obj({{"b", DataValue::EmptyMap(DataType::String())}}),
       Obj({{"b", DataValue::EmptyMap(t)}})},
      {"map null", withBlock(NestingMap), Obj({{"b", DataValue::Null(DataType::Dynamic())}}),
       Obj({{"b", DataValue::Null(DataType::Map(t))}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::Result<DataValue> got = CoerceValue(c.block, c.input);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_THAT(*got, RawEquals(c.want));
  }
}

TEST(CoerceValueTest, NestedBlockErrors) {
  // Sets only the required attribute, which makes it valid alone; any failure in a row comes from
  // what surrounds it.
  const DataValue one = Obj({{"x", Str("a")}});
  const ValuePath b = ValuePath().Attribute("b");
  // Missing blocks and wrong item counts are reported at the enclosing object, so their path is
  // empty, while faults inside a block carry "b" and the step to the element. An absent group with
  // limits 0 and 1 is refused as required, although without limits it would be filled with nulls.
  // A string in place of a map is reported at the enclosing object, but a list in its place at
  // "b".
  const struct {
    const char* name;
    Block block;
    DataValue input;
    std::string message;
    // The step after "b" follows the collection: an index for a list, a key for a map and, for a
    // set, the element itself in the form it had in the input.
    ValuePath path;
  } kCases[] = {
      {"single with min 1 absent", withBlock(NestingSingle, 1), DataValue::EmptyObject(),
       "attribute \"b\" is required", ValuePath()},
      {"group with max 1 absent", withBlock(NestingGroup, 0, 1), DataValue::EmptyObject(),
       "attribute \"b\" is required", ValuePath()},
      {"single not an object", withBlock(NestingSingle), Obj({{"b", Str("s")}}),
       "an object is required", b},
      {"single with extraneous attribute", withBlock(NestingSingle),
       Obj({{"b", Obj({{"x", Str("a")}, {"y", Str("c")}})}}), "unexpected attribute \"y\"", b},
      {"list with min 1 absent", withBlock(NestingList, 1), DataValue::EmptyObject(),
       "attribute \"b\" is required", ValuePath()},
      {"list with min 1 empty", withBlock(NestingList, 1), Obj({{"b", DataValue::EmptyTuple()}}),
       "insufficient items for attribute \"b\"; must have at least 1", ValuePath()},
      {"list over its max", withBlock(NestingList, 0, 2),
       Obj({{"b", DataValue::List({one, one, one})}}),
       "too many items for attribute \"b\"; cannot have more than 2", ValuePath()},
      {"list of a string", withBlock(NestingList), Obj({{"b", Str("s")}}), "must be a list",
       ValuePath()},
      {"list element lacks a required attribute", withBlock(NestingList),
       Obj({{"b", DataValue::Tuple({one, DataValue::EmptyObject()})}}),
       "attribute \"x\" is required", b.Index(1)},
      {"list element attribute does not convert", withBlock(NestingList),
       Obj({{"b", DataValue::Tuple({one, Obj({{"x", Str("a")}, {"n", Str("many")}})})}}),
       "a number is required", b.Index(1).Attribute("n")},
      {"set of a string", withBlock(NestingSet), Obj({{"b", Str("s")}}), "must be a set",
       ValuePath()},
      {"set with min 2 holding one", withBlock(NestingSet, 2), Obj({{"b", DataValue::Set({one})}}),
       "insufficient items for attribute \"b\"; must have at least 2", ValuePath()},
      {"set element error names the element", withBlock(NestingSet),
       Obj({{"b", DataValue::Set({DataValue::EmptyObject()})}}), "attribute \"x\" is required",
       b.Element(DataValue::EmptyObject())},
      {"map of a string", withBlock(NestingMap), Obj({{"b", Str("s")}}), "must be a map",
       ValuePath()},
      {"map from a list", withBlock(NestingMap), Obj({{"b", DataValue::List({one})}}),
       "must be a map", b},
      {"map element error names the key", withBlock(NestingMap),
       Obj({{"b", Obj({{"k1", one}, {"k2", Obj({{"x", DataValue::EmptyTuple()}})}})}}),
       "string required", b.Key("k2").Attribute("x")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Message and path are checked together, because the same message can arise at several depths.
    EXPECT_THAT(CoerceValue(c.block, c.input), PathErrorIs(c.message, c.path));
  }
}

TEST(CoerceValueTest, EachBlockTypeStartsFromTheBlockPath) {
  // The second block type's error must not carry the steps of the first.
  const Block block(
      {}, {{"a", NestedBlock(item(), NestingList)}, {"c", NestedBlock(item(), NestingSingle)}});
  // Block "a" is valid and has a list element, so steps left over from walking it would appear in
  // front of "c" in the error path.
  const DataValue input = Obj({{"a", DataValue::List({Obj({{"x", Str("a")}})})},
                               {"c", Obj({{"x", Str("1")}, {"n", Str("x")}})}});
  EXPECT_THAT(CoerceValue(block, input),
              PathErrorIs("a number is required", ValuePath().Attribute("c").Attribute("n")));
}

TEST(CoerceValueTest, DeepPathsThroughNestedBlocks) {
  const Block inner({{"port", Required(DataType::Number())}}, {});
  const Block middle({}, {{"rule", NestedBlock(inner, NestingMap)}});
  const Block block({}, {{"group", NestedBlock(middle, NestingList)}});
  // Only the port under "db" is wrong. The one under "web" is the string "80" and converts, so the
  // error has to name the right key and not just the right level.
  const DataValue input = Obj(
      {{"group", DataValue::List({Obj({{"rule", Obj({{"web", Obj({{"port", Str("80")}})},
                                                     {"db", Obj({{"port", Str("x")}})}})}})})}});
  // The five steps follow the nesting: "group" is a list, hence index 0; "rule" is a map, hence
  // key "db"; the last step is the attribute that failed. The inner map was given as an object,
  // yet its member is still named by a key step.
  EXPECT_THAT(
      CoerceValue(block, input),
      PathErrorIs(
          "a number is required",
          ValuePath().Attribute("group").Index(0).Attribute("rule").Key("db").Attribute("port")));
}

TEST(CoerceValueTest, BlocksWithDynamicPartsOfDifferentTypes) {
  // With a dynamic attribute each block keeps the type of its own "v", so two blocks of the same
  // schema can end up with different object types.
  const Block inner({{"v", Optional(DataType::Dynamic())}}, {});
  const auto withV = [](DataValue v) { return Obj({{"v", std::move(v)}}); };
  // One "v" is a string and the other a number, which is what separates the list and set rows
  // below.
  const DataValue mixed = DataValue::Tuple({withV(Str("a")), withV(DataValue::Int(1))});
  const DataValue same = DataValue::Tuple({withV(Str("a")), withV(Str("b"))});
  // The list row with mixed blocks returns the tuple unchanged, while alike blocks do become a
  // list. In the set row the number 1 is converted to "1", because string is the type both values
  // can take.
  const struct {
    const char* name;
    NestingMode mode;
    DataValue input;
    DataValue want;
  } kCases[] = {
      // No list holds elements of different types; the implied type is dynamic, so a tuple does.
      {"list of mixed blocks", NestingList, mixed, mixed},
      {"list of alike blocks", NestingList, same,
       DataValue::List({withV(Str("a")), withV(Str("b"))})},
      // A set takes the blocks' common type.
      {"set of mixed blocks", NestingSet, mixed,
       DataValue::Set({withV(Str("a")), withV(Str("1"))})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Block block({}, {{"b", NestedBlock(inner, c.mode)}});
    base::Result<DataValue> got = CoerceValue(block, Obj({{"b", c.input}}));
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_THAT(*got, RawEquals(Obj({{"b", c.want}})));
  }

  const Block set_block({}, {{"b", NestedBlock(inner, NestingSet)}});
  // A tuple and a string share no type to convert to, so no set can hold both blocks. The error
  // points at the set and not at an element, since neither block is wrong by itself.
  const DataValue no_common_type =
      DataValue::Tuple({withV(DataValue::Tuple({Str("x")})), withV(Str("a"))});
  EXPECT_THAT(CoerceValue(set_block, Obj({{"b", no_common_type}})),
              PathErrorIs("all set elements must have the same type", ValuePath().Attribute("b")));
}

TEST(CoerceValueTest, SharedBlockServesConcurrentCalls) {
  // The framework builds its schemas once and every protocol call reads them.
  const Block block(
      {{"id", Optional(DataType::String())}},
      {{"b", NestedBlock(item(), NestingList)}, {"m", NestedBlock(item(), NestingMap)}});
  // "b" exercises the list path and "m" the map path, both with "n" left out so that each call has
  // to build new values.
  const DataValue input = Obj({{"b", DataValue::Tuple({Obj({{"x", Str("a")}})})},
                               {"m", Obj({{"k", Obj({{"x", Str("b")}})}})}});
  // "id" is filled in as a null, the tuple becomes a list, and "m" stays an object.
  const DataValue want =
      Obj({{"id", NullStr()}, {"b", DataValue::List({Item("a")})}, {"m", Obj({{"k", Item("b")}})}});
  std::vector<std::thread> threads;
  // The threads only count failures; the single check comes after they have finished.
  std::atomic<int> mismatches{0};
  // Four threads with 200 calls each give 800 coercions that share one block and one input.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        base::Result<DataValue> got = CoerceValue(block, input);
        // The result is tested first, so an error counts as a mismatch and is never dereferenced.
        if (!got || !got->RawEquals(want)) {
          ++mismatches;
        }
      }
    });
  }
  // Joining comes before the count is read, and before the block, input and wanted value, which
  // the threads hold by reference, go out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace configs::configschema
