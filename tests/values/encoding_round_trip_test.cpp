// Every kind of value through both value encodings and back.
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"
#include "testing/small_stack.h"
#include "values/convert.h"
#include "values/data_type.h"
#include "values/data_value.h"
#include "values/deepest_value.h"
#include "values/encoding_test_util.h"
#include "values/internal/transform.h"
#include "values/msgpack.h"
#include "values/type_json.h"
#include "values/value_json.h"

using values::internal::Transform;
using values::internal::TransformCallback;

namespace values {
namespace {

using testing_vn::IsOkAndHolds;
using namespace values_testing;  // the table shorthands

// The type is given to both the encoder and the decoder and can say less than the value does: with
// kDyn the value's own type has to travel in the encoding.
struct RoundTrip {
  const char* name;
  DataValue value;
  DataType type;
  // True unless a case says otherwise, so a new case goes through JSON as well.
  bool json = true;  // false for values JSON cannot hold (unknowns, infinities)
};

// Builds the table anew on each call. Many values sit at the edges of the encodings: the ends of
// the 64-bit integer ranges, numbers that no double holds exactly, nulls, unknowns, and empty
// collections, which have no element to show their element type.
std::vector<RoundTrip> Cases() {
  const DataType record = DataType::Object({{"fqdn", kStr},
                                            {"id", kStr},
                                            {"name", kStr},
                                            {"ttl", kStr},
                                            {"type", kStr},
                                            {"value", kStr},
                                            {"zone", kStr}});
  const DataType tuple = DataType::Tuple({kStr, kNum, DataType::List(kBool)});
  // The string of 70000 bytes is longer than the 65535 that a 16-bit length can state, so
  // MessagePack has to use its 32-bit string header.
  return {
      {"bools", DataValue::List({DataValue::True(), DataValue::False()}), DataType::List(kBool)},
      {"numbers",
       DataValue::List({DataValue::Int(0), DataValue::Int(-1), DataValue::Int(300),
                        DataValue::Int(std::numeric_limits<int64_t>::min()),
                        DataValue::Uint(std::numeric_limits<uint64_t>::max()),
                        DataValue::Double(-0.25), Num("0.1"),
                        Num("-123456789012345678901234567890.5"), Num("1e-300")}),
       DataType::List(kNum)},
      // JSON writes a double with the fewest digits that identify it as a double, and reads text
      // at a higher precision, so only MessagePack keeps such a number exactly.
      {"large double", DataValue::Double(std::ldexp(1.5, 70)), kNum, false},
      {"infinity", DataValue::NumberVal(Number::Infinity(true)), kNum, false},
      {"strings",
       DataValue::List(
           {Str(""), Str("a\"\\\n\t"), Str("\xc3\xa9\xe2\x82\xac"), Str(std::string(70000, 'x'))}),
       DataType::List(kStr)},
      {"nulls",
       DataValue::Tuple(
           {DataValue::Null(kStr), DataValue::Null(DataType::Map(kNum)), DataValue::Null(kDyn)}),
       DataType::Tuple({kStr, DataType::Map(kNum), kDyn})},
      {"unknowns", DataValue::List({DataValue::Unknown(kStr), Str("a")}), DataType::List(kStr),
       false},
      {"unknown object", DataValue::Unknown(record), record, false},
      {"record with one unknown",
       DataValue::Object({{"fqdn", Str("www.example.com")},
                          {"id", DataValue::Unknown(kStr)},
                          {"name", Str("www")},
                          {"ttl", Str("3600")},
                          {"type", Str("A")},
                          {"value", Str("192.0.2.1")},
                          {"zone", Str("example.com")}}),
       record, false},
      {"set of objects",
       DataValue::Set({DataValue::Object({{"a", DataValue::Int(2)}}),
                       DataValue::Object({{"a", DataValue::Int(1)}})}),
       DataType::Set(DataType::Object({{"a", kNum}}))},
      {"map of lists",
       DataValue::Map({{"x", DataValue::List({Str("1")})}, {"y", DataValue::EmptyList(kStr)}}),
       DataType::Map(DataType::List(kStr))},
      {"tuple", DataValue::Tuple({Str("a"), DataValue::Int(1), DataValue::EmptyList(kBool)}),
       tuple},
      {"empties",
       DataValue::Tuple({DataValue::EmptySet(kStr), DataValue::EmptyMap(kNum),
                         DataValue::EmptyObject(), DataValue::EmptyTuple()}),
       DataType::Tuple({DataType::Set(kStr), DataType::Map(kNum), DataType::EmptyObject(),
                        DataType::EmptyTuple()})},
      {"dynamic at the root", DataValue::Object({{"a", DataValue::List({Str("x")})}}), kDyn},
      {"dynamic inside",
       DataValue::Object({{"d", DataValue::Map({{"k", DataValue::Int(1)}})}, {"s", Str("x")}}),
       DataType::Object({{"d", kDyn}, {"s", kStr}})},
      {"list of dynamic", DataValue::List({DataValue::Tuple({Str("x"), DataValue::True()})}),
       DataType::List(kDyn)},
      {"unknown dynamic", DataValue::List({DataValue::Unknown(kDyn)}), DataType::List(kDyn), false},
  };
}

TEST(EncodingRoundTrip, EveryKindThroughMsgpack) {
  for (const RoundTrip& c : Cases()) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> bytes = EncodeMsgpack(c.value, c.type);
    // ASSERT ends the whole test at the first value that does not encode, because there are no
    // bytes to decode; a wrong result in the next step fails the test but lets the loop go on to
    // the other cases.
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    EXPECT_THAT(DecodeMsgpack(*bytes, c.type), IsOkAndHolds(c.value));
  }
}

// MessagePack values delimit themselves, so no proper prefix of an encoding decodes.
TEST(EncodingRoundTrip, EveryProperPrefixOfAnEncodingFails) {
  for (const RoundTrip& c : Cases()) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> bytes = EncodeMsgpack(c.value, c.type);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    // Each prefix is decoded from its start, so the work grows with the square of the length; the
    // strings case alone would add more than 70000 decodes.
    if (bytes->size() > 4096) continue;
    for (size_t n = 0; n < bytes->size(); ++n) {
      base::Result<DataValue> got = DecodeMsgpack(std::string_view(*bytes).substr(0, n), c.type);
      ASSERT_FALSE(got.has_value()) << "a prefix of " << n << " bytes decoded";
      const std::string& message = got.error().message();
      // Empty input is reported as EOF and a value cut short as unexpected EOF; the message about
      // a number is accepted at either length.
      EXPECT_TRUE(message == (n == 0 ? "EOF" : "unexpected EOF") || message == "number is required")
          << n << ": " << message;
    }
  }
}

TEST(EncodingRoundTrip, EveryKnownKindThroughJSON) {
  for (const RoundTrip& c : Cases()) {
    if (!c.json) continue;
    SCOPED_TRACE(c.name);
    base::Result<std::string> text = EncodeValueJSON(c.value, c.type);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    // A JSON array does not show whether it was a list or a tuple, so the cases with kDyn pass
    // only if the encoding keeps the type: the list in the dynamic root case must not come back as
    // a tuple.
    EXPECT_THAT(DecodeValueJSON(*text, c.type), IsOkAndHolds(c.value));
  }
}

// Provider calls overlap: one type and one set of values are shared by every call at once.
TEST(EncodingRoundTrip, ConcurrentCallsShareTypesAndValues) {
  // Built once and only read from here on; the threads take these cases and the expected bytes by
  // reference, without a lock.
  const std::vector<RoundTrip> cases = Cases();
  std::vector<std::string> expected;
  for (const RoundTrip& c : cases) expected.push_back(*EncodeMsgpack(c.value, c.type));
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
          base::Result<DataValue> value = DecodeMsgpack(expected[i], cases[i].type);
          // A failed decode leaves no value to encode, so an empty result stands in, and the check
          // of value that follows counts the mismatch.
          base::Result<std::string> bytes =
              value ? EncodeMsgpack(*value, cases[i].type) : base::Result<std::string>();
          // Decoding and encoding again must give the same bytes, which also requires a fixed
          // order for set elements and map keys.
          if (!value || !bytes || *bytes != expected[i]) ++mismatches;
        }
      }
    });
  }
  // Joining must come before the total is read and before the vectors go out of scope, as the
  // threads hold references to them. Destroying a thread that was not joined would end the
  // program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// The deepest value the decoders accept, walked every recursive way on the stack that a call's
// thread may have, within half of it: its type through type JSON, the value through both
// encodings (typed and as a dynamic value, which carries its type along), equality, conversion,
// transform and printing. Every value made here is also destroyed on that thread.
TEST(EncodingRoundTrip, TheDeepestValuesFitAWorkerThreadStack) {
  const std::vector<Level> levels = {Level::kList, Level::kSet, Level::kMap, Level::kObject,
                                     Level::kTuple};
  const size_t used = testing_vn::RunWithStack(testing_vn::kWorkerStackBytes, [&] {
    // The leaf is text that reads as a number, so that the same value can later be converted to
    // one with a kNum leaf.
    const TypedValue deepest = DeepestValue(levels, {kStr, Str("1")});
    // DeepestValue wraps the leaf kMaxNestingDepth - 1 times and the leaf is the last level; this
    // guards against measuring a shallower value. On failure it returns from the lambda only.
    ASSERT_EQ(deepest.type.depth(), kMaxNestingDepth);
    const base::Result<std::string> type_json = TypeToJSON(deepest.type);
    ASSERT_TRUE(type_json.has_value()) << type_json.error().message();
    EXPECT_THAT(TypeFromJSON(*type_json), IsOkAndHolds(deepest.type));
    EXPECT_THAT(FriendlyTypeName(deepest.type), ::testing::StartsWith("list of set of map of"));

    for (const DataType& type : {deepest.type, kDyn}) {
      SCOPED_TRACE(FriendlyTypeName(type));
      const base::Result<std::string> bytes = EncodeMsgpack(deepest.value, type);
      ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
      EXPECT_THAT(DecodeMsgpack(*bytes, type), IsOkAndHolds(deepest.value));
      const base::Result<std::string> text = EncodeValueJSON(deepest.value, type);
      ASSERT_TRUE(text.has_value()) << text.error().message();
      EXPECT_THAT(DecodeValueJSON(*text, type), IsOkAndHolds(deepest.value));
    }

    // The leaf string becomes a number only when every level is converted.
    const TypedValue numbers = DeepestValue(levels, {kNum, DataValue::Int(1)});
    EXPECT_THAT(ConvertValue(deepest.value, numbers.type), IsOkAndHolds(numbers.value));
    // Equals gives a value that can itself be unknown; nothing in this one is, so the answer must
    // be known and true.
    EXPECT_TRUE(deepest.value.Equals(deepest.value).IsTrue());
    // Changes nothing, so the result of Transform must equal its input.
    const TransformCallback same = [](const ValuePath&, const DataValue& v) { return v; };
    EXPECT_THAT(Transform(deepest.value, same), IsOkAndHolds(deepest.value));
    // Lists, sets and tuples open with [ and maps and objects with map[, so the prefix reads list,
    // set, map (k), object (a), tuple, and then list, set, map again as the levels repeat.
    EXPECT_THAT(base::Sprintf("%v", deepest.value),
                ::testing::StartsWith("[[map[k:map[a:[[[map[k:"));
  });
  // Checked outside the lambda, so it runs even when an ASSERT inside returned early; the figure
  // then covers only the steps that ran.
  EXPECT_LE(used, testing_vn::kWorkerStackBytes / 2);
}

}  // namespace
}  // namespace values
