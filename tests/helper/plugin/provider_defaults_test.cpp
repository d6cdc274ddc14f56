/*
 * Runs FillProviderDefaults over provider configurations and checks both the object it returns and
 * the diagnostics it appends. A schema supplies the defaults, the configuration supplies values or
 * typed nulls, and the function combines the two attribute by attribute. Problems arrive through
 * the ProtoDiagnostics passed in, which the tests convert to compare severity, text and order. An
 * empty result means that filling was given up, while a warning alone leaves the result in place.
 */
#include "helper/plugin/internal/provider_defaults.h"

#include <gtest/gtest.h>

#include "helper/plugin/value_builders.h"
#include "testing/fakes.h"

using helper::plugin::internal::FillProviderDefaults;

namespace helper::plugin {
namespace {

using namespace testvals;
using helper::schema::Schema;
using helper::schema::SchemaMap;
using ::plugin::convert::HostDiagnostic;
using ::plugin::convert::ProtoDiagnostics;
using ::plugin::convert::ProtoToDiagnostics;

// An omitted default_value leaves Default as an empty Value, which counts as having no default:
// password in the first test stays null for that reason.
Schema optional(helper::schema::ValueType type, vantor::Value default_value = {}) {
  Schema s;
  s.Type = type;
  s.Optional = true;
  s.Default = std::move(default_value);
  return s;
}

HostDiagnostic error(std::string summary) {
  return HostDiagnostic{HostDiagnostic::Severity::kError, std::move(summary), "", std::nullopt};
}
HostDiagnostic warning(std::string summary) {
  return HostDiagnostic{HostDiagnostic::Severity::kWarning, std::move(summary), "", std::nullopt};
}

// A default is used for a null attribute that the schema declares and does not deprecate. So
// customer keeps "mine" over "default", token stays unknown although "t" is there, and legacy
// stays null in spite of "old".
TEST(FillProviderDefaults, FillsUnsetAttributesFromTheirDefaultsAndKeepsTheRest) {
  const testing_vn::MapEnvironment env{{"DYN_USERNAME", "from-env"}};
  Schema username = optional(helper::schema::TypeString);
  // The lookup goes to the map above instead of the process environment, so the outcome does not
  // depend on the machine running the test.
  username.DefaultFunc = helper::schema::EnvDefaultFunc("DYN_USERNAME", {}, env);
  Schema deprecated = optional(helper::schema::TypeString, vantor::Value::String("old"));
  deprecated.Deprecated = "use username";
  const SchemaMap schema = {
      {"username", username},
      {"customer", optional(helper::schema::TypeString, vantor::Value::String("default"))},
      {"count", optional(helper::schema::TypeInt, vantor::Value::Int(3))},
      {"legacy", deprecated},
      {"password", optional(helper::schema::TypeString)},
      {"token", optional(helper::schema::TypeString, vantor::Value::String("t"))},
  };
  // Nulls have the type of the attribute they stand for, count being a null number. The name
  // undeclared has no schema entry and must come back untouched, neither dropped nor reported.
  const DataValue config = Obj({{"username", NullStr()},
                                {"customer", Str("mine")},
                                {"count", DataValue::Null(DataType::Number())},
                                {"legacy", NullStr()},
                                {"password", NullStr()},
                                {"token", UnknownStr()},
                                {"undeclared", NullStr()}});
  ProtoDiagnostics diagnostics;
  const auto filled = FillProviderDefaults(config, schema, diagnostics);
  ASSERT_TRUE(filled.has_value());
  EXPECT_EQ(*filled, Obj({{"username", Str("from-env")},
                          {"customer", Str("mine")},
                          {"count", Num(3)},
                          {"legacy", NullStr()},
                          {"password", NullStr()},
                          {"token", UnknownStr()},
                          {"undeclared", NullStr()}}));
  EXPECT_EQ(diagnostics.size(), 0);
}

// An empty string is no bool, yet as a default it is accepted as false. The call still succeeds,
// so the warning is the one sign of it.
TEST(FillProviderDefaults, AnEmptyStringDefaultOfABoolIsFalseWithAWarning) {
  const SchemaMap schema = {
      {"insecure", optional(helper::schema::TypeBool, vantor::Value::String(""))}};
  ProtoDiagnostics diagnostics;
  const auto filled = FillProviderDefaults(Obj({{"insecure", DataValue::Null(DataType::Bool())}}),
                                           schema, diagnostics);
  ASSERT_TRUE(filled.has_value());
  EXPECT_EQ(*filled, Obj({{"insecure", DataValue::False()}}));
  EXPECT_EQ(ProtoToDiagnostics(diagnostics),
            std::vector<HostDiagnostic>{
                warning("provider set empty string as default value for bool insecure")});
}

// The warning for a_flag is still in the list after b fails, so diagnostics gathered before the
// stop are kept and the error is appended behind them.
TEST(FillProviderDefaults, StopsAtTheFirstDefaultThatCannotBeHadOrConverted) {
  Schema broken = optional(helper::schema::TypeString);
  // This text ends up innermost: "no store" is wrapped by "error loading default" and then by the
  // message that names the attribute.
  broken.DefaultFunc = [] { return base::Result<vantor::Value>(base::Fail("no store")); };
  const struct {
    std::string_view name;
    SchemaMap schema;
    std::vector<HostDiagnostic> want;
  } kCases[] = {
      {"failing default function",
       {{"a_flag", optional(helper::schema::TypeBool, vantor::Value::String(""))}, {"b", broken}},
       {warning("provider set empty string as default value for bool a_flag"),
        error("error getting default for \"b\": error loading default: no store")}},
      {"default of the wrong type",
       {{"b", optional(helper::schema::TypeInt, vantor::Value::String("many"))}},
       {error("error setting default for \"b\": a number is required")}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The null given for b has to match the type its schema declares, which differs between the
    // rows: a number for TypeInt, a string otherwise.
    const DataType b_type =
        c.schema.at("b").Type == helper::schema::TypeInt ? DataType::Number() : DataType::String();
    const DataValue config = Obj({{"a_flag", DataValue::Null(DataType::Bool())},
                                  {"b", DataValue::Null(b_type)},
                                  {"c", NullStr()}});
    ProtoDiagnostics diagnostics;
    EXPECT_FALSE(FillProviderDefaults(config, c.schema, diagnostics).has_value());
    EXPECT_EQ(ProtoToDiagnostics(diagnostics), c.want);
  }
}

// The default "x" must not turn an absent or undecided configuration into an object with a filled
// in.
TEST(FillProviderDefaults, ANullOrUnknownConfigurationIsReturnedAsItIs) {
  const SchemaMap schema = {
      {"a", optional(helper::schema::TypeString, vantor::Value::String("x"))}};
  const DataType type = DataType::Object({{"a", DataType::String()}});
  for (const DataValue& config : {DataValue::Null(type), DataValue::Unknown(type)}) {
    ProtoDiagnostics diagnostics;
    EXPECT_EQ(FillProviderDefaults(config, schema, diagnostics), config);
  }
}

}  // namespace
}  // namespace helper::plugin
