#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"
#include "printers.h"
#include "values/data_value.h"

namespace values {
namespace {

const DataType kString = DataType::String();

std::string Elements(const DataValue& set) {
  std::string out;
  for (const auto& element : set.AsSequence()) {
    if (!out.empty()) out += ' ';
    out += base::Sprintf("%#v", element);
  }
  return out;
}

TEST(Set, MergesEqualElementsAndIteratesInSetOrder) {
  const DataValue unknown = DataValue::Unknown(kString);
  const DataValue null_string = DataValue::Null(kString);
  const struct {
    const char* name;
    std::vector<DataValue> elements;
    std::string want;
  } kCases[] = {
      {"two unknowns stay two",
       {unknown, unknown},
       "values.Unknown(values.String) values.Unknown(values.String)"},
      {"duplicates merge, bytes order",
       {DataValue::String("b"), DataValue::String("a"), DataValue::String("b")},
       "values.StringVal(\"a\") values.StringVal(\"b\")"},
      {"numbers numerically",
       {DataValue::Int(10), DataValue::Int(9)},
       "values.NumberVal(9) values.NumberVal(10)"},
      {"equal numbers of other precisions merge",
       {DataValue::Int(1), DataValue::Double(1.0), DataValue::NumberVal(*Number::Parse("1.0"))},
       "values.NumberVal(1)"},
      {"false before true", {DataValue::True(), DataValue::False()}, "values.False values.True"},
      {"known, then unknown, then null",
       {null_string, unknown, DataValue::String("a")},
       "values.StringVal(\"a\") values.Unknown(values.String) values.Null(values.String)"},
      {"nulls merge", {null_string, null_string}, "values.Null(values.String)"},
      {"unknown dynamic among strings",
       {DataValue::Unknown(DataType::Dynamic()), DataValue::String("z")},
       "values.StringVal(\"z\") values.Unknown(values.Dynamic)"},
      {"lists by canonical form",
       {DataValue::List({DataValue::String("b")}), DataValue::List({DataValue::String("a")}),
        DataValue::List({DataValue::String("b")})},
       "values.ListVal([]values.DataValue{values.StringVal(\"a\")}) "
       "values.ListVal([]values.DataValue{values.StringVal(\"b\")})"},
      {"lists holding unknowns never merge",
       {DataValue::List({unknown}), DataValue::List({unknown})},
       "values.ListVal([]values.DataValue{values.Unknown(values.String)}) "
       "values.ListVal([]values.DataValue{values.Unknown(values.String)})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Elements(DataValue::Set(c.elements)), c.want);
  }
}

// Numbers that agree in their first ten digits share a canonical form but stay apart; the first
// one added comes first, and any two builds of one set iterate alike.
// A null of type `dynamic` merges with a null of the element type; the set keeps the typed one,
// whichever came first, so it holds an element of the type it has.
TEST(Set, MergingNullsKeepsTheOneOfTheElementType) {
  const DataValue null_string = DataValue::Null(kString);
  for (const auto& set :
       {DataValue::Set({DataValue(), null_string}), DataValue::Set({null_string, DataValue()}),
        DataValue::SetOfType(DataType::Set(kString), {DataValue(), null_string})}) {
    SCOPED_TRACE(Elements(set));
    EXPECT_EQ(set.type(), DataType::Set(kString));
    EXPECT_EQ(Elements(set), "values.Null(values.String)");
    EXPECT_EQ(set, DataValue::Set({null_string}));
  }
}

TEST(Set, TiesKeepTheOrderOfAdding) {
  const DataValue a = DataValue::List({DataValue::NumberVal(*Number::Parse("1.00000000001"))});
  const DataValue b = DataValue::List({DataValue::NumberVal(*Number::Parse("1.00000000002"))});
  ASSERT_EQ(CanonicalForm(a), CanonicalForm(b));
  EXPECT_EQ(DataValue::Set({a, b}).AsSequence(), (std::vector<DataValue>{a, b}));
  EXPECT_EQ(DataValue::Set({b, a}).AsSequence(), (std::vector<DataValue>{b, a}));
  EXPECT_EQ(DataValue::Set({a, b}).Length(), 2u);
}

// Sets of sets whose elements tie in set order: built in another order they iterate otherwise,
// and are still equal and merge.
TEST(Set, NestedTiesStillCompareEqual) {
  const DataValue a = DataValue::List({DataValue::NumberVal(*Number::Parse("1.00000000001"))});
  const DataValue b = DataValue::List({DataValue::NumberVal(*Number::Parse("1.00000000002"))});
  const DataValue ab = DataValue::Set({a, b});
  const DataValue ba = DataValue::Set({b, a});
  ASSERT_NE(ab.AsSequence(), ba.AsSequence());
  EXPECT_TRUE(ab.Equals(ba).IsTrue());
  EXPECT_TRUE(ab.RawEquals(ba));
  EXPECT_EQ(DataValue::Set({ab, ba}).Length(), 1u);
  EXPECT_FALSE(ab.Equals(DataValue::Set({a})).IsTrue());
}

TEST(Set, EqualNumbersMergeAcrossRepresentations) {
  const double big = std::ldexp(1.0, 60);  // a double held by MPFR, an int64 held inline
  EXPECT_EQ(DataValue::Set({DataValue::Double(big), DataValue::Int(int64_t{1} << 60)}).Length(),
            1u);
  EXPECT_EQ(DataValue::Set({DataValue::Double(0.1), DataValue::NumberVal(*Number::Parse("0.1"))})
                .Length(),
            2u);
  EXPECT_EQ(Number::FromUint64(uint64_t{1} << 63).IdentityKey(),
            Number::Parse("9223372036854775808")->IdentityKey());
  EXPECT_EQ(Number::FromInt64(-6).IdentityKey(), Number::FromDouble(-6.0).IdentityKey());
  EXPECT_NE(Number::FromInt64(6).IdentityKey(), Number::FromInt64(-6).IdentityKey());
}

// Elements that can never be equal to anything skip the search for a partner: a large set of
// unknowns builds without pairwise work (and a set holding one is never equal to a set).
TEST(Set, ManyUnknownsStayApart) {
  std::vector<DataValue> elements(50000, DataValue::Unknown(kString));
  elements.push_back(DataValue::String("a"));
  const DataValue set = DataValue::Set(elements);
  EXPECT_EQ(set.Length(), 50001u);
  EXPECT_EQ(set.AsSequence().front(), DataValue::String("a"));
  EXPECT_TRUE(set.Equals(set).IsKnown());
  EXPECT_FALSE(set.Equals(set).IsTrue());
}

TEST(Set, OrderDoesNotDependOnInsertionOrder) {
  std::vector<DataValue> elements;
  for (int i = 0; i < 200; ++i) {
    elements.push_back(DataValue::Object(
        {{"n", DataValue::Int(i % 50)}, {"s", DataValue::String(std::to_string(i % 50 % 7))}}));
  }
  const DataValue first = DataValue::Set(elements);
  std::mt19937 random(7);
  std::shuffle(elements.begin(), elements.end(), random);
  const DataValue second = DataValue::Set(elements);
  EXPECT_EQ(first.Length(), 50u);
  EXPECT_EQ(Elements(first), Elements(second));
  EXPECT_TRUE(first.Equals(second).IsTrue());
}

}  // namespace
}  // namespace values
