/*
 * Pins down how ConvertValue turns a value into a wanted type, and the texts and paths of its
 * errors. Tables of cases drive three tests: conversions that succeed, conversions that fail, and
 * the mismatch message worked out from two types alone. The last test ties the latter two together
 * by comparing a real conversion error with that message. Failures come in two kinds: either no
 * conversion exists between the types, or one exists but a particular value does not fit. In these
 * cases only the second kind carries a path, and only when the value sits inside a container.
 */
#include "values/convert.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/format.h"
#include "printers.h"
#include "testing/matchers.h"
#include "values/value_path.h"

namespace values {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;

const DataType kBool = DataType::Bool();
const DataType kNumber = DataType::Number();
const DataType kString = DataType::String();
const DataType kDynamic = DataType::Dynamic();

DataValue Str(std::string_view s) { return DataValue::String(s); }
DataValue Num(int64_t n) { return DataValue::Int(n); }
DataType Obj(const AttributeTypeMap& attributes) { return DataType::Object(attributes); }

// Elements are converted one by one, and the result then follows the rules of its new container.
// Going to a set of numbers, "1" and "1.0" both become 1, so three strings leave two elements.
// Going from a set to a list, 9 comes before 10: that is numeric order, neither the order of
// insertion nor that of the text.
TEST(ConvertValue, SucceedsPerConversionTable) {
  // Attribute `b` is there to be dropped: when `{a: number}` is wanted, only `a` survives and its
  // "1" becomes the number 1.
  const DataValue ab = DataValue::Object({{"a", Str("1")}, {"b", DataValue::True()}});
  // Nulls, unknowns and empty collections carry a type even without content, so the expected ones
  // are built with the wanted type: a null string becomes a null number. Where the wanted element
  // type is dynamic, the elements are first brought to one common type. The tuple (1, "b") meets
  // at string and gives ["1", "b"], while an untyped unknown beside the number 1 becomes an
  // unknown number.
  const struct {
    const char* name;
    DataValue in;
    DataType want;
    DataValue out;
  } kCases[] = {
      {"same type unchanged", Str("x"), kString, Str("x")},
      {"to dynamic unchanged", Num(3), kDynamic, Num(3)},
      {"number to string", DataValue::NumberVal(*Number::Parse("1e3")), kString, Str("1000")},
      {"fraction to string", DataValue::Double(0.5), kString, Str("0.5")},
      {"bool to string", DataValue::False(), kString, Str("false")},
      {"string to number", Str("1e3"), kNumber, Num(1000)},
      {"string 1 to bool", Str("1"), kBool, DataValue::True()},
      {"string false to bool", Str("false"), kBool, DataValue::False()},
      {"string 0 to bool", Str("0"), kBool, DataValue::False()},
      {"unknown keeps unknown", DataValue::Unknown(kString), kNumber, DataValue::Unknown(kNumber)},
      {"null keeps null", DataValue::Null(kString), kNumber, DataValue::Null(kNumber)},
      {"unknown dynamic", DataValue::Unknown(kDynamic), DataType::List(kString),
       DataValue::Unknown(DataType::List(kString))},
      {"object drops extra attributes", ab, Obj({{"a", kNumber}}),
       DataValue::Object({{"a", Num(1)}})},
      {"object to empty object", ab, DataType::EmptyObject(), DataValue::EmptyObject()},
      {"tuple to tuple", DataValue::Tuple({Str("1"), Num(2)}), DataType::Tuple({kNumber, kString}),
       DataValue::Tuple({Num(1), Str("2")})},
      {"list to list", DataValue::List({Num(1), Num(2)}), DataType::List(kString),
       DataValue::List({Str("1"), Str("2")})},
      {"empty list to list", DataValue::EmptyList(kNumber), DataType::List(kString),
       DataValue::EmptyList(kString)},
      {"set to list in set order", DataValue::Set({Num(10), Num(9)}), DataType::List(kNumber),
       DataValue::List({Num(9), Num(10)})},
      {"list to set merges", DataValue::List({Str("1"), Str("1.0"), Str("2")}),
       DataType::Set(kNumber), DataValue::Set({Num(1), Num(2)})},
      {"empty set to set", DataValue::EmptySet(kString), DataType::Set(kNumber),
       DataValue::EmptySet(kNumber)},
      {"map to map", DataValue::Map({{"k", Num(1)}}), DataType::Map(kString),
       DataValue::Map({{"k", Str("1")}})},
      {"tuple to list", DataValue::Tuple({Str("1"), Num(2)}), DataType::List(kNumber),
       DataValue::List({Num(1), Num(2)})},
      {"empty tuple to set", DataValue::EmptyTuple(), DataType::Set(kString),
       DataValue::EmptySet(kString)},
      {"tuple to list of dynamic, one type", DataValue::Tuple({Str("a"), Str("b")}),
       DataType::List(kDynamic), DataValue::List({Str("a"), Str("b")})},
      {"tuple to list of dynamic, unified", DataValue::Tuple({Num(1), Str("b")}),
       DataType::List(kDynamic), DataValue::List({Str("1"), Str("b")})},
      {"tuple with untyped unknown", DataValue::Tuple({DataValue::Unknown(kDynamic), Num(1)}),
       DataType::List(kDynamic), DataValue::List({DataValue::Unknown(kNumber), Num(1)})},
      {"object to map", DataValue::Object({{"a", Num(1)}, {"b", Str("2")}}), DataType::Map(kString),
       DataValue::Map({{"a", Str("1")}, {"b", Str("2")}})},
      {"object to map of dynamic", DataValue::Object({{"a", Num(1)}, {"b", Num(2)}}),
       DataType::Map(kDynamic), DataValue::Map({{"a", Num(1)}, {"b", Num(2)}})},
      {"nested unknown inside", DataValue::List({DataValue::Unknown(kNumber)}),
       DataType::List(kString), DataValue::List({DataValue::Unknown(kString)})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(ConvertValue(c.in, c.want), IsOkAndHolds(c.out));
  }
}

// The wording tells the two kinds of failure apart. `a number is required` comes from a string
// that does not parse as one, such as "x", while `number required` comes from a type that has no
// conversion to number, such as bool.
TEST(ConvertValue, FailsWithMismatchOrElementErrors) {
  const DataType list_of_numbers = DataType::List(kNumber);
  const struct {
    const char* name;
    DataValue in;
    DataType want;
    std::string message;
    // Leads from the outer value to the one that failed. For {a: ["1", "z"]} the first element
    // converts and the second does not, which gives attribute `a`, then index 1. A set has no
    // indexes, so the step is the element itself in its source form, "z". The tuple ("1", true) is
    // refused for its types, so its position appears in the text and there is no path.
    std::optional<ValuePath> path;  // nullopt: a plain error
  } kCases[] = {
      {"yes is no bool", Str("yes"), kBool, "a bool is required", std::nullopt},
      {"x is no number", Str("x"), kNumber, "a number is required", std::nullopt},
      {"bool to number", DataValue::True(), kNumber, "number required", std::nullopt},
      {"number to bool", Num(1), kBool, "bool required", std::nullopt},
      {"missing attribute", DataValue::Object({{"a", Str("x")}, {"b", Str("y")}}),
       Obj({{"a", kString}, {"c", kString}}), "attribute \"c\" is required", std::nullopt},
      {"tuple element fails", DataValue::Tuple({Str("x")}), list_of_numbers, "a number is required",
       ValuePath().Index(0)},
      {"tuple of string and bool", DataValue::Tuple({Str("1"), DataValue::True()}), list_of_numbers,
       "element 1: number required", std::nullopt},
      {"nested attribute path", DataValue::Object({{"a", DataValue::List({Str("1"), Str("z")})}}),
       Obj({{"a", DataType::List(kNumber)}}), "a number is required",
       ValuePath().Attribute("a").Index(1)},
      {"set element path is the element", DataValue::Set({Str("z")}), DataType::Set(kNumber),
       "a number is required", ValuePath().Element(Str("z"))},
      {"map element path is the key", DataValue::Map({{"k", Str("z")}}), DataType::Map(kBool),
       "a bool is required", ValuePath().Key("k")},
      {"object to map element path is the attribute", DataValue::Object({{"q", Str("z")}}),
       DataType::Map(kNumber), "a number is required", ValuePath().Attribute("q")},
      {"tuple to list of dynamic, no common type", DataValue::Tuple({DataValue::True(), Num(1)}),
       DataType::List(kDynamic), "all list elements must have the same type", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto result = ConvertValue(c.in, c.want);
    // Has to be an ASSERT, since reading result.error() below needs a failed result.
    ASSERT_THAT(result, ErrorIs(c.message));
    const ValuePath* path = ErrorValuePath(result.error());
    if (c.path) {
      // Stops on null, because the next line dereferences the pointer.
      ASSERT_NE(path, nullptr);
      EXPECT_EQ(*path, *c.path) << base::Sprintf("%v", *path);
    } else {
      // A path on a plain error counts as a failure too, so its absence is checked as well.
      EXPECT_EQ(path, nullptr);
    }
  }
}

// The message follows the types down to a part that does not fit and adds a prefix at each level.
// From a map of lists of bool to a map of sets of number, the map level gives `incorrect map
// element type`, the set level `incorrect set element type`, and bool against number ends it with
// `number required`.
TEST(TypeMismatchMessage, AllForms) {
  const DataType list_of_numbers = DataType::List(kNumber);
  // Missing attributes are named in sorted order: `z` and `c` are reported as "c" and "z", and
  // from three on commas join them. Extra source attributes, such as `x` in the case with three
  // missing, are not mentioned. A tuple of string does have a conversion to a list of number, yet
  // a direct call still gets an answer for that pair, `all elements must be number`.
  const struct {
    const char* name;
    DataType from, want;
    std::string message;
  } kCases[] = {
      {"primitive", kNumber, kBool, "bool required"},
      {"string target", DataType::List(kString), kString, "string required"},
      {"dynamic element constraint", kString, DataType::List(kDynamic),
       "list of any single type required"},
      {"one missing", Obj({{"a", kString}}), Obj({{"a", kString}, {"c", kString}}),
       "attribute \"c\" is required"},
      {"two missing", Obj({}), Obj({{"z", kString}, {"c", kString}}),
       "attributes \"c\" and \"z\" are required"},
      {"three missing", Obj({{"x", kBool}}), Obj({{"d", kString}, {"b", kString}, {"c", kString}}),
       "attributes \"b\", \"c\", and \"d\" are required"},
      {"attribute without conversion", Obj({{"a", kBool}, {"b", kString}}),
       Obj({{"a", kNumber}, {"b", kString}}), "attribute \"a\": number required"},
      {"nested attribute", Obj({{"a", Obj({{"x", kBool}})}}),
       Obj({{"a", Obj({{"x", kString}, {"y", kString}})}}),
       "attribute \"a\": attribute \"y\" is required"},
      {"tuple to set of dynamic", DataType::Tuple({kBool, kNumber}), DataType::Set(kDynamic),
       "all set elements must have the same type"},
      {"object to map of dynamic", Obj({{"a", kBool}, {"b", kNumber}}), DataType::Map(kDynamic),
       "all map elements must have the same type"},
      {"tuple to map", DataType::Tuple({kString}), DataType::Map(kString),
       "map of string required"},
      {"object to list", Obj({{"a", kString}}), DataType::List(kString), "list of string required"},
      {"tuple element", DataType::Tuple({kString, kBool}), list_of_numbers,
       "element 1: number required"},
      {"object element", Obj({{"a", kString}, {"b", DataType::List(kString)}}),
       DataType::Map(kString), "element \"b\": string required"},
      {"all elements convert", DataType::Tuple({kString}), list_of_numbers,
       "all elements must be number"},
      {"list to map", DataType::List(kString), DataType::Map(kString), "map of string required"},
      {"map to set", DataType::Map(kString), DataType::Set(kString), "set of string required"},
      {"set element types", DataType::Set(kBool), list_of_numbers,
       "incorrect list element type: number required"},
      {"nested collection", DataType::Map(DataType::List(kBool)),
       DataType::Map(DataType::Set(kNumber)),
       "incorrect map element type: incorrect set element type: number required"},
      {"tuple to object", DataType::Tuple({}), Obj({{"a", kString}}), "object required"},
      {"object to tuple", Obj({}), DataType::Tuple({kString}), "tuple required"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TypeMismatchMessage(c.from, c.want), c.message);
  }
}

// The message is what a failed lookup reports, so a conversion that exists never meets it and
// one that does not gives exactly that text.
TEST(ConvertValue, MissingConversionReportsTheMismatchMessage) {
  // A list of bool has no conversion to a map of string, so this fails on the types, one level
  // down in attribute `a`.
  const DataValue value = DataValue::Object({{"a", DataValue::List({DataValue::True()})}});
  const DataType want = Obj({{"a", DataType::Map(kString)}});
  // The first check ties the error to TypeMismatchMessage and the second pins the literal text, so
  // a change that alters both sides alike still shows up.
  EXPECT_THAT(ConvertValue(value, want), ErrorIs(TypeMismatchMessage(value.type(), want)));
  EXPECT_THAT(ConvertValue(value, want), ErrorIs("attribute \"a\": map of string required"));
}

}  // namespace
}  // namespace values
