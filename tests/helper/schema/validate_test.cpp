/*
 * Checks the warnings and errors that Validate reports for a configuration against a schema map. A
 * table runs many configurations against one shared schema, where each attribute carries a
 * different rule, and compares the texts exactly and in order. Separate tests cover defaults taken
 * from the environment, list elements that are not objects, and lists holding unknown values.
 * Unknown values are passed in two ways at once: as the placeholder in the configuration and as a
 * computed key.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper/schema/schema.h"
#include "test_values.h"
#include "testing/fakes.h"

namespace helper::schema {
namespace {

using namespace testvals;

// Keeps the errors in the order Validate reported them, so the comparisons also fix that order.
std::vector<std::string> errorTexts(const ValidateResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.Errors) out.push_back(e.message());
  return out;
}

Schema required(ValueType t) {
  // Optional must be switched off here because Of turns it on by default.
  Schema s = Of(t, false);
  s.Required = true;
  return s;
}

// A validate function that records what it saw and warns with it.
SchemaValidateFunc echo() {
  // The recorded value shows what conversion did before the check ran: the string "0x10" for an
  // int arrives as 16, while map values arrive unconverted, as in {"a":"1"}.
  return [](const Value& v, std::string_view k) {
    ValidateResult r;
    r.Warnings.push_back(base::Sprintf("%s=%#v", k, v));
    return r;
  };
}

TEST(Validate, ChecksEveryAttribute) {
  Schema deprecated = Of(TypeString);
  deprecated.Deprecated = "use name";
  Schema removed = Of(TypeString);
  removed.Removed = "gone";
  // With neither Optional nor Required set, any value from the configuration is rejected with
  // "this field cannot be set".
  Schema computedOnly = Of(TypeString, false);
  computedOnly.Computed = true;
  Schema conflicting = Of(TypeString);
  // The conflict is declared on this side alone, so the error names "a". It is reported only when
  // "other" has a known value.
  conflicting.ConflictsWith = {"other"};
  Schema checked = Of(TypeInt);
  checked.ValidateFunc = echo();
  // A list of maps is also accepted for this map and merged in order, with later entries winning:
  // {a:1} and {a:2, b:3} give {a:2, b:3}.
  Schema tags = CollectionOf(TypeMap, TypeInt);
  tags.ValidateFunc = echo();
  Schema limited = CollectionOf(TypeList, ElemOf(TypeInt));
  // Both bounds are inclusive: three elements exceed the maximum and an empty list misses the
  // minimum, while two elements pass on to the element checks.
  limited.MaxItems = 2;
  limited.MinItems = 1;
  Schema promoted = CollectionOf(TypeList, ElemOf(TypeString));
  // Lets a bare "a" stand for a list of one element. Without it, as for "list", a bare string
  // gives "should be a list".
  promoted.PromoteSingle = true;

  // "zone" is required, so every case except the one about its absence sets it; otherwise an extra
  // error would appear in the result.
  const SchemaMap m{
      {"zone", required(TypeString)},
      {"old", deprecated},
      {"gone", removed},
      {"id", computedOnly},
      {"a", conflicting},
      {"other", Of(TypeString)},
      {"ttl", checked},
      {"on", Of(TypeBool)},
      {"tags", tags},
      {"list", limited},
      {"one", promoted},
      {"rule", CollectionOf(TypeList, RuleResource())},
  };
  const struct {
    std::string_view name;
    Value config;
    // Keys whose values are not yet known. A required field listed here counts as set, and a
    // conflict with such a field is not reported.
    std::vector<std::string> computed;
    std::vector<std::string> warnings;
    // Order matters where a case has several errors: for a nested object the missing "port" comes
    // before the unknown key "bogus".
    std::vector<std::string> errors;
  } kCases[] = {
      {"minimal", M({{"zone", S("z")}}), {}, {}, {}},
      {"required missing", M({}), {}, {}, {"\"zone\": required field is not set"}},
      {"unknown required passes", M({{"zone", Unknown()}}), {"zone"}, {}, {}},
      {"deprecated and removed",
       M({{"zone", S("z")}, {"old", S("x")}, {"gone", S("y")}}),
       {},
       {"\"old\": [DEPRECATED] use name"},
       {"\"gone\": [REMOVED] gone"}},
      {"computed only set",
       M({{"zone", S("z")}, {"id", S("x")}}),
       {},
       {},
       {"\"id\": this field cannot be set"}},
      {"conflict",
       M({{"zone", S("z")}, {"a", S("1")}, {"other", S("2")}}),
       {},
       {},
       {"\"a\": conflicts with other"}},
      {"conflict with an unknown",
       M({{"zone", S("z")}, {"a", S("1")}, {"other", Unknown()}}),
       {"other"},
       {},
       {}},
      {"weak int and its check", M({{"zone", S("z")}, {"ttl", S("0x10")}}), {}, {"ttl=16"}, {}},
      {"bad int",
       M({{"zone", S("z")}, {"ttl", S("ten")}}),
       {},
       {},
       {"ttl: cannot parse \"ten\" as int: invalid syntax"}},
      {"float truncates outside protocol 5",
       M({{"zone", S("z")}, {"ttl", F(1.5)}}),
       {},
       {"ttl=1"},
       {}},
      {"bool from a list",
       M({{"zone", S("z")}, {"on", L({S("x")})}}),
       {},
       {},
       {"on must be a single value, not a list"}},
      {"map values and the map check",
       M({{"zone", S("z")}, {"tags", M({{"a", S("1")}})}}),
       {},
       {"tags=map[string]interface {}{\"a\":\"1\"}"},
       {}},
      {"bad map value",
       M({{"zone", S("z")}, {"tags", M({{"a", S("x")}})}}),
       {},
       {},
       {"tags (a): cannot parse \"x\" as int: invalid syntax"}},
      {"map given a list of maps",
       M({{"zone", S("z")}, {"tags", L({M({{"a", I(1)}}), M({{"a", I(2)}, {"b", I(3)}})})}}),
       {},
       {"tags=map[string]interface {}{\"a\":2, \"b\":3}"},
       {}},
      {"map given a string",
       M({{"zone", S("z")}, {"tags", S("x")}}),
       {},
       {},
       {"tags: should be a map"}},
      {"too many",
       M({{"zone", S("z")}, {"list", L({S("a"), S("b"), S("c")})}}),
       {},
       {},
       {"list: attribute supports 2 item maximum, config has 3 declared"}},
      {"too few",
       M({{"zone", S("z")}, {"list", L({})}}),
       {},
       {},
       {"list: attribute supports 1 item as a minimum, config has 0 declared"}},
      {"list elements",
       M({{"zone", S("z")}, {"list", L({S("1"), S("b")})}}),
       {},
       {},
       {"list.1: cannot parse \"b\" as int: invalid syntax"}},
      {"not a list", M({{"zone", S("z")}, {"list", S("a")}}), {}, {}, {"list: should be a list"}},
      {"promoted single value", M({{"zone", S("z")}, {"one", S("a")}}), {}, {}, {}},
      {"nested objects",
       M({{"zone", S("z")}, {"rule", L({M({{"protocol", S("tcp")}, {"bogus", S("1")}})})}}),
       {},
       {},
       {"\"rule.0.port\": required field is not set", "rule.0: invalid or unknown key: bogus"}},
      {"unknown keys, timeouts allowed",
       M({{"zone", S("z")}, {"timeouts", M({})}, {"extra", S("x")}}),
       {},
       {},
       {": invalid or unknown key: extra"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    const ValidateResult r = Validate(m, Config(c.config, c.computed));
    // A failed conversion keeps ValidateFunc from running, so the bad int and the bad map value
    // expect no warning from echo.
    EXPECT_EQ(r.Warnings, c.warnings);
    EXPECT_EQ(errorTexts(r), c.errors);
  }
}

TEST(Validate, RequiredWithEnvironmentDefault) {
  testing_vn::MapEnvironment env;
  Schema s = required(TypeString);
  // The variable is read when the default is asked for, not here. That is why the same schema map
  // fails first and passes once the variable is set. The null fallback counts as no value.
  s.DefaultFunc = EnvDefaultFunc("DYN_CUSTOMER_NAME", Value(), env);
  const SchemaMap m{{"customer_name", s}};
  EXPECT_EQ(errorTexts(Validate(m, Config(M({})))),
            std::vector<std::string>{"\"customer_name\": required field is not set"});
  env.Set("DYN_CUSTOMER_NAME", "acme");
  EXPECT_TRUE(Validate(m, Config(M({}))).empty());

  // A default that fails to load gives its own error in place of the one for a field that is not
  // set.
  s.DefaultFunc = [] { return base::Result<Value>(base::Fail("unreadable")); };
  EXPECT_EQ(errorTexts(Validate(SchemaMap{{"customer_name", s}}, Config(M({})))),
            std::vector<std::string>{"\"customer_name\", error loading default: unreadable"});
}

TEST(Validate, NestedObjectThatIsNoObject) {
  const SchemaMap m{{"rule", CollectionOf(TypeList, RuleResource())}};
  // The wrong kind ends the check of that element, so the missing required "port" is not reported
  // as well.
  EXPECT_EQ(errorTexts(Validate(m, Config(M({{"rule", L({S("x")})}})))),
            std::vector<std::string>{"rule.0: expected object, got string"});
}

TEST(Validate, ListElementsMayBeKnownIndividually) {
  // A list holding an unknown element is not checked at all until it is known.
  const SchemaMap m{{"list", CollectionOf(TypeList, ElemOf(TypeInt))}};
  // The string "x" is no int and would normally be an error, so the empty result shows that the
  // whole list is skipped, not just the unknown element 1.
  EXPECT_TRUE(Validate(m, Config(M({{"list", L({S("x"), Unknown()})}}), {"list.1"})).empty());
}

}  // namespace
}  // namespace helper::schema
