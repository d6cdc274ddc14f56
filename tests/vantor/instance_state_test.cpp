/*
 * Covers the life of an instance state: filling in missing maps, deep copying under its lock,
 * conversion to a typed object, and storage as JSON. Attributes and Meta are optional maps, and
 * the difference between absent and empty survives storage. Ephemeral data is carried by a copy
 * but not by the stored form.
 */
#include "vantor/instance_state.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace vantor {
namespace {

using ::testing_vn::ErrorIs;
using ::testing_vn::IsOkAndHolds;
using values::DataType;
using values::DataValue;

TEST(InstanceState, InitCreatesOnlyMissingMaps) {
  InstanceState s;
  s.Meta = Value::Map{{"schema_version", Value::String("1")}};
  s.init();
  ASSERT_TRUE(s.Attributes.has_value());
  EXPECT_TRUE(s.Attributes->empty());
  ASSERT_TRUE(s.Ephemeral.ConnInfo.has_value());
  // The entry set before init is still there, so an existing map is not replaced.
  EXPECT_EQ(s.Meta->size(), 1u);
}

TEST(InstanceState, DeepCopySharesNothing) {
  InstanceState s;
  s.ID = "abc";
  s.Attributes = Flatmap{{"zone", "example.com"}};
  s.Meta = Value::Map{{"timeouts", Value::FromMap({{"create", Value::Int(60)}})}};
  s.Tainted = true;
  s.Ephemeral.Type = "dyn_record";

  std::unique_ptr<InstanceState> copy = s.DeepCopy();
  EXPECT_EQ(copy->ID, "abc");
  EXPECT_EQ(copy->Attributes, s.Attributes);
  EXPECT_EQ(copy->Meta, s.Meta);
  EXPECT_TRUE(copy->Tainted);
  EXPECT_EQ(copy->Ephemeral.Type, "dyn_record");
  // Equal contents would not reveal a shared node, so the addresses of the nested maps are
  // compared.
  EXPECT_NE(&copy->Meta->at("timeouts").map(), &s.Meta->at("timeouts").map());

  (*copy->Attributes)["zone"] = "other.com";
  EXPECT_EQ(s.Attributes->at("zone"), "example.com");
}

TEST(InstanceState, CopiesMayBeTakenWhileOthersHoldTheLock) {
  InstanceState s;
  // Set before the thread starts, because the writer dereferences the optional map without
  // checking it.
  s.Attributes = Flatmap{};
  std::thread writer([&s] {
    for (int i = 0; i < 500; ++i) {
      s.Lock();
      (*s.Attributes)[std::to_string(i)] = "v";
      s.Unlock();
    }
  });
  for (int i = 0; i < 50; ++i) {
    // No lock is taken here: DeepCopy has to take it itself, or it could read the map in the
    // middle of an insert.
    auto copy = s.DeepCopy();
    // A copy may fall anywhere in the writer's run, so only the upper bound is certain.
    EXPECT_LE(copy->Attributes->size(), 500u);
  }
  writer.join();
  EXPECT_EQ(s.DeepCopy()->Attributes->size(), 500u);
}

TEST(InstanceState, AttrsAsObjectValueWritesTheID) {
  const DataType t = DataType::Object({{"id", DataType::String()}, {"ttl", DataType::Number()}});
  InstanceState s;
  s.ID = "123";
  // The ID field supplies "id" although the state has no attributes, and the missing ttl becomes a
  // null of its own type.
  EXPECT_THAT(s.AttrsAsObjectValue(t),
              IsOkAndHolds(DataValue::Object({{"id", DataValue::String("123")},
                                              {"ttl", DataValue::Null(DataType::Number())}})));
  // The conversion changes the state: it creates the attribute map and writes the ID into it.
  EXPECT_EQ(s.Attributes, (Flatmap{{"id", "123"}}));

  // Without a state the result is still an object, with each attribute null.
  EXPECT_THAT(InstanceState::AttrsAsObjectValue(nullptr, t),
              IsOkAndHolds(DataValue::Object({{"id", DataValue::Null(DataType::String())},
                                              {"ttl", DataValue::Null(DataType::Number())}})));

  InstanceState bad;
  // Text that does not parse as a number gives an error naming the attribute, not a null.
  bad.Attributes = Flatmap{{"ttl", "soon"}};
  EXPECT_THAT(bad.AttrsAsObjectValue(t),
              ErrorIs("invalid value for \"ttl\" in state: a number is required"));
}

TEST(InstanceState, RoundTripsItsStoredForm) {
  InstanceState s;
  s.ID = "abc";
  s.Attributes = Flatmap{{"id", "abc"}, {"ttl", "300"}};
  s.Meta = Value::Map{{"schema_version", Value::Int(1)}, {"list", Value::FromList({})}};
  s.Ephemeral.Type = "dyn_record";
  const std::string text = s.ToJSON();
  // Keys come out in alphabetical order, which makes the text comparable, and the Ephemeral type
  // is left out.
  EXPECT_EQ(
      text,
      R"({"attributes":{"id":"abc","ttl":"300"},"id":"abc","meta":{"list":[],"schema_version":1},"tainted":false})");

  auto back = InstanceState::FromJSON(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->ID, "abc");
  EXPECT_EQ(back->Attributes, s.Attributes);
  // The generic decoder reads numbers as floats.
  EXPECT_EQ(back->Meta->at("schema_version"), Value::Float(1));
  EXPECT_TRUE(back->Ephemeral.Type.empty());

  // Absent maps are written as null and read back as absent, not as empty maps.
  EXPECT_EQ(InstanceState().ToJSON(), R"({"attributes":null,"id":"","meta":null,"tainted":false})");
  auto empty = InstanceState::FromJSON(InstanceState().ToJSON());
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->Attributes.has_value());
  EXPECT_FALSE(empty->Meta.has_value());
}

TEST(InstanceState, RejectsStoredFormsOfTheWrongShape) {
  // Each text is valid JSON, so these errors come from the shape checks and not from the parser.
  const struct {
    const char* text;
    const char* error;
  } kCases[] = {
      {"[]", "invalid instance state: not an object"},
      {R"({"id":1})", "invalid instance state: \"id\" is not a string"},
      {R"({"attributes":{"a":1}})", "invalid instance state: attribute \"a\" is not a string"},
      {R"({"attributes":[]})", "invalid instance state: \"attributes\" is not an object"},
      {R"({"meta":"x"})", "invalid instance state: \"meta\" is not an object"},
      {R"({"tainted":"yes"})", "invalid instance state: \"tainted\" is not a bool"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(InstanceState::FromJSON(c.text), ErrorIs(c.error));
  }
  // Just the start is matched, as the rest is the JSON library's own wording.
  EXPECT_THAT(
      InstanceState::FromJSON("{"),
      ErrorIs(::testing::StartsWith("invalid instance state: [json.exception.parse_error")));
}

}  // namespace
}  // namespace vantor
