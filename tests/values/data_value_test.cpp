/*
 * Pins down how DataValue is built, compared, read, walked and printed. Values come in three
 * states, known, null and unknown, and much of the file checks how those states travel through
 * nested collections. Equals answers with a bool value that may itself be unknown, while RawEquals
 * answers with a plain bool about exact identity. Most tests are tables of named cases run in a
 * loop, with SCOPED_TRACE naming the failing row. Misuse is checked through ThrownMessage, which
 * compares the full error text.
 */
#include "values/data_value.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/format.h"
#include "printers.h"

namespace values {
namespace {

// Built during static initialisation, so the DataType factories must already work at that point.
const DataType kString = DataType::String();
const DataType kNumber = DataType::Number();

DataValue Str(std::string_view s) { return DataValue::String(s); }
DataValue Num(int64_t n) { return DataValue::Int(n); }

std::string Truth(const DataValue& b) {
  // Must come before IsTrue, which throws on an unknown bool.
  if (!b.IsKnown()) return "unknown";
  return b.IsTrue() ? "true" : "false";
}

// The message of the programming error `call` throws.
std::string ThrownMessage(const std::function<void()>& call) {
  try {
    call();
  } catch (const base::ProgrammingError& e) {
    // Only base::ProgrammingError is turned into text; an exception of another type leaves this
    // function and fails the test.
    return e.what();
  }
  // Matches none of the expected messages, so a call that fails to throw shows up as a readable
  // mismatch.
  return "no exception";
}

// Equals is decided in steps. Two nulls are equal even when their types differ, and a null against
// a known value is false. An unknown gives unknown against a null or another unknown, but false
// against a known value of a different concrete type. An unknown nested in a list outweighs a
// difference found elsewhere: [1, unknown] against [2, 2] is unknown, although 1 and 2 already
// differ. Sets are the exception and answer false.
TEST(DataValue, ThreeValuedEquality) {
  const DataType obj = DataType::Object({{"a", kString}});
  const struct {
    const char* name;
    DataValue a, b;
    // One of "true", "false" or "unknown", as Truth spells them. The row with 0.1 expects "false"
    // because the double nearest to 0.1 is not exactly 0.1, whereas 1 and a parsed "1.0" are the
    // same number.
    std::string want;
  } kCases[] = {
      {"null string and null number", DataValue::Null(kString), DataValue::Null(kNumber), "true"},
      {"unknown string and number 1", DataValue::Unknown(kString), Num(1), "false"},
      {"unknown string and string a", DataValue::Unknown(kString), Str("a"), "unknown"},
      {"two unknowns", DataValue::Unknown(kString), DataValue::Unknown(kNumber), "unknown"},
      {"unknown and null of another type", DataValue::Unknown(kString), DataValue::Null(kNumber),
       "unknown"},
      {"unknown dynamic and number", DataValue::Unknown(DataType::Dynamic()), Num(1), "unknown"},
      {"null and known", DataValue::Null(kString), Str(""), "false"},
      {"dynamic types inside", DataValue::List({DataValue::Unknown(DataType::Dynamic())}),
       DataValue::EmptyList(DataType::Dynamic()), "unknown"},
      {"different types", Str("1"), Num(1), "false"},
      {"numbers exactly", Num(1), DataValue::NumberVal(*Number::Parse("1.0")), "true"},
      {"numbers differ", DataValue::Double(0.1), DataValue::NumberVal(*Number::Parse("0.1")),
       "false"},
      {"strings byte for byte", Str("a"), Str("a"), "true"},
      {"bools", DataValue::True(), DataValue::False(), "false"},
      {"lists of different length", DataValue::List({Num(1)}), DataValue::List({Num(1), Num(2)}),
       "false"},
      {"list with unknown element", DataValue::List({Num(1), DataValue::Unknown(kNumber)}),
       DataValue::List({Num(1), Num(2)}), "unknown"},
      {"unknown wins over false", DataValue::List({Num(1), DataValue::Unknown(kNumber)}),
       DataValue::List({Num(2), Num(2)}), "unknown"},
      {"maps with other keys", DataValue::Map({{"a", Num(1)}}), DataValue::Map({{"b", Num(1)}}),
       "false"},
      {"maps equal", DataValue::Map({{"a", Num(1)}}), DataValue::Map({{"a", Num(1)}}), "true"},
      {"objects", DataValue::Object({{"a", Str("x")}}), DataValue::Object({{"a", Str("y")}}),
       "false"},
      {"objects with unknown", DataValue::Object({{"a", DataValue::Unknown(kString)}}),
       DataValue::Object({{"a", Str("y")}}), "unknown"},
      {"object null attribute", DataValue::Object({{"a", DataValue::Null(kString)}}),
       DataValue::Null(obj), "false"},
      {"tuples", DataValue::Tuple({Str("a"), Num(1)}), DataValue::Tuple({Str("a"), Num(1)}),
       "true"},
      {"sets regardless of order", DataValue::Set({Str("b"), Str("a")}),
       DataValue::Set({Str("a"), Str("b")}), "true"},
      {"sets with unknown are never unknown",
       DataValue::Set({Str("a"), DataValue::Unknown(kString)}),
       DataValue::Set({Str("a"), Str("b")}), "false"},
      {"sets of numbers", DataValue::Set({Num(1), Num(2)}),
       DataValue::Set({DataValue::Double(2.0), DataValue::Double(1.0)}), "true"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Truth(c.a.Equals(c.b)), c.want);
    // Swapping the operands must not change the answer, so every row is run both ways.
    EXPECT_EQ(Truth(c.b.Equals(c.a)), c.want);
    // The answer is of type bool even when it is unknown or the operands have different types.
    EXPECT_EQ(c.a.Equals(c.b).type(), DataType::Bool());
  }
}

TEST(DataValue, RawEqualityIsExactIdentity) {
  // Under Equals this pair would be unknown; here the same type and the same state are enough for
  // identity.
  EXPECT_TRUE(DataValue::Unknown(kString).RawEquals(DataValue::Unknown(kString)));
  EXPECT_FALSE(DataValue::Unknown(kString).RawEquals(DataValue::Unknown(kNumber)));
  EXPECT_TRUE(DataValue::Null(kString).RawEquals(DataValue::Null(kString)));
  // Unlike Equals, which treats these two nulls as equal, the types count here.
  EXPECT_FALSE(DataValue::Null(kString).RawEquals(DataValue::Null(kNumber)));
  EXPECT_FALSE(DataValue::Null(kString).RawEquals(DataValue::Unknown(kString)));
  const DataValue a = DataValue::List({Str("x"), DataValue::Unknown(kString)});
  EXPECT_TRUE(a.RawEquals(DataValue::List({Str("x"), DataValue::Unknown(kString)})));
  // The lists have the same type and differ only in the state of the second element, so the
  // comparison has to descend into elements.
  EXPECT_FALSE(a.RawEquals(DataValue::List({Str("x"), DataValue::Null(kString)})));
  // With no elements to compare, only the element type tells these two apart.
  EXPECT_FALSE(DataValue::EmptyList(kString).RawEquals(DataValue::EmptyList(kNumber)));
  EXPECT_TRUE(DataValue::Set({DataValue::Unknown(kString), Str("a"), DataValue::Unknown(kString)})
                  .RawEquals(DataValue::Set(
                      {DataValue::Unknown(kString), DataValue::Unknown(kString), Str("a")})));
  // Unknowns tie in set order, so these iterate in the order of adding; still identical sets.
  const DataValue u = DataValue::Unknown(kString);
  // Differs from `u` only in its type, so it can stand beside `u` in a set of string and still be
  // a distinct element.
  const DataValue d = DataValue::Unknown(DataType::Dynamic());
  const DataValue ud = DataValue::Set({u, d, Str("a")});
  // Guards the premise: if both sets iterated alike, the next check would pass even for a
  // comparison that goes position by position.
  ASSERT_NE(ud.AsSequence(), DataValue::Set({d, u, Str("a")}).AsSequence());
  EXPECT_TRUE(ud.RawEquals(DataValue::Set({d, u, Str("a")})));
  // Elements must be paired one to one. Merely finding each right-hand element somewhere on the
  // left would succeed here and overlook that `d` has no partner.
  EXPECT_FALSE(ud.RawEquals(DataValue::Set({u, u, Str("a")})));
  // The unknowns pair up, but "a" and "b" do not, so the known elements still decide.
  EXPECT_FALSE(ud.RawEquals(DataValue::Set({d, u, Str("b")})));
  // A default-constructed value is a null of type dynamic; later tests use DataValue() in that
  // sense.
  EXPECT_EQ(DataValue(), DataValue::Null(DataType::Dynamic()));
}

TEST(DataValue, CollectionsTakeTheFirstTypedElementsType) {
  const DataValue unknown = DataValue::Unknown(DataType::Dynamic());
  // The leading element is dynamic and so sets no type; the string after it does.
  EXPECT_EQ(DataValue::List({unknown, Str("a")}).type(), DataType::List(kString));
  // No element has a concrete type, so the list stays a list of dynamic.
  EXPECT_EQ(DataValue::List({unknown}).type(), DataType::List(DataType::Dynamic()));
  EXPECT_EQ(DataValue::Map({{"k", unknown}, {"l", Num(1)}}).type(), DataType::Map(kNumber));
  // Elements of two concrete types are rejected, not converted to a common one.
  EXPECT_THROW(DataValue::List({Str("a"), Num(1)}), base::ProgrammingError);
  EXPECT_THROW(DataValue::Set({Num(1), Str("a")}), base::ProgrammingError);
  // Without elements there is no type to take, so an empty collection has to come from a factory
  // that is told the type, such as EmptyList.
  EXPECT_THROW(DataValue::List({}), base::ProgrammingError);
  EXPECT_THROW(DataValue::Map({}), base::ProgrammingError);
  // Objects and tuples may be empty, since their type is made up of exactly the parts given.
  EXPECT_EQ(DataValue::Object({}), DataValue::EmptyObject());
  EXPECT_EQ(DataValue::Tuple({}), DataValue::EmptyTuple());
  EXPECT_EQ(DataValue::Tuple({Str("a"), Num(1)}).type(), DataType::Tuple({kString, kNumber}));
}

// The ...OfType factories take the finished type instead of deriving it. Their results must match
// those of the plain factories, including normalised keys, removed duplicates and the record of
// unknowns inside.
TEST(DataValue, FactoriesOfAKnownTypeBuildWhatThePublicConstructorsBuild) {
  const DataType record = DataType::Object({{"id", kString}, {"ttl", kNumber}});
  const DataValue unknown = DataValue::Unknown(kString);
  // Entries are given in name order, "id" before "ttl", as this factory requires.
  const DataValue object = DataValue::ObjectOfType(record, {{"id", unknown}, {"ttl", Num(1)}});
  EXPECT_EQ(object, DataValue::Object({{"id", unknown}, {"ttl", Num(1)}}));
  // The unknown "id" must still be noticed when the value is built by this route.
  EXPECT_FALSE(object.IsWhollyKnown());
  EXPECT_EQ(DataValue::ObjectOfType(DataType::EmptyObject(), ValueEntries{}),
            DataValue::EmptyObject());

  const DataType list = DataType::List(record);
  EXPECT_EQ(DataValue::ListOfType(list, {object, DataValue::Null(record)}),
            DataValue::List({object, DataValue::Null(record)}));
  // The input is unsorted and holds "b" twice; the result must equal the two-element set.
  EXPECT_EQ(DataValue::SetOfType(DataType::Set(kString), {Str("b"), Str("a"), Str("b")}),
            DataValue::Set({Str("a"), Str("b")}));
  // Map entries may come in any order and in any spelling of a key: the composed key given first
  // here equals the decomposed one given last below.
  EXPECT_EQ(DataValue::MapOfType(DataType::Map(kNumber), {{"\xc3\xa9", Num(1)}, {"a", Num(2)}}),
            DataValue::Map({{"a", Num(2)}, {"e\xcc\x81", Num(1)}}));
  // An element of type `dynamic` stands in any collection, and the given type stays.
  EXPECT_EQ(DataValue::ListOfType(DataType::List(kString), {DataValue()}).type(),
            DataType::List(kString));
}

// Each row breaks one precondition of an ...OfType factory and expects a message that names the
// factory and usually the types or counts involved. The rules are strict about dynamic: a list of
// dynamic refuses a string element, although a list of string accepts a dynamic one.
TEST(DataValue, FactoriesOfAKnownTypeRejectValuesOfOtherTypes) {
  const DataType record = DataType::Object({{"id", kString}, {"ttl", kNumber}});
  const struct {
    const char* name;
    // Held as a callable so that the throwing call runs inside ThrownMessage and not while the
    // table is being built.
    std::function<void()> call;
    std::string message;
  } kCases[] = {
      {"attribute of another type",
       [&] {
         DataValue::ObjectOfType(record, {{"id", Num(1)}, {"ttl", Num(1)}});
       },
       "DataValue::ObjectOfType: attribute \"id\" of type number where string is declared"},
      {"null of dynamic for a string attribute",
       [&] {
         // DataValue() is a null of type dynamic. A collection would accept it as an element, but
         // an attribute must have exactly its declared type.
         DataValue::ObjectOfType(record, {{"id", DataValue()}, {"ttl", Num(1)}});
       },
       "DataValue::ObjectOfType: attribute \"id\" of type dynamic where string is declared"},
      {"attributes out of name order",
       [&] {
         // Entries are matched to the declared attributes by position: the first declared name is
         // "id", but the first entry is "ttl".
         DataValue::ObjectOfType(record, {{"ttl", Num(1)}, {"id", Str("x")}});
       },
       "DataValue::ObjectOfType: attribute \"ttl\" where \"id\" is declared"},
      {"too few attributes",
       [&] {
         // The count is reported, not the name of the attribute left out.
         DataValue::ObjectOfType(record, {{"id", Str("x")}});
       },
       "DataValue::ObjectOfType: 1 values for 2 attributes"},
      {"not an object type", [] { DataValue::ObjectOfType(kString, ValueEntries{}); },
       "DataValue::ObjectOfType called with type string"},
      {"list element of another type",
       [] {
         // The first element fits, so every element has to be checked, not just the first.
         DataValue::ListOfType(DataType::List(kString), {Str("a"), Num(1)});
       },
       "DataValue::ListOfType: element of type number in a list of string"},
      {"concrete element where dynamic is declared",
       [] { DataValue::ListOfType(DataType::List(DataType::Dynamic()), {Str("a")}); },
       "DataValue::ListOfType: element of type string in a list of dynamic"},
      {"set type for a list", [] { DataValue::ListOfType(DataType::Set(kString), {Str("a")}); },
       "DataValue::ListOfType called with type set of string"},
      {"no elements", [] { DataValue::SetOfType(DataType::Set(kString), {}); },
       "DataValue::SetOfType needs at least one element"},
      {"map element of another type",
       [] {
         DataValue::MapOfType(DataType::Map(kNumber), {{"k", Str("a")}});
       },
       "DataValue::MapOfType: element of type string in a map of number"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Compares the whole message, so rewording an error means changing its row as well.
    EXPECT_EQ(ThrownMessage(c.call), c.message);
  }
}

TEST(DataValue, WhollyKnown) {
  // Null counts as known: it is a definite absence, not a value still to come.
  EXPECT_TRUE(DataValue::Null(kString).IsWhollyKnown());
  EXPECT_TRUE(DataValue::Null(kString).IsKnown());
  EXPECT_FALSE(DataValue::Unknown(kString).IsWhollyKnown());
  const DataValue deep = DataValue::Object(
      {{"a", DataValue::List({DataValue::Map({{"k", DataValue::Unknown(kString)}})})}});
  // IsKnown looks at the outermost value only, while IsWhollyKnown follows the object, list and
  // map down to the unknown string.
  EXPECT_TRUE(deep.IsKnown());
  EXPECT_FALSE(deep.IsWhollyKnown());
  EXPECT_TRUE(DataValue::Object({{"a", DataValue::List({Str("x")})}}).IsWhollyKnown());
}

TEST(DataValue, StringsAndKeysAreNormalised) {
  // The letter e followed by a combining acute accent; `composed` is the same character as a
  // single code point.
  const std::string decomposed = "e\xcc\x81";
  const std::string composed = "\xc3\xa9";
  // Normalisation happens when the value is built, so even the raw text read back is the composed
  // form.
  EXPECT_EQ(Str(decomposed).AsString(), composed);
  EXPECT_TRUE(Str(decomposed).Equals(Str(composed)).IsTrue());
  const DataValue map = DataValue::Map({{decomposed, Num(1)}});
  EXPECT_EQ(map.AsMapping().front().first, composed);
  // Lookup normalises its argument too. This is an ASSERT because the next line dereferences the
  // result of a lookup for the same key.
  ASSERT_NE(map.FindElement(decomposed), nullptr);
  EXPECT_EQ(map.FindElement(composed)->AsNumber(), Number::FromInt64(1));
  const DataValue obj = DataValue::Object({{decomposed, Num(2)}});
  // The attribute name inside the object's type is normalised along with the value's own key.
  EXPECT_EQ(obj.type(), DataType::Object({{composed, kNumber}}));
  EXPECT_EQ(obj.GetAttribute(composed), Num(2));
  // Two spellings of one key: the later in byte order of the given keys ("e\xcc\x81" sorts
  // before "\xc3\xa9") wins.
  EXPECT_EQ(DataValue::Map({{decomposed, Num(1)}, {composed, Num(2)}}).Length(), 1u);
  // The given keys start with the bytes 0x65 and 0xc3, so the composed key is the later one and
  // its value 2 survives.
  EXPECT_EQ(*DataValue::Map({{decomposed, Num(1)}, {composed, Num(2)}}).FindElement(composed),
            Num(2));
  // From entries the later pair wins.
  EXPECT_EQ(
      *DataValue::MapFromEntries({{composed, Num(2)}, {decomposed, Num(1)}}).FindElement(composed),
      Num(1));
}

TEST(DataValue, IterationOrders) {
  std::vector<std::string> seen;
  // Appends one "key=element" text per visit to a single list, so the final comparison checks both
  // the order and the key handed over for each kind.
  auto record = [&](const DataValue& key, const DataValue& element) {
    seen.push_back(base::Sprintf("%v=%v", key, element));
  };
  // Map keys go in byte order, which puts the upper-case "B" before "a".
  DataValue::Map({{"b", Num(2)}, {"a", Num(1)}, {"B", Num(3)}}).ForEachElement(record);
  // Lists, like tuples, hand over the zero-based index as the key.
  DataValue::List({Str("x"), Str("y")}).ForEachElement(record);
  // A set hands over each element as its own key. The order is numeric: sorted as text, 10 would
  // come before 9.
  DataValue::Set({Num(10), Num(9)}).ForEachElement(record);
  // Object attributes are visited in name order, not in the order written.
  DataValue::Object({{"z", DataValue::True()}, {"y", DataValue::False()}}).ForEachElement(record);
  DataValue::Tuple({Str("t"), Num(0)}).ForEachElement(record);
  EXPECT_EQ(seen, (std::vector<std::string>{"B=3", "a=1", "b=2", "0=x", "1=y", "9=9", "10=10",
                                            "y=false", "z=true", "0=t", "1=0"}));
}

// Accessors check kind and state before reading. The usual message names the accessor, the state
// (known, null or unknown) and the type, so "length of null" reports a null value of type list of
// string. A missing attribute and a NaN have messages of their own. Length is refused for an
// object even though its attributes can be walked.
TEST(DataValue, AccessorsOnTheWrongKindOrStateThrow) {
  const struct {
    const char* name;
    // The (void) casts in the rows drop results that are of no interest; only the exception
    // matters.
    std::function<void()> call;
    std::string message;
  } kCases[] = {
      {"text of unknown", [] { (void)DataValue::Unknown(kString).AsString(); },
       "DataValue::AsString called on an unknown value of type string"},
      {"length of null", [] { (void)DataValue::Null(DataType::List(kString)).Length(); },
       "DataValue::Length called on a null value of type list of string"},
      {"attribute of a map",
       [] {
         (void)DataValue::Map({{"a", Num(1)}}).GetAttribute("a");
       },
       "DataValue::GetAttribute called on a known value of type map of number"},
      {"missing attribute",
       [] {
         (void)DataValue::Object({{"a", Num(1)}}).GetAttribute("b");
       },
       "object has no attribute \"b\""},
      {"number of a string", [] { (void)Str("1").AsNumber(); },
       "DataValue::AsNumber called on a known value of type string"},
      {"truth of unknown", [] { (void)DataValue::Unknown(DataType::Bool()).IsTrue(); },
       "DataValue::IsTrue called on an unknown value of type bool"},
      {"sequence of object", [] { (void)DataValue::EmptyObject().AsSequence(); },
       "DataValue::AsSequence called on a known value of type object"},
      {"length of object", [] { (void)DataValue::EmptyObject().Length(); },
       "DataValue::Length called on a known value of type object"},
      {"NaN", [] { (void)DataValue::Double(std::nan("")); }, "a number value cannot be NaN"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ThrownMessage(c.call), c.message);
  }
}

// The canonical form is a compact text without type names: "?" for unknown, "~" for null, T and F
// for bools, and ";" after each element. Lists and sets share square brackets, and objects and
// tuples share angle brackets. Two values of different types can therefore have the same form, and
// the text identifies a value only together with its type.
TEST(DataValue, CanonicalForm) {
  const struct {
    const char* name;
    DataValue value;
    // The object {b: 2, a: "x"} becomes <"x";2;>: its values follow name order and the names are
    // left out. A map keeps its keys, in sorted order, and a set lists its elements sorted, so the
    // order of building does not show.
    std::string form;
  } kCases[] = {
      {"unknown", DataValue::Unknown(kString), "?"},
      {"null", DataValue::Null(kNumber), "~"},
      {"big number", DataValue::NumberVal(*Number::Parse("1e21")), "1e+21"},
      {"half", DataValue::Double(0.5), "0.5"},
      {"hundred", Num(100), "100"},
      {"bools", DataValue::List({DataValue::True(), DataValue::False()}), "[T;F;]"},
      {"escaped string", Str("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\""},
      {"map", DataValue::Map({{"k", Num(1)}, {"j", DataValue::Null(kNumber)}}),
       "{\"j\":~;\"k\":1;}"},
      {"tuple", DataValue::Tuple({Str("a"), Num(2)}), "<\"a\";2;>"},
      {"object", DataValue::Object({{"b", Num(2)}, {"a", Str("x")}}), "<\"x\";2;>"},
      {"set", DataValue::Set({Num(2), Num(1)}), "[1;2;]"},
      {"empty list", DataValue::EmptyList(kString), "[]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CanonicalForm(c.value), c.form);
  }
}

TEST(DataValue, Formatting) {
  // The attributes are deliberately not in name order, and both outputs below have to sort them.
  const DataValue v = DataValue::Object({{"name", Str("www")},
                                         {"ttl", Num(300)},
                                         {"tags", DataValue::List({Str("a")})},
                                         {"id", DataValue::Unknown(kString)},
                                         {"zone", DataValue::Null(kString)}});
  // The plain form prints strings without quotes, so the text "null" would look the same as a null
  // value; %#v keeps them apart.
  EXPECT_EQ(base::Sprintf("%v", v), "map[id:unknown name:www tags:[a] ttl:300 zone:null]");
  // Spells out constructor calls, including the types of the unknown and the null, which the plain
  // form drops.
  EXPECT_EQ(base::Sprintf("%#v", v),
            "values.ObjectVal(map[string]values.DataValue{\"id\":values.Unknown(values.String), "
            "\"name\":values.StringVal(\"www\"), "
            "\"tags\":values.ListVal([]values.DataValue{values.StringVal(\"a\")}), "
            "\"ttl\":values.NumberVal(300), \"zone\":values.Null(values.String)})");
  // Bools and the empty object have fixed names, while an empty set has to state its element type
  // because no element shows it.
  EXPECT_EQ(base::Sprintf("%#v %#v %#v", DataValue::True(), DataValue::EmptySet(kNumber),
                          DataValue::EmptyObject()),
            "values.True values.EmptySetVal(values.Number) values.EmptyObjectVal");
  // %q quotes the string's text, and %T gives the C++-side type name, not the data type the value
  // holds.
  EXPECT_EQ(base::Sprintf("%q %T", Str("x"), v), "\"x\" values.DataValue");
}

}  // namespace
}  // namespace values
