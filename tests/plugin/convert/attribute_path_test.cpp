/*
 * Checks the conversion between a ValuePath and the protocol's AttributePath in both directions.
 * stepsOf flattens a protocol path to text, so the table can state expected paths as strings. Each
 * path in the table goes through both PathToAttributePath and pathToAttributePath, which differ
 * only at a key the protocol cannot express. The reverse tests build messages by hand, and a round
 * trip joins the two directions.
 */
#include "plugin/convert/attribute_path.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "values/number.h"

namespace plugin::convert {
namespace {

using values::DataType;
using values::DataValue;
using values::ElementStep;
using values::ValuePath;

// The steps of a protocol path as text: "a:name", "s:key", "i:index", "-" for no member.
std::string stepsOf(const vnplugin5::AttributePath& path) {
  std::string out;
  for (const auto& step : path.steps()) {
    if (!out.empty()) out += ' ';
    // A step with no member prints as "-" instead of vanishing, so a stray empty step would show
    // up in a comparison.
    switch (step.selector_case()) {
      case vnplugin5::AttributePath::Step::kAttributeName:
        out += "a:" + step.attribute_name();
        break;
      case vnplugin5::AttributePath::Step::kElementKeyString:
        out += "s:" + step.element_key_string();
        break;
      case vnplugin5::AttributePath::Step::kElementKeyInt:
        out += "i:" + std::to_string(step.element_key_int());
        break;
      case vnplugin5::AttributePath::Step::SELECTOR_NOT_SET:
        out += "-";
        break;
    }
  }
  return out;
}

// Element takes a whole value as the key, which lets the table try fractions, huge numbers,
// infinities and unknowns.
ValuePath withKey(const DataValue& key) { return ValuePath().Attribute("k").Element(key); }

TEST(PathToAttributePathTest, ConvertsEachStep) {
  const DataValue set_element = DataValue::Object({{"port", DataValue::Int(80)}});
  const DataValue huge = DataValue::NumberVal(*values::Number::Parse("1e30"));
  // Number keys become int64 by dropping the fraction, so -2.75 gives -2 and not -3, and by
  // clamping to the range, so 1e30 gives 9223372036854775807. At a set element or an unknown key
  // the diagnostic form ends the path, while the other leaves out that step and goes on: "a:rule"
  // against "a:rule a:port".
  const struct {
    const char* name;
    ValuePath path;
    std::string diagnostic;  // PathToAttributePath
    std::string replace;     // pathToAttributePath
  } kCases[] = {
      {"empty", ValuePath(), "", ""},
      {"map key", ValuePath().Attribute("tags").Key("env"), "a:tags s:env", "a:tags s:env"},
      {"list index", ValuePath().Attribute("list").Index(2), "a:list i:2", "a:list i:2"},
      {"empty name and key", ValuePath().Attribute("").Key(""), "a: s:", "a: s:"},
      {"set element", ValuePath().Attribute("rule").Element(set_element).Attribute("port"),
       "a:rule", "a:rule a:port"},
      {"negative index", withKey(DataValue::Int(-1)), "a:k i:-1", "a:k i:-1"},
      {"fraction truncates toward zero", withKey(DataValue::Double(2.75)), "a:k i:2", "a:k i:2"},
      {"negative fraction", withKey(DataValue::Double(-2.75)), "a:k i:-2", "a:k i:-2"},
      {"beyond int64 saturates", withKey(huge), "a:k i:9223372036854775807",
       "a:k i:9223372036854775807"},
      {"negative beyond int64", withKey(DataValue::Double(-1e19)), "a:k i:-9223372036854775808",
       "a:k i:-9223372036854775808"},
      {"fraction beyond int64",
       withKey(DataValue::NumberVal(*values::Number::Parse("10000000000000000000.5"))),
       "a:k i:9223372036854775807", "a:k i:9223372036854775807"},
      {"infinity", withKey(DataValue::NumberVal(values::Number::Infinity(true))),
       "a:k i:-9223372036854775808", "a:k i:-9223372036854775808"},
      {"unknown key stops", withKey(DataValue::Unknown(DataType::String())).Attribute("x"), "a:k",
       "a:k a:x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stepsOf(PathToAttributePath(c.path)), c.diagnostic);
    EXPECT_EQ(stepsOf(pathToAttributePath(c.path)), c.replace);
  }
}

TEST(AttributePathToPathTest, ConvertsEachStepAndSkipsEmptyOnes) {
  vnplugin5::AttributePath proto;
  proto.add_steps()->set_attribute_name("tags");
  proto.add_steps()->set_element_key_string("e\xCC\x81");  // e and a combining acute accent
  // A step with no member set adds nothing, so these four protocol steps give a path of three.
  proto.add_steps();
  proto.add_steps()->set_element_key_int(-3);
  // The key sent as two code points equals the single precomposed character, bytes C3 A9, so the
  // spelling of an accent does not split one key into two. The negative index is kept as it is.
  EXPECT_EQ(AttributePathToPath(proto), ValuePath().Attribute("tags").Key("\xC3\xA9").Index(-3));
  EXPECT_EQ(AttributePathToPath(vnplugin5::AttributePath()), ValuePath());
}

TEST(AttributePathToPathTest, RoundTripsNamedSteps) {
  // Only names, string keys and whole indexes are used here. A path through a set element would
  // not survive, since the forward conversion cuts it there.
  const ValuePath path = ValuePath().Attribute("a").Index(0).Key("k").Attribute("b");
  EXPECT_EQ(AttributePathToPath(PathToAttributePath(path)), path);
}

}  // namespace
}  // namespace plugin::convert
