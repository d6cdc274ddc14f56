/*
 * Exercises the dynamic value type: formatting, copying, equality, access by kind, and JSON in
 * both directions. Copies share their nodes until DeepCopy rebuilds them, so several tests compare
 * addresses as well as contents. The JSON tests also fix the nesting limit and check that the
 * deepest accepted text can be parsed, copied, compared and printed on a worker-sized stack.
 */
#include "vantor/value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "testing/matchers.h"
#include "testing/small_stack.h"

namespace vantor {
namespace {

using ::testing_vn::ErrorIs;
using ::testing_vn::IsOkAndHolds;

// A set payload over a plain list, standing in for the framework's hash-keyed set.
class ListSet : public SetPayload {
 public:
  explicit ListSet(std::vector<Value> items) : items_(std::move(items)) {}
  std::vector<Value> Elements() const override { return items_; }
  // Order counts, since the element lists are compared one by one; the other payload is read
  // through its interface and need not be a ListSet.
  bool Equals(const SetPayload& other) const override { return items_ == other.Elements(); }
  std::shared_ptr<const SetPayload> Clone() const override {
    // Counted so that a test can tell a real clone from a shared pointer.
    ++clones;
    return std::make_shared<ListSet>(items_);
  }
  void Format(std::string& out, const base::FormatSpec&) const override {
    // The requested verb is ignored, so the same text is written whatever the format asks for.
    out += base::Sprintf("*Set(%v)", items_);
  }
  std::string TypeName() const override { return "*schema.Set"; }

  // Shared by all instances and never reset by the class, so a test must zero it before counting.
  static inline int clones = 0;

 private:
  std::vector<Value> items_;
};

// Keys are given out of order, b before a, so that the formatting cases show them being sorted.
// Null, a nested list and a nested map are included to take the recursive paths.
Value sample() {
  return Value::FromMap({
      {"b", Value::FromList({Value::String("x"), Value::Int(3), Value()})},
      {"a", Value::Float(1.5)},
      {"c", Value::FromMap({{"k", Value::Bool(true)}})},
  });
}

TEST(Value, FormatsWithGoVerbs) {
  const struct {
    const char* name;
    const char* format;
    Value value;
    const char* want;
  } kCases[] = {
      {"absent", "%v", Value(), "<nil>"},
      {"absent type", "%T", Value(), "<nil>"},
      {"int source", "%#v", Value::Int(7), "7"},
      {"float whole", "%v", Value::Float(2), "2"},
      {"float type", "%T", Value::Float(2), "float64"},
      {"string plain", "%v", Value::String("a b"), "a b"},
      {"string source", "%#v", Value::String("a\"b"), "\"a\\\"b\""},
      {"string quoted", "%q", Value::String("x"), "\"x\""},
      {"nested plain", "%v", sample(), "map[a:1.5 b:[x 3 <nil>] c:map[k:true]]"},
      {"nested source", "%#v", sample(),
       "map[string]interface {}{\"a\":1.5, \"b\":[]interface {}{\"x\", 3, interface {}(nil)}, "
       "\"c\":map[string]interface {}{\"k\":true}}"},
      {"map type", "%T", sample(), "map[string]interface {}"},
      {"list type", "%T", Value::FromList({}), "[]interface {}"},
      {"set", "%v", Value::FromSet(std::make_shared<ListSet>(std::vector{Value::Int(1)})),
       "*Set([1])"},
      {"set type", "%T", Value::FromSet(std::make_shared<ListSet>(std::vector<Value>{})),
       "*schema.Set"},
      {"bad verb on map", "%d", Value::FromMap({}), "%!d(map[string]interface {}=map[])"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A verb that does not fit is reported in the output, with type and value, and does not fail:
    // %d on a map gives %!d(map[string]interface {}=map[]).
    EXPECT_EQ(base::Sprintf(c.format, c.value), c.want);
  }
}

TEST(Value, ContainersOfValuesPrintAsInterfaceCollections) {
  const std::vector<Value> list = {Value::String("a"), Value::Int(1)};
  // Plain containers print with the same interface types as a Value that wraps them.
  EXPECT_EQ(base::Sprintf("%#v", list), "[]interface {}{\"a\", 1}");
  EXPECT_EQ(base::Sprintf("%T", Value::Map{}), "map[string]interface {}");
}

TEST(Value, CopiesShareNodesAndDeepCopyDoesNot) {
  const Value original = sample();
  const Value copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  // Same address: copying a Value does not copy the map beneath it.
  EXPECT_EQ(&copy.map(), &original.map());

  const Value deep = original.DeepCopy();
  EXPECT_EQ(deep, original);
  EXPECT_NE(&deep.map(), &original.map());
  // The inner list is checked too, because copying just the top map would pass the test above it.
  EXPECT_NE(&deep.Find("b")->list(), &original.Find("b")->list());

  ListSet::clones = 0;
  const Value set = Value::FromSet(std::make_shared<ListSet>(std::vector{Value::Int(1)}));
  // The set is nested in a map, so the deep copy has to reach it by recursion and clone it exactly
  // once.
  const Value deep_set = Value::FromMap({{"s", set}}).DeepCopy();
  EXPECT_EQ(ListSet::clones, 1);
  EXPECT_NE(deep_set.Find("s")->set_ptr(), set.set_ptr());
  EXPECT_EQ(*deep_set.Find("s"), set);
}

TEST(Value, EqualityIsStructuralAndKindStrict) {
  EXPECT_EQ(sample(), sample());
  // No conversion takes place between kinds, so 1 and 1.0 differ, and so do null and the empty
  // string.
  EXPECT_NE(Value::Int(1), Value::Float(1));
  EXPECT_NE(Value(), Value::String(""));
  // A trailing null still counts as an element, so the lengths differ.
  EXPECT_NE(Value::FromList({Value::Int(1)}), Value::FromList({Value::Int(1), Value()}));
  EXPECT_NE(Value::FromMap({{"a", Value::Int(1)}}), Value::FromMap({{"b", Value::Int(1)}}));
}

TEST(Value, WrongKindAccessIsAProgrammingError) {
  try {
    (void)Value::String("x").map();
    FAIL() << "no exception";
  } catch (const base::ProgrammingError& e) {
    EXPECT_STREQ(e.what(), "value of kind string used as map");
  }
  // Find is the lenient way in: on a value that is not a map, or for a missing key, it gives null
  // where map() would throw.
  EXPECT_EQ(Value::String("x").Find("a"), nullptr);
  EXPECT_EQ(sample().Find("z"), nullptr);
}

TEST(Value, ParsesJSONWithEitherNumberForm) {
  const std::string text =
      R"({"n":12345678901234567890123,"i":5,"f":0.10,"l":[true,null],"s":"é"})";
  // By default every number becomes a float, even the whole number 5. The 23-digit n is left
  // unchecked here, as a double cannot hold all its digits.
  auto doubles = Value::ParseJSON(text);
  ASSERT_TRUE(doubles.has_value());
  EXPECT_EQ(*doubles->Find("i"), Value::Float(5));
  EXPECT_EQ(*doubles->Find("f"), Value::Float(0.1));
  EXPECT_EQ(*doubles->Find("l"), Value::FromList({Value::Bool(true), Value()}));
  EXPECT_EQ(*doubles->Find("s"), Value::String("é"));

  // Text mode keeps the digits as written: n loses nothing and 0.10 keeps its trailing zero.
  auto texts = Value::ParseJSON(text, JsonNumbers::kText);
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(*texts->Find("n"), Value::Number("12345678901234567890123"));
  EXPECT_EQ(*texts->Find("i"), Value::Number("5"));
  EXPECT_EQ(*texts->Find("f"), Value::Number("0.10"));
  EXPECT_EQ(base::Sprintf("%T", *texts->Find("f")), "json.Number");
}

TEST(Value, DuplicateJSONKeysKeepTheLast) {
  EXPECT_THAT(Value::ParseJSON(R"({"a":1,"a":2})"),
              IsOkAndHolds(Value::FromMap({{"a", Value::Float(2)}})));
}

TEST(Value, RejectsMalformedAndTooDeepJSON) {
  EXPECT_THAT(Value::ParseJSON("{\"a\":"),
              ErrorIs("[json.exception.parse_error.101] parse error at line 1, column 6: syntax "
                      "error while parsing value - unexpected end of input; expected '[', '{', or "
                      "a literal"));
  // Far beyond the limit, the input must still end in an ordinary error and not exhaust the stack.
  EXPECT_THAT(Value::ParseJSON(std::string(20000, '[') + std::string(20000, ']')),
              ErrorIs("JSON nesting exceeds 256 levels"));
  // 257 levels are one too many, and 256 below is the last depth accepted.
  EXPECT_THAT(Value::ParseJSON(std::string(257, '[') + std::string(257, ']')),
              ErrorIs("JSON nesting exceeds 256 levels"));
  EXPECT_THAT(Value::ParseJSON(std::string(256, '[') + std::string(256, ']')), testing_vn::IsOk());
}

// The deepest JSON accepted, walked every recursive way on the stack a call's thread may have,
// within half of it.
TEST(Value, TheDeepestAcceptedJSONFitsAWorkerThreadStack) {
  std::string text;
  // Lists at even levels and maps at odd ones make 256 levels in all, so both kinds of recursion
  // are measured at the limit.
  for (int i = 0; i < 256; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
  text += "1";
  // Counts down so that each bracket closes the level opened with the same index.
  for (int i = 255; i >= 0; --i) text += i % 2 == 0 ? "]" : "}";
  const size_t used = testing_vn::RunWithStack(testing_vn::kWorkerStackBytes, [&] {
    auto parsed = Value::ParseJSON(text);
    // A failed ASSERT leaves just the lambda, so the stack check after it still runs.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    const Value copy = parsed->DeepCopy();
    EXPECT_TRUE(copy == *parsed);
    // The number reads back as a float, written "1.0".
    EXPECT_EQ(copy.DumpJSON(),
              text.substr(0, text.find('1')) + "1.0" + text.substr(text.find('1') + 1));
    EXPECT_THAT(base::Sprintf("%v", copy), ::testing::StartsWith("[map[k:[map[k:"));
    EXPECT_THAT(base::Sprintf("%#v", copy), ::testing::StartsWith("[]interface {}{map[string]"));
  });
  // Half the stack is kept free for the frames of whatever calls these functions on a real worker
  // thread.
  EXPECT_LE(used, testing_vn::kWorkerStackBytes / 2);
}

TEST(Value, JSONRoundTrips) {
  const Value v = Value::FromMap({
      {"i", Value::Int(-3)},
      {"f", Value::Float(0.25)},
      {"big", Value::Number("18446744073709551615")},
      {"n", Value::Number("1.5e3")},
      {"l", Value::FromList({Value(), Value::String("x")})},
      {"nan", Value::Float(std::nan(""))},
  });
  // NaN has no JSON form and becomes null. Number text is written as a number and not as a string:
  // 1.5e3 comes out as 1500.0, while 18446744073709551615 keeps every digit.
  EXPECT_EQ(v.DumpJSON(),
            R"({"big":18446744073709551615,"f":0.25,"i":-3,"l":[null,"x"],"n":1500.0,"nan":null})");
  const Value back = Value::FromJSON(nlohmann::json::parse(v.DumpJSON()));
  // FromJSON keeps -3 an integer, unlike ParseJSON with its default number form.
  EXPECT_EQ(*back.Find("i"), Value::Int(-3));
  // This is 2^64 - 1, beyond a signed 64-bit integer, so it comes back as a float.
  EXPECT_EQ(*back.Find("big"), Value::Float(18446744073709551615.0));
  EXPECT_EQ(*back.Find("l"), *v.Find("l"));
}

}  // namespace
}  // namespace vantor
