/*
 * Checks `ParseJSONTree` for sorted and insertion-ordered JSON objects alike, taking the library's
 * own `Json::parse` as the reference for accepted text. Failures are matched by their full
 * message, both for malformed text and for nesting beyond a limit. The last test builds the
 * deepest accepted document and then parses, copies, compares and dumps it on a stack of limited
 * size, so raising the depth limit also has to pass that measurement.
 */
#include "base/json_tree.h"

#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"
#include "testing/small_stack.h"

namespace base {
namespace {

using testing_vn::ErrorIs;
using testing_vn::IsOk;

// An empty fixture, there only to carry the type parameter. `nlohmann::json` keeps object keys
// sorted while `ordered_json` keeps them in insertion order, so a parser that misplaces members
// shows up in the second.
template <class Json>
class JSONTreeTest : public ::testing::Test {};
using JsonKinds = ::testing::Types<nlohmann::json, nlohmann::ordered_json>;
TYPED_TEST_SUITE(JSONTreeTest, JsonKinds);

TYPED_TEST(JSONTreeTest, GivesTheTreeTheLibrarysParserGives) {
  using Json = TypeParam;
  for (const std::string_view text : {
           R"(null)",
           R"( [1, -2, 3.5, 18446744073709551615, true, "t\u00e9xt", {}, []] )",
           R"({"z":1,"a":{"y":[{"b":null}],"x":"s"},"m":[[],[[]]]})",
           // A key given twice: its first place, its last value.
           R"({"b":1,"a":2,"b":3,"c":{"k":1,"k":[2]},"a":4})",
       }) {
    SCOPED_TRACE(text);
    auto tree = ParseJSONTree<Json>(text);
    ASSERT_THAT(tree, IsOk());
    const Json expected = Json::parse(text);
    EXPECT_EQ(*tree, expected);
    EXPECT_EQ(tree->dump(), expected.dump()) << "the same order of members";
  }
}

TYPED_TEST(JSONTreeTest, MalformedTextFailsWithTheParsersMessage) {
  using Json = TypeParam;
  EXPECT_THAT(ParseJSONTree<Json>(R"({"a":)"),
              ErrorIs("parse error at line 1, column 6: syntax error while parsing value - "
                      "unexpected end of input; expected '[', '{', or a literal"));
  // A complete value followed by more text must fail too: the 2 is the fifth character, hence
  // column 5.
  EXPECT_THAT(ParseJSONTree<Json>("[1] 2"),
              ErrorIs("parse error at line 1, column 5: syntax error while parsing value - "
                      "unexpected number literal; expected end of input"));
}

TYPED_TEST(JSONTreeTest, NestingDeeperThanTheLimitIsRefused) {
  using Json = TypeParam;
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_THAT(ParseJSONTree<Json>(nested(kMaxJSONTreeDepth)), IsOk());
  EXPECT_THAT(ParseJSONTree<Json>(nested(kMaxJSONTreeDepth + 1)),
              ErrorIs("JSON nesting exceeds the limit of 64 levels"));
  // As a hostile answer sends it: 60,000 levels before anything else.
  EXPECT_THAT(ParseJSONTree<Json>(R"({"x":)" + nested(60000) + R"(,"status":"success"})"),
              ErrorIs("JSON nesting exceeds the limit of 64 levels"));
  // The second argument replaces the default limit: three levels against a limit of two.
  EXPECT_THAT(ParseJSONTree<Json>(nested(3), 2),
              ErrorIs("JSON nesting exceeds the limit of 2 levels"));
}

// The deepest tree accepted, each of its levels an object that gains a key after its deep
// member, walked every way that recurses on the stack a serving thread may have, within half.
TYPED_TEST(JSONTreeTest, TheDeepestAcceptedTreeFitsAWorkerThreadStack) {
  using Json = TypeParam;
  std::string text;
  for (int i = 0; i < kMaxJSONTreeDepth; ++i) text += i % 2 == 0 ? R"({"deep":)" : "[";
  text += "1";
  // Closes in reverse order with the same parity test, so each bracket meets its opener. "deep"
  // sorts before "next" and no spaces are written, so the dump of either kind can equal `text`
  // exactly.
  for (int i = kMaxJSONTreeDepth - 1; i >= 0; --i) text += i % 2 == 0 ? R"(,"next":2})" : "]";
  const size_t used = testing_vn::RunWithStack(testing_vn::kWorkerStackBytes, [&] {
    auto tree = ParseJSONTree<Json>(text);
    ASSERT_THAT(tree, IsOk());
    const Json copy = *tree;
    EXPECT_TRUE(copy == *tree);
    EXPECT_EQ(copy.dump(), text);
  });
  EXPECT_LE(used, testing_vn::kWorkerStackBytes / 2);
}

}  // namespace
}  // namespace base
