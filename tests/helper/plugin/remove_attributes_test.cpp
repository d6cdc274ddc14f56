/*
 * Applies removeAttributes to parsed JSON state and compares the map it edits in place, together
 * with the log lines it writes. The type decides what may stay: objects lose undeclared members,
 * and the walk goes on through lists, sets and maps to the objects inside them.
 */
#include "helper/plugin/internal/remove_attributes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper/plugin/log_capture.h"
#include "helper/plugin/value_builders.h"

using helper::plugin::internal::removeAttributes;

namespace helper::plugin {
namespace {

using namespace testvals;
using vantor::Value;

// The text must be valid JSON with an object at the top, because the parse result is unwrapped
// without a check.
shims::JSONMap parse(std::string_view json) { return Value::ParseJSON(json)->map(); }

// Where a name stands matters as much as the name: gone is dropped from the top-level object but
// kept as a key of tags, whose type is a map.
TEST(RemoveAttributes, DropsMembersTheSchemaNoLongerHasAtEveryDepth) {
  const DataType rule = DataType::Object({{"port", DataType::Number()}});
  const DataType type = DataType::Object({
      {"name", DataType::String()},
      {"rules", DataType::List(rule)},
      {"pool", DataType::Set(rule)},
      {"tags", DataType::Map(DataType::String())},
      {"labels", DataType::Map(rule)},
  });
  shims::JSONMap state = parse(R"({
    "name": "a", "gone": 1,
    "rules": [{"port": 1, "proto": "tcp"}, {"port": 2}],
    "pool": [{"port": 3, "weight": 5}],
    "tags": {"gone": "kept, since map keys are data"},
    "labels": {"x": {"port": 4, "old": true}}
  })");
  LogCapture log;
  removeAttributes(state, type);
  EXPECT_EQ(Value::FromMap(state), Value::FromMap(parse(R"({
    "name": "a",
    "rules": [{"port": 1}, {"port": 2}],
    "pool": [{"port": 3}],
    "tags": {"gone": "kept, since map keys are data"},
    "labels": {"x": {"port": 4}}
  })")));
  // The order of the lines is left open, so the test does not depend on the order in which members
  // are visited.
  EXPECT_THAT(log.Lines(), ::testing::UnorderedElementsAre(
                               "[DEBUG] attribute \"gone\" no longer present in schema",
                               "[DEBUG] attribute \"proto\" no longer present in schema",
                               "[DEBUG] attribute \"weight\" no longer present in schema",
                               "[DEBUG] attribute \"old\" no longer present in schema"));
}

// Three attributes give two lines: the tuple's value is a list, not a map, and is passed over
// silently, so b stays although the object type inside does not declare it.
TEST(RemoveAttributes, LeavesMapsUnderDynamicAndOtherTypesAloneWithALogLine) {
  const DataType type = DataType::Object({
      {"any", DataType::Dynamic()},
      {"text", DataType::String()},
      {"tuple", DataType::Tuple({DataType::Object({{"a", DataType::String()}})})},
  });
  const shims::JSONMap original =
      parse(R"({"any": {"x": 1}, "text": {"y": 2}, "tuple": [{"a": "1", "b": "2"}]})");
  // Copied because the call edits its argument and the original is needed for the comparison.
  shims::JSONMap state = original;
  LogCapture log;
  removeAttributes(state, type);
  EXPECT_EQ(Value::FromMap(state), Value::FromMap(original));
  EXPECT_THAT(log.Lines(), ::testing::ElementsAre(
                               "[DEBUG] ignoring dynamic block: map[string]interface {}{\"x\":1}",
                               "[WARN] unexpected type values.String for map in json state"));
}

}  // namespace
}  // namespace helper::plugin
