/*
 * Builds value paths step by step, then compares them, attaches them to errors and prints them.
 * Chained calls append steps in order, WrapPathError puts an outer path in front of the one an
 * error carries, and ErrorValuePath reads the result back.
 */
#include "values/value_path.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "printers.h"
#include "testing/matchers.h"

namespace values {
namespace {

TEST(ValuePath, BuildsAndCompares) {
  const ValuePath path = ValuePath().Attribute("a").Index(0).Key("k");
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(std::get<AttributeStep>(path[0]).name, "a");
  EXPECT_EQ(std::get<ElementStep>(path[1]).key, DataValue::Int(0));
  EXPECT_EQ(std::get<ElementStep>(path[2]).key, DataValue::String("k"));
  EXPECT_EQ(path, ValuePath().Attribute("a").Concat(ValuePath().Index(0).Key("k")));
  EXPECT_NE(path, ValuePath().Attribute("a").Index(1).Key("k"));
  // Equality covers the kind of step and of key, not just the text: attribute "0", string key "0"
  // and number index 0 give three different paths.
  EXPECT_NE(ValuePath().Attribute("0"), ValuePath().Key("0"));
  EXPECT_NE(ValuePath().Index(0), ValuePath().Key("0"));
}

TEST(ValuePathError, WrappingPrefixesTheOuterPath) {
  const base::Error inner = NewValuePathError(ValuePath().Attribute("b"), "a number is required");
  const base::Error wrapped = WrapPathError(inner, ValuePath().Attribute("a"));
  EXPECT_EQ(wrapped.message(), "a number is required");
  ASSERT_NE(ErrorValuePath(wrapped), nullptr);
  EXPECT_EQ(*ErrorValuePath(wrapped), ValuePath().Attribute("a").Attribute("b"));
  // The inner error is untouched.
  EXPECT_EQ(*ErrorValuePath(inner), ValuePath().Attribute("b"));

  const base::Error plain("boom");
  EXPECT_EQ(ErrorValuePath(plain), nullptr);
  // With no path to prefix, the outer path becomes the whole path.
  const base::Error placed = WrapPathError(plain, ValuePath().Index(2));
  EXPECT_EQ(placed.message(), "boom");
  EXPECT_EQ(*ErrorValuePath(placed), ValuePath().Index(2));

  const base::Error formatted = ValuePathErrorf(ValuePath(), "need %d, got %q", 3, "x");
  EXPECT_EQ(formatted.message(), "need 3, got \"x\"");
  // An empty path still counts as attached, so the pointer is non-null here, unlike for the plain
  // error above.
  EXPECT_TRUE(ErrorValuePath(formatted)->empty());
}

TEST(ValuePath, Formatting) {
  const ValuePath path = ValuePath().Attribute("rec").Index(3).Key("k\"").Element(
      DataValue::Unknown(DataType::String()));
  // String keys are quoted and escaped, while numbers and the unknown key stay bare.
  EXPECT_EQ(base::Sprintf("%v", path), ".rec[3][\"k\\\"\"][unknown]");
  EXPECT_EQ(base::Sprintf("%#v", ValuePath().Attribute("a").Index(0)),
            "values.ValuePath{values.AttributeStep{Name:\"a\"}, "
            "values.ElementStep{Key:values.NumberVal(0)}}");
  EXPECT_EQ(base::Sprintf("[%v] %T", ValuePath(), path), "[] values.ValuePath");
}

}  // namespace
}  // namespace values
