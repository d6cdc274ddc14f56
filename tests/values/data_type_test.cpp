/*
 * Pins down how DataType describes, compares and limits types, and how it prints them. The tests
 * build types through the static factories, nest them inside one another, and read them back
 * through the accessors, FriendlyTypeName and base::Sprintf. Attribute order and the Unicode
 * spelling of attribute names must not affect identity, while kind, element type and tuple length
 * must. Misuse, such as asking a string for its element type or nesting too deep, is expected to
 * surface as base::ProgrammingError.
 */
#include "values/data_type.h"

#include <string>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/format.h"
#include "printers.h"

namespace values {
namespace {

DataType Obj(const AttributeTypeMap& attributes) { return DataType::Object(attributes); }

TEST(DataType, FriendlyNamesInBothModes) {
  const struct {
    const char* name;
    DataType type;
    std::string friendly;
    // The two modes differ only where `dynamic` occurs: alone it reads "any type", but under a
    // collection it reads "any single type", because all elements must share one type.
    std::string constraint;
  } kCases[] = {
      {"bool", DataType::Bool(), "bool", "bool"},
      {"number", DataType::Number(), "number", "number"},
      {"string", DataType::String(), "string", "string"},
      {"dynamic", DataType::Dynamic(), "dynamic", "any type"},
      {"list of string", DataType::List(DataType::String()), "list of string", "list of string"},
      {"set of dynamic", DataType::Set(DataType::Dynamic()), "set of dynamic",
       "set of any single type"},
      {"map of list of dynamic", DataType::Map(DataType::List(DataType::Dynamic())),
       "map of list of dynamic", "map of list of any single type"},
      {"object", Obj({{"a", DataType::String()}}), "object", "object"},
      {"tuple", DataType::Tuple({DataType::Bool()}), "tuple", "tuple"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FriendlyTypeName(c.type), c.friendly);
    EXPECT_EQ(FriendlyTypeName(c.type, TypeNameMode::kConstraint), c.constraint);
  }
}

TEST(DataType, StructuralEquality) {
  const DataType a = Obj({{"id", DataType::String()}, {"ttl", DataType::Number()}});
  // Attributes written in another order still give the same type.
  EXPECT_EQ(a, Obj({{"ttl", DataType::Number()}, {"id", DataType::String()}}));
  EXPECT_NE(a, Obj({{"id", DataType::String()}}));
  EXPECT_NE(a, Obj({{"id", DataType::String()}, {"ttl", DataType::String()}}));
  // Same number of attributes and same attribute types; only the name "tt" differs, so a
  // comparison that ignored names would fail here.
  EXPECT_NE(a, Obj({{"id", DataType::String()}, {"tt", DataType::Number()}}));
  EXPECT_EQ(DataType::List(DataType::String()), DataType::List(DataType::String()));
  EXPECT_NE(DataType::List(DataType::String()), DataType::Set(DataType::String()));
  EXPECT_NE(DataType::Tuple({DataType::String()}),
            DataType::Tuple({DataType::String(), DataType::String()}));
  EXPECT_EQ(DataType::Tuple({}), DataType::EmptyTuple());
  EXPECT_EQ(Obj({}), DataType::EmptyObject());
  EXPECT_NE(DataType::EmptyObject(), DataType::EmptyTuple());
  // Equal types must hash alike whatever order their attributes were written in, or a lookup in a
  // hashed container would miss.
  EXPECT_EQ(a.Hash(), Obj({{"ttl", DataType::Number()}, {"id", DataType::String()}}).Hash());
}

TEST(DataType, HasDynamicTypesLooksThroughNesting) {
  EXPECT_TRUE(DataType::Dynamic().HasDynamicTypes());
  EXPECT_FALSE(DataType::List(DataType::String()).HasDynamicTypes());
  // The dynamic part sits three levels down, in a map within a tuple within an object, so a check
  // of the direct children alone would miss it.
  EXPECT_TRUE(Obj({{"a", DataType::Tuple({DataType::Bool(), DataType::Map(DataType::Dynamic())})}})
                  .HasDynamicTypes());
  EXPECT_FALSE(Obj({{"a", DataType::Tuple({DataType::Bool()})}}).HasDynamicTypes());
}

TEST(DataType, AttributeNamesAreNormalised) {
  // "é" decomposed (e + combining acute) and precomposed name the same attribute.
  const DataType t = Obj({{"caf\x65\xcc\x81", DataType::String()}});
  EXPECT_TRUE(t.HasAttribute("caf\xc3\xa9"));
  // The stored name itself is the precomposed form, so callers that walk the attributes see one
  // spelling too.
  EXPECT_EQ(t.AttributeTypes().begin()->first, "caf\xc3\xa9");
  EXPECT_EQ(t, Obj({{"caf\xc3\xa9", DataType::String()}}));
}

TEST(DataType, AccessorsOnTheWrongKindThrow) {
  EXPECT_THROW(DataType::String().ElementType(), base::ProgrammingError);
  EXPECT_THROW(DataType::List(DataType::String()).AttributeTypes(), base::ProgrammingError);
  // The kind is right here, but the attribute is absent; that throws as well.
  EXPECT_THROW(DataType::EmptyObject().AttributeType("x"), base::ProgrammingError);
  EXPECT_THROW(DataType::Bool().TupleLength(), base::ProgrammingError);
  EXPECT_EQ(DataType::Tuple({DataType::Bool(), DataType::String()}).TupleLength(), 2u);
  EXPECT_EQ(DataType::Map(DataType::Number()).ElementType(), DataType::Number());
}

TEST(DataType, NestingIsBounded) {
  DataType t = DataType::String();
  // A primitive has depth 1 and each list adds one, so kMaxNestingDepth - 1 rounds reach the limit
  // exactly. Each round also puts the 8 characters of "list of " before the 6 of "string", which
  // gives the name length checked at the end.
  for (int depth = 1; depth < kMaxNestingDepth; ++depth) t = DataType::List(t);
  EXPECT_EQ(t.depth(), kMaxNestingDepth);
  // One more level of any of these kinds would pass the limit, so the factory itself must refuse.
  EXPECT_THROW(DataType::List(t), base::ProgrammingError);
  EXPECT_THROW(DataType::Tuple({t}), base::ProgrammingError);
  EXPECT_THROW(DataType::Object({{"a", t}}), base::ProgrammingError);
  // The deepest type that can exist still names itself without trouble.
  EXPECT_EQ(FriendlyTypeName(t).size(), (kMaxNestingDepth - 1) * 8 + 6);
}

TEST(DataType, Formatting) {
  const DataType t = Obj({{"id", DataType::String()}, {"v", DataType::List(DataType::Number())}});
  EXPECT_EQ(base::Sprintf("%v|%s|%q|%T", t, DataType::Dynamic(), DataType::Bool(), t),
            "object|dynamic|\"bool\"|values.DataType");
  // The %#v form spells out the factory calls, with attributes in name order.
  EXPECT_EQ(base::Sprintf("%#v", t),
            "values.Object(map[string]values.DataType{\"id\":values.String, "
            "\"v\":values.List(values.Number)})");
  EXPECT_EQ(
      base::Sprintf("%#v %#v", DataType::EmptyTuple(), DataType::Tuple({DataType::Dynamic()})),
      "values.EmptyTuple values.Tuple([]values.DataType{values.Dynamic})");
  // A verb that does not suit the type yields a diagnostic text with the type and its name instead
  // of an exception.
  EXPECT_EQ(base::Sprintf("%d", DataType::Bool()), "%!d(values.DataType=bool)");
}

}  // namespace
}  // namespace values
