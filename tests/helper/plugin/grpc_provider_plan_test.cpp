// The provider service's planning of changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "adapter_fixture.h"
#include "helper/plugin/private_data.h"
#include "plugin/convert/attribute_path.h"
#include "vantor/instance_state.h"

namespace helper::plugin::testprov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using values::DataValue;
using values::ValuePath;
using vantor::Value;

// The paths keep the order of the response, and the tests compare that order: the attribute that
// forces replacement comes first and id last.
std::vector<ValuePath> replacePaths(const vnplugin5::PlanResourceChange::Response& plan) {
  std::vector<ValuePath> paths;
  for (const auto& path : plan.requires_replace()) {
    paths.push_back(::plugin::convert::AttributePathToPath(path));
  }
  return paths;
}

// Bytes that do not decode are recorded as a failure and printed, and an empty map is returned so
// that the caller's comparison can still run. A function with a return value cannot use the ASSERT
// macros.
Value::Map privateOf(std::string_view bytes) {
  auto decoded = DecodePrivateData(bytes);
  EXPECT_TRUE(decoded.has_value()) << bytes;
  return decoded ? *decoded : Value::Map{};
}

// The timeouts meta entry of the declared create and update limits, in nanoseconds.
const std::pair<const std::string, Value> kDeclaredTimeouts = {
    std::string(vantor::kTimeoutsKey),
    Value::FromMap({{"create", Value::Float(600e9)}, {"update", Value::Float(300e9)}})};

class PlanTest : public AdapterTest {
 protected:
  values::DataType note() const { return ResourceType("ex_note"); }

  // An instance as planned and applied from `config`; its state and private data.
  std::pair<DataValue, std::string> Existing(std::string_view config) {
    // The instance is really created through the service, so the state and private data have the
    // form that later calls get from a host. The first note of a test gets the identifier n-1,
    // which the proposed values below rely on.
    const auto applied = PlanAndApply(Null(note()), Note(config));
    return {Decoded(applied.new_state(), note()), applied.private_()};
  }
};

TEST_F(PlanTest, ACreationPlansUnknownComputedValuesAndANewIdentifier) {
  const auto plan = Plan("ex_note", Null(note()), Note(R"({"title":"t","checksum":"abc"})"));
  EXPECT_THAT(DiagnosticsOf(plan), IsEmpty());
  EXPECT_TRUE(plan.legacy_type_system());
  // id and size are computed and not configured, so their values are not known until the apply.
  // Attributes that are merely unset, such as body, are planned as null instead.
  const DataValue unknown_id = DataValue::Unknown(values::DataType::String());
  const DataValue unknown_size = DataValue::Unknown(values::DataType::Number());
  EXPECT_EQ(Decoded(plan.planned_state(), note()),
            DataValue::Object({{"id", unknown_id},
                               {"title", DataValue::String("t")},
                               {"body", Null(values::DataType::String())},
                               {"size", unknown_size},
                               {"labels", Null(values::DataType::Map(values::DataType::String()))},
                               {"tags", Null(values::DataType::List(values::DataType::String()))},
                               {"checksum", DataValue::String("sum:abc")},
                               {"timeouts", Null(note().AttributeType("timeouts"))}}));
  // Setting an attribute that forces replacement counts as changing it.
  EXPECT_THAT(replacePaths(plan),
              ElementsAre(ValuePath().Attribute("title"), ValuePath().Attribute("id")));
  // The configured value that the state function saw travels to the apply.
  EXPECT_EQ(
      privateOf(plan.planned_private()),
      (Value::Map{kDeclaredTimeouts,
                  {"_new_extra_shim", Value::FromMap({{"checksum", Value::String("abc")}})}}));
}

TEST_F(PlanTest, AnUnchangedInstancePlansExactlyWhatTheHostHolds) {
  const auto [state, private_data] = Existing(R"({"title":"t","body":"b","tags":["x"]})");
  // The proposed value repeats the computed id and size of the existing instance. With "b" as body
  // the size is 1; any other number would be a difference from the state.
  const auto plan =
      Plan("ex_note", state, Note(R"({"id":"n-1","title":"t","body":"b","size":1,"tags":["x"]})"),
           private_data);
  EXPECT_THAT(DiagnosticsOf(plan), IsEmpty());
  // Bytes are compared here, which is stricter than comparing decoded values: an unchanged plan
  // must not even encode the state differently.
  EXPECT_EQ(plan.planned_state().msgpack(), Encoded(state, note()).msgpack());
  EXPECT_EQ(plan.planned_private(), private_data);
  EXPECT_THAT(plan.requires_replace(), IsEmpty());
}

TEST_F(PlanTest, NullAgainstEmptyIsNoChange) {
  // The prior state holds an empty string, list and map where the configuration has nothing. The
  // plan keeps the prior forms instead of turning them into null, so no change is shown for them.
  const DataValue prior = Note(R"({"id":"n-1","title":"t","body":"","tags":[],"labels":{}})");
  const auto plan = Plan("ex_note", prior, Note(R"({"id":"n-1","title":"t"})"), "{}");
  EXPECT_THAT(DiagnosticsOf(plan), IsEmpty());
  EXPECT_EQ(Decoded(plan.planned_state(), note()), prior);
  EXPECT_THAT(plan.requires_replace(), IsEmpty());
}

TEST_F(PlanTest, ChangesThatForceANewInstanceNameTheirAttributes) {
  const auto [state, private_data] = Existing(R"({"title":"t","body":"b","labels":{"k":"v"}})");
  const struct {
    std::string_view name;
    std::string_view proposed;
    std::vector<ValuePath> replace;
  } kCases[] = {
      {"an attribute in place",
       R"({"id":"n-1","title":"t","body":"new","size":1,
                                     "labels":{"k":"v"}})",
       {}},
      {"the title",
       R"({"id":"n-1","title":"u","body":"b","size":1,"labels":{"k":"v"}})",
       {ValuePath().Attribute("title"), ValuePath().Attribute("id")}},
      {"an element of the labels: the map itself",
       R"({"id":"n-1","title":"t","body":"b","size":1,"labels":{"k":"w"}})",
       {ValuePath().Attribute("labels"), ValuePath().Attribute("id")}},
  };
  // Each row plans against the same existing instance, which works because planning leaves the
  // instance as it is. Changing labels.k from "v" to "w" names labels as a whole, not the element.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto plan = Plan("ex_note", state, Note(c.proposed), private_data);
    EXPECT_THAT(DiagnosticsOf(plan), IsEmpty());
    EXPECT_EQ(replacePaths(plan), c.replace);
    // The planned state equals the proposal even where a new instance is required: id stays n-1,
    // and the need for a replacement is told through the paths alone. In the first row size also
    // stays 1 although body changes.
    EXPECT_EQ(Decoded(plan.planned_state(), note()), Note(c.proposed));
  }
}

TEST_F(PlanTest, ADestroyRepeatsTheRequest) {
  const auto [state, private_data] = Existing(R"({"title":"t"})");
  // A null proposed state asks for the destruction of the instance. There is nothing to compare,
  // so the null and the private data come back as sent.
  const auto plan = Plan("ex_note", state, Null(note()), private_data);
  EXPECT_THAT(DiagnosticsOf(plan), IsEmpty());
  EXPECT_EQ(plan.planned_state().msgpack(), Encoded(Null(note()), note()).msgpack());
  EXPECT_EQ(plan.planned_private(), private_data);
  EXPECT_TRUE(plan.legacy_type_system());
}

TEST_F(PlanTest, FailuresKeepWhatWasPlannedBeforeThem) {
  const struct {
    std::string_view name;
    std::string_view proposed;
    ::plugin::convert::HostDiagnostic diagnostic;
    // True just for the timeouts row. The planned state is put into the answer before the timeouts
    // are parsed, while a null element or a rejecting custom diff stops the call earlier.
    bool planned_state;
  } kCases[] = {
      {"a null list element", R"({"title":"t","tags":["a",null]})",
       NullInList(ValuePath().Attribute("tags").Index(1)), false},
      {"the custom diff", R"({"title":"forbidden"})", Error("title \"forbidden\" is not allowed"),
       false},
      {"timeouts that do not parse", R"({"title":"t","timeouts":{"create":"soon"}})",
       Error("Error parsing \"create\" timeout: time: invalid duration \"soon\""), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto plan = Plan("ex_note", Null(note()), Note(c.proposed));
    EXPECT_EQ(DiagnosticsOf(plan), (::plugin::convert::Diagnostics{c.diagnostic}));
    EXPECT_EQ(plan.has_planned_state(), c.planned_state);
    // Private data and replacement paths are filled in after the last of these failures, so both
    // are empty in each row, including the one that has a planned state.
    EXPECT_EQ(plan.planned_private(), "");
    EXPECT_THAT(plan.requires_replace(), IsEmpty());
    EXPECT_TRUE(plan.legacy_type_system());
  }
}

}  // namespace
}  // namespace helper::plugin::testprov
