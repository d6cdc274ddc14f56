/*
 * Pins down how a Set files its elements by hash code and what text the hash is computed from. The
 * set tests use simple hash functions, so expected codes can be read off the values. The
 * serializer tests then fix the exact text for each kind of value, and the last one joins the two
 * halves: a resource element is serialized, hashed by HashResource, and the number becomes its
 * code in a Set.
 */
#include "helper/schema/set.h"

#include <gtest/gtest.h>

#include "helper/schema/internal/serialize.h"
#include "test_values.h"

using helper::schema::internal::HashResource;
using helper::schema::internal::SerializeResourceForHash;
using helper::schema::internal::SerializeValueForHash;

namespace helper::schema {
namespace {

using namespace testvals;

// Hashes ints to themselves, so codes are easy to read.
int64_t identity(const Value& v) { return v.int_value(); }

TEST(Set, KeepsOneElementPerCodeInCodeOrder) {
  // Codes are the absolute hashes written as text, so 9, 10, -3, 9 give "9", "10", "3" and a
  // repeated "9". They sort as strings, which puts "10" before "3".
  Set s(identity, {I(9), I(10), I(-3), I(9)});
  EXPECT_EQ(s.Len(), 3);
  EXPECT_EQ(s.listCode(), (std::vector<std::string>{"10", "3", "9"}));
  EXPECT_EQ(s.List(), (std::vector<Value>{I(10), I(-3), I(9)}));
  EXPECT_TRUE(s.Contains(I(3)));  // -3 and 3 share the code 3
  s.Remove(I(10));
  EXPECT_FALSE(s.Contains(I(10)));
  EXPECT_EQ(base::Sprintf("%#v", s.ToValue()), "*Set(map[string]interface {}{\"3\":-3, \"9\":9})");
}

TEST(Set, CombinesByCode) {
  const Set a(identity, {I(1), I(2), I(3)});
  const Set b(identity, {I(2), I(3), I(4)});
  EXPECT_EQ(a.Difference(b).List(), std::vector<Value>{I(1)});
  EXPECT_EQ(a.Intersection(b).List(), (std::vector<Value>{I(2), I(3)}));
  EXPECT_EQ(a.Union(b).List(), (std::vector<Value>{I(1), I(2), I(3), I(4)}));

  // Same codes, one element different: hash-equal but not equal.
  const Set c(identity, {I(1), I(2), I(-3)});
  EXPECT_TRUE(a.HashEqual(c));
  EXPECT_FALSE(a.Equal(c));
  EXPECT_TRUE(a.Equal(Set(identity, {I(3), I(2), I(1)}).ToValue()));
  // A list never equals a set, even with the same elements.
  EXPECT_FALSE(a.Equal(L({I(1), I(2), I(3)})));
  EXPECT_FALSE(a.HashEqual(L({})));
  // The union takes the other set's element for a shared code.
  EXPECT_EQ(a.Union(c).List(), (std::vector<Value>{I(1), I(2), I(-3)}));
  EXPECT_EQ(a.ToValue(), Set(identity, {I(1), I(2), I(3)}).ToValue());
}

TEST(Set, UnknownElementsOutsideProtocol5ShareTheirCode) {
  Set s([](const Value&) { return int64_t{42}; });
  EXPECT_EQ(s.AddReturningCode(S("a"), true), "~42");
  // The second element hashes to 42 as well, so the add returns the existing code and "a" stays.
  // Union does the opposite and lets the incoming element win.
  EXPECT_EQ(s.AddReturningCode(S("b"), true), "~42");
  EXPECT_EQ(s.Len(), 1);
  EXPECT_EQ(s.List(), std::vector<Value>{S("a")});
}

TEST(SerializeForHash, WritesEachKind) {
  Schema tags = CollectionOf(TypeMap, TypeInt);
  Schema nums = CollectionOf(TypeList, ElemOf(TypeFloat));
  const struct {
    std::string_view name;
    Value value;
    Schema schema;
    std::string want;
  } kCases[] = {
      {"null", Value(), Of(TypeString), ";"},
      {"bool", B(true), Of(TypeBool), "1;"},
      {"int", I(-5), Of(TypeInt), "-5;"},
      {"float", F(1e6), Of(TypeFloat), "1e+06;"},
      {"string", S("a b"), Of(TypeString), "a b;"},
      {"list", L({F(0.5), Value()}), nums, "(0.5;;);"},
      {"map in key order, nulls left out", M({{"b", I(2)}, {"a", S("x")}, {"c", Value()}}), tags,
       "[a:x;b:2;];"},
      {"empty list of objects", L({}), CollectionOf(TypeList, RuleResource()), "();"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    std::string buf;
    // Text follows the value's own kind where the schema allows it: the string "x" in a map of
    // ints comes out as a:x.
    SerializeValueForHash(buf, c.value, c.schema);
    EXPECT_EQ(buf, c.want);
  }
  std::string buf;
  EXPECT_THROW(SerializeValueForHash(buf, M({{"a", B(true)}}), tags), base::ProgrammingError);
  // A list's element must be given as a schema or resource; a bare value type is enough only for a
  // map.
  EXPECT_THROW(SerializeValueForHash(buf, L({I(1)}), CollectionOf(TypeList, TypeInt)),
               base::ProgrammingError);
}

TEST(SerializeForHash, ResourceElementsUseOnlyUserSettableFields) {
  const auto rule = RuleResource();
  const Value element = M({{"port", I(80)}, {"protocol", S("tcp")}, {"id", S("x")}});
  std::string buf;
  SerializeResourceForHash(buf, element, *rule);
  // The computed "id" is left out, so a value chosen by the provider cannot change the element's
  // code.
  EXPECT_EQ(buf, "port:80;protocol:tcp;");
  EXPECT_EQ(HashResource(rule)(element), 526444469);

  Schema rules = CollectionOf(TypeSet, rule);
  std::string nested;
  Set set(HashResource(rule), {element});
  SerializeValueForHash(nested, set.ToValue(), rules);
  // Braces enclose the set, and angle brackets enclose each resource element inside it.
  EXPECT_EQ(nested, "{<port:80;protocol:tcp;>;};");
  EXPECT_EQ(set.listCode(), std::vector<std::string>{"526444469"});
}

}  // namespace
}  // namespace helper::schema
