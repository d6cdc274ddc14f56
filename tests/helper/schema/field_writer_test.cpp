/*
 * Flattens typed values into a map of dotted string keys with MapFieldWriter and compares the
 * result, then reads some of it back with MapFieldReader. Most tests take their fields from
 * writerSchema and write by address into a fresh writer. They tend to compare the whole map, so a
 * stale or extra key fails as surely as a wrong value. Set elements are keyed by hash code, which
 * the tests work out through the schema's own hash function or fix by choosing the hash. The last
 * test turns to newValueWriter, which also records computed keys, and to the reader that consults
 * them.
 */
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper/schema/internal/field_reader_map.h"
#include "helper/schema/internal/field_writer_map.h"
#include "helper/schema/internal/new_value.h"
#include "helper/schema/set.h"
#include "test_values.h"
#include "testing/matchers.h"

using helper::schema::internal::Address;
using helper::schema::internal::BasicMapReader;
using helper::schema::internal::childAddrOf;
using helper::schema::internal::MapFieldReader;
using helper::schema::internal::MapFieldWriter;
using helper::schema::internal::newValueReader;
using helper::schema::internal::newValueWriter;
using helper::schema::internal::splitAddress;

namespace helper::schema {
namespace {

using namespace testvals;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

// Covers the primitive kinds, lists, maps, and sets of integers and of objects. The set inside
// "hops" has the same element schema as "ports", so a code worked out from "ports" also fits a key
// such as hops.0.via.<code>.
SchemaMap writerSchema() {
  Schema nestedSet = CollectionOf(TypeSet, ElemOf(TypeInt));
  return {
      {"zone", Of(TypeString)},
      {"ttl", Of(TypeInt)},
      {"weight", Of(TypeFloat)},
      {"on", Of(TypeBool)},
      {"names", CollectionOf(TypeList, ElemOf(TypeString))},
      {"tags", CollectionOf(TypeMap, TypeString)},
      {"ports", CollectionOf(TypeSet, ElemOf(TypeInt))},
      {"rules", CollectionOf(TypeSet, RuleResource())},
      {"hops", CollectionOf(TypeList, ResourceOf({{"via", nestedSet}}))},
  };
}

// Gives the key part under which a set of this schema files the element. The schema's zero value
// is an empty set that already carries the right hash function F; a one-element set built with
// that F then has a single code. The schema must be a set, because the result of Set::From is
// dereferenced without a check.
std::string code(const Schema& setSchema, const Value& element) {
  const Value zero = setSchema.ZeroValue();
  return Set(Set::From(zero)->F, {element}).listCode().front();
}

// Lists and sets store their size under "#", maps under "%". Null has a form for each kind: a
// primitive becomes "", a list or set becomes a count of "0", and a map becomes its bare key with
// "" and no "%". An integer field truncates a float, so 30.9 is stored as "30". A dot in a map key
// is not escaped, so key "a.b" ends up at tags.a.b.
TEST(MapFieldWriter, WritesEveryKind) {
  const SchemaMap m = writerSchema();
  const struct {
    std::string_view name;
    std::string_view key;
    Value value;
    vantor::Flatmap want;
  } kCases[] = {
      {"string", "zone", S("a.com"), {{"zone", "a.com"}}},
      {"int from a float", "ttl", F(30.9), {{"ttl", "30"}}},
      {"float", "weight", F(1e6), {{"weight", "1E+06"}}},
      {"bool", "on", B(true), {{"on", "true"}}},
      {"null primitive", "zone", Value(), {{"zone", ""}}},
      {"list",
       "names",
       L({S("a"), S("b")}),
       {{"names.#", "2"}, {"names.0", "a"}, {"names.1", "b"}}},
      {"null list", "names", Value(), {{"names.#", "0"}}},
      {"map", "tags", M({{"a.b", S("1")}}), {{"tags.%", "1"}, {"tags.a.b", "1"}}},
      {"null map", "tags", Value(), {{"tags", ""}}},
      {"null set", "ports", Value(), {{"ports.#", "0"}}},
      {"list to a set",
       "ports",
       L({I(1), I(2)}),
       {{"ports.#", "2"},
        {"ports." + code(m.at("ports"), I(1)), "1"},
        {"ports." + code(m.at("ports"), I(2)), "2"}}},
      {"list of objects to a set, computed fields left out of the code",
       "rules",
       L({M({{"port", I(80)}, {"protocol", S("tcp")}, {"id", S("x")}})}),
       {{"rules.#", "1"},
        {"rules.526444469.id", "x"},
        {"rules.526444469.port", "80"},
        {"rules.526444469.protocol", "tcp"}}},
      {"set nested in list elements",
       "hops",
       L({M({{"via", L({I(7)})}})}),
       {{"hops.#", "1"}, {"hops.0.via.#", "1"}, {"hops.0.via." + code(m.at("ports"), I(7)), "7"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    // A new writer for each case keeps earlier keys out of the whole-map comparison.
    MapFieldWriter w(m);
    ASSERT_THAT(w.WriteField(splitAddress(c.key), c.value), IsOk());
    EXPECT_EQ(w.Map(), c.want);
  }
}

// The second write to each field is smaller or different, so anything left from the first would
// show: tags.b, names.1 and the code of port 1 must all be gone.
TEST(MapFieldWriter, WritingACollectionReplacesIt) {
  const SchemaMap m = writerSchema();
  MapFieldWriter w(m);
  ASSERT_THAT(w.WriteField({"tags"}, M({{"a", S("1")}, {"b", S("2")}})), IsOk());
  ASSERT_THAT(w.WriteField({"tags"}, M({{"a", S("3")}})), IsOk());
  ASSERT_THAT(w.WriteField({"names"}, L({S("x"), S("y")})), IsOk());
  ASSERT_THAT(w.WriteField({"names"}, L({S("z")})), IsOk());
  ASSERT_THAT(w.WriteField({"ports"}, L({I(1)})), IsOk());
  // The hash function has to be in place before Add, which needs it to file the element. Hashing
  // an integer to itself makes the code of 2 predictable, hence the literal key ports.2 below.
  Set two(nullptr);
  two.F = [](const Value& v) { return v.int_value(); };
  two.Add(I(2));
  ASSERT_THAT(w.WriteField({"ports"}, two.ToValue()), IsOk());
  EXPECT_EQ(w.Map(), (vantor::Flatmap{{"names.#", "1"},
                                      {"names.0", "z"},
                                      {"ports.#", "1"},
                                      {"ports.2", "2"},
                                      {"tags.%", "1"},
                                      {"tags.a", "3"}}));
}

// The cases fall into three groups: addresses that point inside a collection, which can only be
// written whole; addresses the schema does not have, including a step below a primitive; and
// values of the wrong type. The string "true" is not converted for a bool field.
TEST(MapFieldWriter, RefusesPartsOfCollectionsAndBadValues) {
  const SchemaMap m = writerSchema();
  const struct {
    std::string_view key;
    Value value;
    std::string error;
  } kCases[] = {
      {"names.0", S("a"), "names.0: can only set full list"},
      {"tags.a", S("a"), "tags.a: can only set full map"},
      {"ports.1", I(1), "ports.1: can only set full set"},
      {"nope", S("a"), "Invalid address to set: []string{\"nope\"}"},
      {"zone.x", S("a"), "Invalid address to set: []string{\"zone\", \"x\"}"},
      {"on", S("true"), "on: expected type 'bool', got unconvertible type 'string'"},
      {"zone", I(1), "zone: expected type 'string', got unconvertible type 'int'"},
      {"tags", S("x"), "tags: must be a map"},
      {"names", S("x"), "names: expected type '[]interface {}', got unconvertible type 'string'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.key));
    MapFieldWriter w(m);
    EXPECT_THAT(w.WriteField(splitAddress(c.key), c.value), ErrorIs(c.error));
  }
}

// Element 0 is valid and element 1 is not. Afterwards both keys hold "", the form of a null
// primitive, so the "a" does not survive, and names.# is absent because no count was recorded.
TEST(MapFieldWriter, AFailedListElementLeavesNoHalfList) {
  const SchemaMap m = writerSchema();
  MapFieldWriter w(m);
  EXPECT_THAT(w.WriteField({"names"}, L({S("a"), I(2)})),
              ErrorIs("names.1: expected type 'string', got unconvertible type 'int'"));
  EXPECT_EQ(w.Map(), (vantor::Flatmap{{"names.0", ""}, {"names.1", ""}}));
}

TEST(MapFieldWriter, WhatItWritesReadsBack) {
  const SchemaMap m = writerSchema();
  MapFieldWriter w(m);
  const Value rules = L({M({{"port", I(80)}, {"protocol", S("tcp")}, {"id", S("a")}}),
                         M({{"port", I(53)}, {"protocol", S("udp")}, {"id", S("b")}})});
  ASSERT_THAT(w.WriteField({"rules"}, rules), IsOk());
  ASSERT_THAT(w.WriteField({"weight"}, F(0.1)), IsOk());
  // The reader is given the address of the writer's own map, so w has to stay alive and unchanged
  // while r is in use.
  MapFieldReader r(BasicMapReader::View(&w.Map()), m);
  auto got = r.ReadField(Address{"rules"});
  ASSERT_TRUE(got.has_value());
  const Set* set = Set::From(got->Value);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Len(), 2);
  // The lookup value has no id, yet it matches the stored element with id "b", because computed
  // fields do not enter the hash code.
  EXPECT_TRUE(set->Contains(M({{"port", I(53)}, {"protocol", S("udp")}})));
  auto weight = r.ReadField(Address{"weight"});
  ASSERT_TRUE(weight.has_value());
  // Exact equality shows that the text form of 0.1 parses back to the same number.
  EXPECT_EQ(weight->Value, F(0.1));
}

// With no address parts, the object's members are written as fields one by one. The null map is
// stored as "tags" with "" and reads back as an empty map, not as null.
TEST(MapFieldWriter, TheEmptyAddressIsTheWholeObject) {
  const SchemaMap m = writerSchema();
  MapFieldWriter w(m);
  ASSERT_THAT(
      w.WriteField({}, M({{"zone", S("a.com")}, {"names", L({S("x")})}, {"tags", Value()}})),
      IsOk());
  EXPECT_EQ(w.Map(),
            (vantor::Flatmap{{"names.#", "1"}, {"names.0", "x"}, {"tags", ""}, {"zone", "a.com"}}));
  MapFieldReader r(BasicMapReader::View(&w.Map()), m);
  auto whole = r.ReadField(Address{});
  ASSERT_TRUE(whole.has_value());
  EXPECT_TRUE(whole->Exists);
  EXPECT_EQ(*whole->Value.Find("zone"), S("a.com"));
  EXPECT_EQ(*whole->Value.Find("names"), L({S("x")}));
  EXPECT_EQ(*whole->Value.Find("tags"), M({}));
  EXPECT_EQ(*whole->Value.Find("ttl"), I(0));  // absent fields read as their zero value

  // A member unknown to the schema gives the same error as writing to that address directly.
  EXPECT_THAT(w.WriteField({}, M({{"bogus", S("x")}})),
              ErrorIs("Invalid address to set: []string{\"bogus\"}"));
}

TEST(MapFieldWriter, ConcurrentWritersShareOneResult) {
  SchemaMap m;
  for (int i = 0; i < 8; ++i)
    m.emplace("f" + std::to_string(i), CollectionOf(TypeList, ElemOf(TypeInt)));
  MapFieldWriter w(m);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs;
    // the writer is shared by reference.
    threads.emplace_back([&w, i] {
      for (int n = 0; n < 50; ++n) {
        EXPECT_THAT(w.WriteField({"f" + std::to_string(i)}, L({I(n), I(i)})), IsOk());
      }
    });
  }
  // The map is read only after all writers have finished. Each thread's last list is {49, i}, so
  // its field must end with count 2, "49" and its own index, whatever the interleaving.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    const std::string k = "f" + std::to_string(i);
    EXPECT_EQ(w.Map().at(k + ".#"), "2");
    EXPECT_EQ(w.Map().at(k + ".0"), "49");
    EXPECT_EQ(w.Map().at(k + ".1"), std::to_string(i));
  }
}

// The third argument marks the address as computed, which is allowed only with a null value. Just
// those addresses enter ComputedKeysMap, so "zone", written with false, is missing from it.
TEST(NewValueWriter, RecordsComputedKeysAndItsReaderHonoursThem) {
  const SchemaMap m = writerSchema();
  newValueWriter w(m);
  EXPECT_THAT(w.WriteField({"zone"}, S("x"), true), ErrorIs("Non-nil value with computed set"));
  ASSERT_THAT(w.WriteField({"zone"}, S("x"), false), IsOk());
  ASSERT_THAT(w.WriteField({"names"}, Value(), true), IsOk());
  EXPECT_EQ(w.ComputedKeysMap(), (std::map<std::string, bool, std::less<>>{{"names", true}}));

  newValueReader r(w, m);
  auto zone = r.ReadField(Address{"zone"});
  ASSERT_TRUE(zone.has_value());
  EXPECT_FALSE(zone->Computed);
  // The count lies below the computed "names", so it is reported as computed too.
  auto count = r.ReadField(Address{"names", "#"});
  ASSERT_TRUE(count.has_value());
  EXPECT_TRUE(count->Computed);
  EXPECT_FALSE(count->Exists);  // so that a lower level gives the old count
  // A child is matched by whole address parts: "namesx" begins with the same text but is not below
  // "names".
  EXPECT_TRUE(childAddrOf("names.0", "names"));
  EXPECT_FALSE(childAddrOf("namesx", "names"));
}

}  // namespace
}  // namespace helper::schema
