/*
 * Plans diffs for many combinations of schema, state and configuration and compares the entries
 * with expected ones; a separate test feeds single entries to finalizeDiff. Most cases go through
 * plan(), which builds the ResourceConfig, calls Diff and copies the result into comparable
 * values, with nullopt for a null diff. Tests that need the raw result, such as its taint flag or
 * its error, call Diff themselves. Tables keep the cases, and SCOPED_TRACE names the failing one.
 * The last test plans on one thread first, then repeats the same diffs from several threads over
 * one schema map and expects equal results.
 */
#include "helper/schema/diff.h"

#include <cctype>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diff_fixtures.h"
#include "helper/schema/resource_data.h"
#include "helper/schema/set.h"
#include "testing/matchers.h"

namespace helper::schema {
namespace {

using namespace testvals;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using vantor::Flatmap;

// Differs from optionalComputed in the false handed to Of. In the tests below such an attribute is
// planned unknown for a new or replaced instance and stays as it is otherwise.
Schema computed(ValueType t) {
  Schema s = Of(t, false);
  s.Computed = true;
  return s;
}

// Unlike computed(), the configuration may set this attribute. Left out, it behaves as a computed
// one: a stored value stays, and a new instance plans it unknown.
Schema optionalComputed(ValueType t) {
  Schema s = Of(t);
  s.Computed = true;
  return s;
}

// Takes the schema by value, so the flag can be laid over the result of any other helper without
// changing the schema a caller still holds.
Schema forceNew(Schema s) {
  s.ForceNew = true;
  return s;
}

// One attribute of each kind the engine distinguishes.
const SchemaMap& kindsSchema() {
  // Built once, on first use, and handed out by reference, so references into the map stay valid
  // for the whole run. The lambda is there because the secret attribute needs its Sensitive flag
  // set before it goes into the list.
  static const SchemaMap m = [] {
    Schema secret = Of(TypeString);
    secret.Sensitive = true;
    return SchemaMap{
        {"name", Of(TypeString)},
        {"size", Of(TypeInt)},
        {"on", Of(TypeBool)},
        {"ratio", Of(TypeFloat)},
        {"secret", secret},
        {"fqdn", computed(TypeString)},
        {"label", optionalComputed(TypeString)},
        {"tags", CollectionOf(TypeMap, TypeString)},
        {"names", CollectionOf(TypeList, ElemOf(TypeString))},
        {"words", CollectionOf(TypeList, TypeString)},
        {"ports", CollectionOf(TypeSet, ElemOf(TypeInt))},
    };
  }();
  return m;
}

// Finds the key under which a set stores an element, so that expected entries need no hash values
// written out. The schema's zero value is an empty set that carries the schema's hash function F;
// a set of one element made with that F has exactly one code to return. The schema must be a
// set's, since the pointer from Set::From is used unchecked.
std::string code(const Schema& setSchema, const Value& element) {
  const Value zero = setSchema.ZeroValue();
  return Set(Set::From(zero)->F, {element}).listCode().front();
}

// Lists and sets report growth differently. When names grows from one element to two, names.0 is
// unchanged and gets no entry; when ports does, the unchanged 80 is listed too, with Old equal to
// New. A set whose codes are all the same yields a null diff. Maps list the count and the keys
// that changed, so emptying two tags gives a count from 2 to 0 and two removals.
TEST(Diff, PlansEachKindOfAttribute) {
  const SchemaMap& m = kindsSchema();
  const std::string p80 = code(m.at("ports"), I(80));
  const std::string p443 = code(m.at("ports"), I(443));
  const struct {
    std::string_view name;
    std::optional<Flatmap> state;  // nullopt: a new instance
    Value config;
    std::optional<Attrs> want;  // nullopt: a null diff
  } kCases[] = {
      {"nothing changes", Flatmap{{"name", "a"}, {"size", "3"}},
       M({{"name", S("a")}, {"size", I(3)}}), std::nullopt},
      {"a new instance plans computed values unknown", std::nullopt, M({}),
       Attrs{{"fqdn", {.NewComputed = true}}, {"label", {.NewComputed = true}}}},
      {"computed values in state without configuration stay",
       Flatmap{{"fqdn", "x"}, {"label", "y"}}, M({}), std::nullopt},
      {"a bool against its stored spelling", Flatmap{{"on", "true"}}, M({{"on", B(true)}}),
       std::nullopt},
      {"a bool changing", Flatmap{{"on", "false"}}, M({{"on", B(true)}}),
       Attrs{{"on", {.Old = "false", .New = "true"}}}},
      {"a float against its stored text", Flatmap{{"ratio", "1.5"}}, M({{"ratio", F(1.5)}}),
       std::nullopt},
      {"an int changing", Flatmap{{"size", "3"}}, M({{"size", I(4)}}),
       Attrs{{"size", {.Old = "3", .New = "4"}}}},
      {"a string removed", Flatmap{{"name", "a"}}, M({}),
       Attrs{{"name", {.Old = "a", .NewRemoved = true}}}},
      {"a sensitive string", Flatmap{}, M({{"secret", S("s")}}),
       Attrs{{"secret", {.New = "s", .Sensitive = true}}}},
      {"a map emptied", Flatmap{{"tags.%", "2"}, {"tags.a", "1"}, {"tags.b", "2"}}, M({}),
       Attrs{{"tags.%", {.Old = "2", .New = "0"}},
             {"tags.a", {.Old = "1", .NewRemoved = true}},
             {"tags.b", {.Old = "2", .NewRemoved = true}}}},
      {"a map changed", Flatmap{{"tags.%", "1"}, {"tags.a", "1"}},
       M({{"tags", M({{"a", S("2")}, {"c", S("3")}})}}),
       Attrs{{"tags.%", {.Old = "1", .New = "2"}},
             {"tags.a", {.Old = "1", .New = "2"}},
             {"tags.c", {.New = "3"}}}},
      {"a list grown", Flatmap{{"names.#", "1"}, {"names.0", "a"}},
       M({{"names", L({S("a"), S("b")})}}),
       Attrs{{"names.#", {.Old = "1", .New = "2"}}, {"names.1", {.New = "b"}}}},
      {"a list whose element is a kind", Flatmap{}, M({{"words", L({S("w")})}}),
       Attrs{{"words.#", {.Old = "0", .New = "1"}}, {"words.0", {.New = "w"}}}},
      {"a list not known yet", Flatmap{{"names.#", "1"}, {"names.0", "a"}},
       M({{"names", L({Unknown()})}}), Attrs{{"names.#", {.Old = "1", .NewComputed = true}}}},
      {"a set grown: every element is listed", Flatmap{{"ports.#", "1"}, {"ports." + p80, "80"}},
       M({{"ports", L({I(80), I(443)})}}),
       Attrs{{"ports.#", {.Old = "1", .New = "2"}},
             {"ports." + p80, {.Old = "80", .New = "80"}},
             {"ports." + p443, {.New = "443"}}}},
      {"a set with the same codes", Flatmap{{"ports.#", "1"}, {"ports." + p80, "80"}},
       M({{"ports", L({I(80)})}}), std::nullopt},
  };
  // The overload of plan() taken here gives a missing state as a null pointer and runs without a
  // custom diff or replacement handling, so entries describe the change alone.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan(m, c.state, c.config), c.want);
  }
}

// The stored count decides whether a computed collection is still to be planned. Without labels.%
// or ports.# in the state the count is planned unknown, while a stored count of 0 is an answer and
// leaves nothing to do. Stored elements survive an empty configuration here; the tags of
// kindsSchema, which are not computed, are removed in the same situation.
TEST(Diff, ComputedCollectionsArePlannedUntilTheyExist) {
  Schema labels = CollectionOf(TypeMap, TypeString);
  labels.Computed = true;
  Schema ports = CollectionOf(TypeSet, ElemOf(TypeInt));
  ports.Computed = true;
  Schema names = CollectionOf(TypeList, ElemOf(TypeString));
  names.Computed = true;
  const SchemaMap m{{"labels", labels}, {"ports", ports}, {"names", names}};
  const struct {
    std::string_view name;
    std::optional<Flatmap> state;
    Value config;
    std::optional<Attrs> want;
  } kCases[] = {
      {"a new instance", std::nullopt, M({}),
       Attrs{{"labels.%", {.NewComputed = true}},
             {"ports.#", {.NewComputed = true}},
             {"names.#", {.NewComputed = true}}}},
      {"computed before, even empty",
       Flatmap{{"labels.%", "0"}, {"ports.#", "0"}, {"names.#", "0"}}, M({}), std::nullopt},
      {"kept when no longer configured",
       Flatmap{{"labels.%", "1"},
               {"labels.a", "b"},
               {"ports.#", "1"},
               {"ports.7", "7"},
               {"names.#", "1"},
               {"names.0", "n"}},
       M({}), std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan(m, c.state, c.config), c.want);
  }
}

// One changed region is planned in two ways. Without replacement handling the diff holds just that
// change, flagged RequiresNew. With it, the diff must be enough to create the instance again, so
// the unchanged attributes appear as well.
TEST(Diff, ForceNewReplacesAndReplacementPlansAFreshInstance) {
  const SchemaMap m{
      {"region", forceNew(Of(TypeString))},
      {"name", Of(TypeString)},
      {"size", Of(TypeInt)},
      {"fqdn", computed(TypeString)},
  };
  // Apart from region, the configured values equal the stored ones, so other entries in the diffs
  // below come from the replacement and not from a change of their own.
  const vantor::InstanceState state =
      stateOf({{"region", "a"}, {"name", "n"}, {"size", "1"}, {"fqdn", "f"}});
  const Value config = M({{"region", S("b")}, {"name", S("n")}, {"size", I(1)}});

  EXPECT_EQ(plan(m, &state, config, false),
            (Attrs{{"region", {.Old = "a", .New = "b", .RequiresNew = true}}}));
  // The flag stays on region, the attribute that forced the replacement. name and size repeat
  // their values, and fqdn loses its stored f because the new instance will compute its own.
  EXPECT_EQ(plan(m, &state, config, true),
            (Attrs{{"region", {.Old = "a", .New = "b", .RequiresNew = true}},
                   {"name", {.Old = "n", .New = "n"}},
                   {"size", {.Old = "1", .New = "1"}},
                   {"fqdn", {.Old = "f", .NewComputed = true}}}));
  // A value not known yet may be a change too.
  EXPECT_EQ(plan(m, &state, M({{"region", Unknown()}, {"name", S("n")}, {"size", I(1)}}), false),
            (Attrs{{"region",
                    {.Old = "a",
                     .New = std::string(vantor::UnknownVariableValue),
                     .NewComputed = true,
                     .RequiresNew = true}}}));
}

// A tainted instance is replaced although its configuration matches the state. The result must
// therefore be a non-null diff even when it has no entries, since DestroyTainted is the sole sign
// of the replacement.
TEST(Diff, TaintedStateIsReplacedWithoutTheCustomDiff) {
  const SchemaMap m{{"name", Of(TypeString)}, {"fqdn", computed(TypeString)}};
  vantor::InstanceState state = stateOf({{"name", "n"}, {"fqdn", "f"}});
  state.Tainted = true;
  int calls = 0;
  // Counts its runs through a reference to calls. The counter is checked after both rounds, so a
  // run in either of them fails the test.
  const CustomizeDiffFunc customize = [&](ResourceDiff&, const std::any&) {
    ++calls;
    return base::Ok();
  };
  const vantor::ResourceConfig config = Config(M({{"name", S("n")}}));
  for (const bool handleRequiresNew : {false, true}) {
    SCOPED_TRACE(handleRequiresNew);
    // Calls Diff directly because plan() keeps just the attributes and would lose DestroyTainted.
    auto d = Diff(m, &state, config, customize, std::any(), handleRequiresNew);
    ASSERT_TRUE(d.has_value());
    ASSERT_NE(*d, nullptr);
    EXPECT_TRUE((*d)->DestroyTainted);
    // Expected with replacement handling: every attribute is planned again, but none is flagged
    // RequiresNew, since the taint and not an attribute causes the replacement. Without the
    // handling the attribute map is empty.
    const Attrs fresh{{"name", {.Old = "n", .New = "n"}},
                      {"fqdn", {.Old = "f", .NewComputed = true}}};
    EXPECT_EQ(attrsOf(**d), handleRequiresNew ? fresh : Attrs());
  }
  EXPECT_EQ(calls, 0);
}

// The same suppression is used on a top-level attribute and inside the elements of a set. At the
// top level a suppressed change leaves no entry; in a set element the entry must remain, because a
// changed set lists its elements in full.
TEST(Diff, SuppressedChangeDropsAnAttributeButStaysInASetElement) {
  Schema protocol = Of(TypeString);
  // Equal but for letter case counts as no change. Comparing the lengths first keeps n[i] within
  // range in the loop.
  protocol.DiffSuppressFunc = [](std::string_view, std::string_view o, std::string_view n,
                                 ResourceData*) {
    if (o.size() != n.size()) return false;
    for (size_t i = 0; i < o.size(); ++i) {
      // The casts matter: std::tolower is undefined for negative values other than EOF, which a
      // plain char above 127 can become.
      if (std::tolower(static_cast<unsigned char>(o[i])) !=
          std::tolower(static_cast<unsigned char>(n[i]))) {
        return false;
      }
    }
    return true;
  };
  Schema port = Of(TypeInt, false);
  port.Required = true;
  // The custom hash returns the port itself, which is why the keys below can be written by hand as
  // rules.80 and rules.81. The port has to be present in each element, since at() throws on a
  // missing key.
  Schema rules = CollectionOf(TypeSet, ResourceOf({{"port", port}, {"protocol", protocol}}));
  // Elements are known by their port alone, so a protocol's spelling keeps the code.
  rules.Set = [](const Value& v) { return v.map().at("port").int_value(); };
  const SchemaMap m{{"protocol", protocol}, {"rules", rules}};

  const vantor::InstanceState state = stateOf({{"protocol", "TCP"},
                                               {"rules.#", "1"},
                                               {"rules.80.port", "80"},
                                               {"rules.80.protocol", "TCP"}});
  const Value config = M({{"protocol", S("tcp")},
                          {"rules", L({M({{"port", I(80)}, {"protocol", S("tcp")}}),
                                       M({{"port", I(81)}, {"protocol", S("udp")}})})}});
  // The top-level change from TCP to tcp is gone. In rules.80 the protocol is listed with New set
  // back to the stored TCP instead of the configured tcp, while the added element 81 has no old
  // values.
  EXPECT_EQ(plan(m, &state, config), (Attrs{{"rules.#", {.Old = "1", .New = "2"}},
                                            {"rules.80.port", {.Old = "80", .New = "80"}},
                                            {"rules.80.protocol", {.Old = "TCP", .New = "TCP"}},
                                            {"rules.81.port", {.New = "81"}},
                                            {"rules.81.protocol", {.New = "udp"}}}));
}

// With no state and an empty configuration, the errors can come from the schema alone: an
// attribute is checked even when nobody sets it.
TEST(Diff, AttributesTheEngineCannotCompareFail) {
  // No type is set, which leaves the field at its default; the error below prints that as type 0.
  Schema invalid;
  invalid.Optional = true;
  const SchemaMap noType{{"x", invalid}};
  const SchemaMap noElement{{"list", Of(TypeList)}};
  const struct {
    std::string_view name;
    const SchemaMap* m;
    std::string_view error;
  } kCases[] = {
      {"no type", &noType, "x: unknown type 0"},
      {"a list without element", &noElement, "list: unknown element type (internal)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Diff(*c.m, nullptr, Config(M({})), nullptr, std::any(), false),
                ErrorIs(std::string(c.error)));
  }
}

// Each row passes one raw entry through finalizeDiff. For a computed attribute an empty New has
// three outcomes: with no old value it becomes unknown, with an old value the entry is dropped,
// and with an old value plus the customized flag it becomes unknown after all. A removal comes
// back without the Sensitive flag even though its schema has it.
TEST(FinalizeDiff, CompletesAnEntryByItsSchema) {
  Schema boolean = Of(TypeBool);
  Schema sensitiveComputed = computed(TypeString);
  sensitiveComputed.Sensitive = true;
  Schema replaced = forceNew(Of(TypeString));
  // Rows name the schema by pointer, so several of them can share one; the schemas are locals
  // declared above and outlive the table.
  const struct {
    std::string_view name;
    const Schema* schema;
    Attr in;
    bool customized;
    std::optional<Attr> want;  // nullopt: dropped
  } kCases[] = {
      {"bool spellings",
       &boolean,
       {.Old = "0", .New = "1"},
       false,
       Attr{.Old = "false", .New = "true"}},
      {"computed without a new value",
       &sensitiveComputed,
       {.Old = "", .New = ""},
       false,
       Attr{.NewComputed = true, .Sensitive = true}},
      {"computed keeps its prior value",
       &sensitiveComputed,
       {.Old = "x", .New = ""},
       false,
       std::nullopt},
      {"unless a custom diff emptied it",
       &sensitiveComputed,
       {.Old = "x", .New = ""},
       true,
       Attr{.Old = "x", .NewComputed = true, .Sensitive = true}},
      {"a removal is kept as it is",
       &sensitiveComputed,
       {.Old = "x", .New = "", .NewRemoved = true},
       false,
       Attr{.Old = "x", .NewRemoved = true}},
      {"a change replaces",
       &replaced,
       {.Old = "a", .New = "b"},
       false,
       Attr{.Old = "a", .New = "b", .RequiresNew = true}},
      {"an unknown value replaces",
       &replaced,
       {.Old = "a", .New = "a", .NewComputed = true},
       false,
       Attr{.Old = "a", .New = "a", .NewComputed = true, .RequiresNew = true}},
      {"no change does not",
       &replaced,
       {.Old = "a", .New = "a"},
       false,
       Attr{.Old = "a", .New = "a"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Copies just the four fields a row may use as input. RequiresNew and Sensitive are results
    // taken from the schema, so setting them in a row's input would have no effect.
    auto d = std::make_shared<vantor::ResourceAttrDiff>();
    d->Old = c.in.Old;
    d->New = c.in.New;
    d->NewComputed = c.in.NewComputed;
    d->NewRemoved = c.in.NewRemoved;
    auto got = finalizeDiff(*c.schema, d, c.customized);
    // A dropped entry comes back as a null pointer. It has to be handled before the comparison
    // below, which dereferences the result.
    if (!c.want) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ((Attr{got->Old, got->New, got->NewComputed, got->NewRemoved, got->RequiresNew,
                    got->Sensitive}),
              *c.want);
  }
  // A null entry is accepted and stays null, even with a schema that forces replacement.
  EXPECT_EQ(finalizeDiff(replaced, nullptr, false), nullptr);
}

// A DNS record resource, flagged as the Dyn provider declares it: zone, name and type replace
// the record; an empty name means the zone apex, and the targets of CNAME, NS and MX records
// compare with or without their final dot.
SchemaMap recordSchema() {
  Schema zone = forceNew(Of(TypeString, false));
  zone.Required = true;
  Schema name = forceNew(Of(TypeString));
  // Needs the resource data because the zone is another attribute. A stored example.com against an
  // empty configured name is suppressed when the zone is example.com. It works in that direction
  // alone: a stored empty name against a configured example.com still counts as a change.
  name.DiffSuppressFunc = [](std::string_view, std::string_view o, std::string_view n,
                             ResourceData* d) {
    return (o == d->Get("zone").string_value() && n.empty()) || o == n;
  };
  Schema type = forceNew(Of(TypeString, false));
  type.Required = true;
  Schema value = Of(TypeString, false);
  value.Required = true;
  // Whether the final dot matters depends on the record type, read from the resource data at the
  // time of the comparison.
  value.DiffSuppressFunc = [](std::string_view, std::string_view o, std::string_view n,
                              ResourceData* d) {
    const std::string t = d->Get("type").string_value();
    std::string a(o);
    std::string b(n);
    // The dot is added to both sides where missing, so target.example.com. and target.example.com
    // compare equal whichever of them is stored. Other types, such as A, compare exactly.
    if (t == "CNAME" || t == "NS" || t == "MX") {
      if (!a.ends_with('.')) a += '.';
      if (!b.ends_with('.')) b += '.';
    }
    return a == b;
  };
  return {{"zone", zone}, {"name", name},   {"fqdn", computed(TypeString)},
          {"type", type}, {"value", value}, {"ttl", optionalComputed(TypeString)}};
}

// Leaves out ttl, so plans from this configuration show what an optional computed attribute does
// when unset. A case that wants a ttl adds it to the map.
Value recordConfig(std::string name, std::string type, std::string value) {
  return M({{"zone", S("example.com")},
            {"name", S(std::move(name))},
            {"type", S(std::move(type))},
            {"value", S(std::move(value))}});
}

// An A record as a read leaves it in the state.
vantor::InstanceState storedRecord() {
  // The id is stored both as an attribute and as the instance's ID. The schema does not declare
  // it, and the case without changes shows that it adds no entry of its own.
  return stateOf({{"id", "42"},
                  {"zone", "example.com"},
                  {"name", "www"},
                  {"fqdn", "www.example.com"},
                  {"type", "A"},
                  {"value", "192.0.2.1"},
                  {"ttl", "3600"}},
                 "42");
}

// Walks one record through its life: created, read back unchanged, updated in place and replaced.
TEST(Diff, RecordCreateUpdateAndReplacement) {
  const SchemaMap m = recordSchema();
  const vantor::InstanceState stored = storedRecord();
  vantor::InstanceState apex = stored;
  (*apex.Attributes)["name"] = "example.com";
  vantor::InstanceState alias = stored;
  (*alias.Attributes)["type"] = "CNAME";
  (*alias.Attributes)["value"] = "target.example.com.";
  Value changed = recordConfig("www", "A", "192.0.2.2");
  // Takes the map out, adds ttl and wraps it again. The result differs from the stored record in
  // value and ttl, neither of which forces a replacement.
  changed = [&] {
    Value::Map c = changed.map();
    c["ttl"] = S("300");
    return Value::FromMap(c);
  }();

  // On creation, the configured ForceNew attributes are flagged RequiresNew although there is
  // nothing to replace. When the type changes from A to CNAME, zone and name are listed without
  // the flag, because their values stay equal, and the stored ttl of 3600 gives way to an unknown
  // one. Without replacement handling the same change lists just type and value.
  const struct {
    std::string_view name;
    const vantor::InstanceState* state;
    Value config;
    bool handleRequiresNew;
    std::optional<Attrs> want;
  } kCases[] = {
      {"create", nullptr, recordConfig("www", "A", "192.0.2.1"), true,
       Attrs{{"zone", {.New = "example.com", .RequiresNew = true}},
             {"name", {.New = "www", .RequiresNew = true}},
             {"fqdn", {.NewComputed = true}},
             {"type", {.New = "A", .RequiresNew = true}},
             {"value", {.New = "192.0.2.1"}},
             {"ttl", {.NewComputed = true}}}},
      {"no change", &stored, recordConfig("www", "A", "192.0.2.1"), true, std::nullopt},
      {"update in place", &stored, changed, true,
       Attrs{{"value", {.Old = "192.0.2.1", .New = "192.0.2.2"}},
             {"ttl", {.Old = "3600", .New = "300"}}}},
      {"an apex record read back with the zone as its name", &apex,
       recordConfig("", "A", "192.0.2.1"), true, std::nullopt},
      {"a target without its final dot", &alias, recordConfig("www", "CNAME", "target.example.com"),
       true, std::nullopt},
      {"a new type, planned as a fresh record", &stored,
       recordConfig("www", "CNAME", "target.example.com"), true,
       Attrs{{"zone", {.Old = "example.com", .New = "example.com"}},
             {"name", {.Old = "www", .New = "www"}},
             {"fqdn", {.Old = "www.example.com", .NewComputed = true}},
             {"type", {.Old = "A", .New = "CNAME", .RequiresNew = true}},
             {"value", {.Old = "192.0.2.1", .New = "target.example.com"}},
             {"ttl", {.Old = "3600", .NewComputed = true}}}},
      {"a new type, without replacement handling", &stored,
       recordConfig("www", "CNAME", "target.example.com"), false,
       Attrs{{"type", {.Old = "A", .New = "CNAME", .RequiresNew = true}},
             {"value", {.Old = "192.0.2.1", .New = "target.example.com"}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan(m, c.state, c.config, c.handleRequiresNew), c.want);
  }
}

// Diffs that share a schema map must not influence each other. Any write to the shared
// declarations could show up as a result that differs from the one planned on a single thread, or
// as a data race under a thread sanitizer.
TEST(Diff, ConcurrentDiffsShareOneSchemaMap) {
  SchemaMap m = recordSchema();
  m.emplace("rules", CollectionOf(TypeSet, RuleResource()));
  const vantor::InstanceState stored = storedRecord();
  // Varies the configuration by its index. Multiples of 3 keep the stored name www; the others,
  // such as w4, change a ForceNew attribute. Of the 16 indices used, just i = 1 gives the stored
  // value 192.0.2.1.
  const auto configOf = [](int i) {
    Value::Map c = recordConfig(i % 3 == 0 ? "www" : "w" + std::to_string(i), "A",
                                "192.0.2." + std::to_string(i % 250))
                       .map();
    c["rules"] = L({M({{"port", I(i)}, {"protocol", S("tcp")}})});
    return Value::FromMap(c);
  };
  // Plans handle replacement on odd rounds and run a custom diff that marks the private copy of
  // the schema, so every path that touches the shared declarations runs: readers, hashing,
  // suppression, the schema's deep copy, ForceNew.
  const CustomizeDiffFunc customize = [](ResourceDiff& d, const std::any&) -> base::Status {
    // An unchanged value leaves the plan alone. Otherwise two further attributes are touched, one
    // made unknown and one made to force replacement, and an error from the first call ends the
    // custom diff.
    if (!d.HasChange("value")) return base::Ok();
    RETURN_IF_ERROR(d.SetNewComputed("fqdn"));
    return d.ForceNew("value");
  };
  constexpr int kConfigs = 16;
  std::vector<std::optional<Attrs>> want;
  // The expected plans are finished before any thread starts, so the threads can read want without
  // a lock. The index also selects replacement handling, and the call in the threads has to use
  // the same i % 2 rule.
  for (int i = 0; i < kConfigs; ++i) {
    want.push_back(plan(m, &stored, configOf(i), i % 2 == 1, customize));
  }

  constexpr int kThreads = 8;
  // One counter per thread: no element is written by two threads, so no lock or atomic is needed.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    // Everything else is captured by reference and stays alive until the join below.
    threads.emplace_back([&, t] {
      // Each thread runs 64 rounds, which is every configuration four times. Adding t shifts the
      // starting point: thread 7 begins at configuration 7 and reaches 0 in round 9, so different
      // configurations overlap in time.
      for (int round = 0; round < 4 * kConfigs; ++round) {
        const int i = (round + t) % kConfigs;
        const vantor::ResourceConfig config = Config(configOf(i));
        auto d = Diff(m, &stored, config, customize, std::any(), i % 2 == 1);
        const std::optional<Attrs> got =
            d && *d != nullptr ? std::optional(attrsOf(**d)) : std::nullopt;
        // The check of d is needed on its own, since a failed diff and a null diff both leave got
        // empty and could match an empty expectation.
        if (!d || got != want[static_cast<size_t>(i)]) ++mismatches[static_cast<size_t>(t)];
      }
    });
  }
  // The counters may be read only after all threads have ended; joining also makes their writes
  // visible here.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace helper::schema
