/*
 * Checks the field readers, which turn an address such as rule.0.port into a typed value with
 * flags for existing and being computed. The map reader works on flat state, the config reader on
 * a configuration, the diff reader lays a planned diff over another reader, and the multi-level
 * reader merges several by level. They share one schema, which tells how the steps of an address
 * are read and how text is parsed. Address resolution and text parsing are tested first, and the
 * last test holds ReadField and MergeField to the same answers.
 */
#include "helper/schema/internal/field_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper/schema/internal/field_reader_config.h"
#include "helper/schema/internal/field_reader_diff.h"
#include "helper/schema/internal/field_reader_map.h"
#include "helper/schema/internal/field_reader_multi.h"
#include "helper/schema/internal/new_value.h"
#include "helper/schema/internal/serialize.h"
#include "helper/schema/set.h"
#include "test_values.h"
#include "testing/matchers.h"

using helper::schema::internal::Address;
using helper::schema::internal::addrToSchema;
using helper::schema::internal::BasicMapReader;
using helper::schema::internal::ConfigFieldReader;
using helper::schema::internal::DiffFieldReader;
using helper::schema::internal::FieldAddress;
using helper::schema::internal::FieldReader;
using helper::schema::internal::FieldReadResult;
using helper::schema::internal::MapFieldReader;
using helper::schema::internal::MultiLevelFieldReader;
using helper::schema::internal::newValueReader;
using helper::schema::internal::newValueWriter;
using helper::schema::internal::SchemasForFlatmapPath;
using helper::schema::internal::splitAddress;
using helper::schema::internal::stringToPrimitive;

namespace helper::schema {
namespace {

using namespace testvals;
using testing_vn::ErrorIs;
using testing_vn::IsOkAndHolds;

// The schema of the reader tests: primitives, a list, a map, a set of ints, a list and a set of
// nested blocks.
SchemaMap testSchema() {
  // The one default in the schema: the map reader ignores it and reads def as missing, whereas the
  // config reader gives "fallback".
  Schema def = Of(TypeString);
  def.Default = S("fallback");
  // PromoteSingle lets a configuration give a lone value for the list: "lone" reads as a list of
  // one and is also found at one.0.
  Schema promoted = CollectionOf(TypeList, ElemOf(TypeString));
  promoted.PromoteSingle = true;
  return {
      {"zone", Of(TypeString)},
      {"ttl", Of(TypeInt)},
      {"weight", Of(TypeFloat)},
      {"on", Of(TypeBool)},
      {"def", def},
      {"names", CollectionOf(TypeList, ElemOf(TypeString))},
      {"one", promoted},
      {"tags", CollectionOf(TypeMap, TypeInt)},
      {"ports", CollectionOf(TypeSet, ElemOf(TypeInt))},
      {"rule", CollectionOf(TypeList, RuleResource())},
      {"rules", CollectionOf(TypeSet, RuleResource())},
  };
}

// A set element is addressed by a code computed from its value, not by its position. The set is
// made with the schema's own F, as another function could give a code the readers do not look up.
// The schema must be that of a set, because its zero value is dereferenced as one.
std::string code(const Schema& setSchema, const Value& element) {
  const Value zero = setSchema.ZeroValue();
  return Set(Set::From(zero)->F, {element}).listCode().front();
}

// The exists/computed flags and the value of a result, for comparing in one expression.
struct Read {
  Value value;
  bool exists;
  bool computed;
  friend bool operator==(const Read&, const Read&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Read& r) {
    return os << base::Sprintf("{%#v exists=%t computed=%t}", r.value, r.exists, r.computed);
  }
};

// An empty key stands for the address with no steps, which is the whole object. A failed read is
// recorded as a test failure and gives an empty Read, so the caller's comparison still runs.
Read read(FieldReader& r, std::string_view key) {
  auto got = r.ReadField(key.empty() ? Address{} : splitAddress(key));
  if (!got) {
    ADD_FAILURE() << key << ": " << got.error().message();
    return {};
  }
  return {got->Value, got->Exists, got->Computed};
}

// One wrong step empties the whole answer: zone.x yields nothing, not the schema of zone. A # step
// is the count and so an int, and a list of nested blocks puts an object between the list and its
// field, as in rule.0.port.
TEST(AddrToSchema, GivesTheSchemaOfEachStep) {
  const SchemaMap m = testSchema();
  const struct {
    std::string_view key;
    std::vector<ValueType> want;  // empty: invalid
  } kCases[] = {
      {"zone", {TypeString}},
      {"zone.x", {}},
      {"nope", {}},
      {"names.#", {TypeList, TypeInt}},
      {"names.3", {TypeList, TypeString}},
      {"tags.any", {TypeMap, TypeInt}},
      {"tags.any.key", {}},
      {"rule", {TypeList}},
      {"rule.0", {TypeList, typeObject}},
      {"rule.0.port", {TypeList, typeObject, TypeInt}},
      {"rule.0.nope", {}},
      {"rules.12345.protocol", {TypeSet, typeObject, TypeString}},
      {"ports.~99", {TypeSet, TypeInt}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.key));
    std::vector<ValueType> got;
    for (const auto& s : SchemasForFlatmapPath(c.key, m)) got.push_back(s->Type);
    EXPECT_EQ(got, c.want);
  }
  // No steps resolve to a single object schema over the whole map. The pointer comparison below
  // shows that its fields are the caller's m itself, not a copy, so m has to outlive what is
  // returned.
  const auto whole = addrToSchema({}, m);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0]->Type, typeObject);
  EXPECT_EQ(whole[0]->ObjectFields(), &m);
}

// Empty text is the zero value for a bool or an int. Integers take their base from the prefix, so
// 0x1f is 16 + 15 = 31 and 010 is octal 8. The two long rows sit at the edge of 64 bits: -2^63
// fits, while 2^63 is one more than the largest int.
TEST(StringToPrimitive, ParsesEachKind) {
  const struct {
    std::string_view text;
    // For a computed value the kinds differ: the bool row gives an empty Value in spite of its
    // text, the int row gives 0 for empty text, and the string row returns its text.
    bool computed;
    ValueType type;
    Value want;
    std::string error;
  } kCases[] = {
      {"", false, TypeBool, B(false), ""},
      {"T", false, TypeBool, B(true), ""},
      {"False", false, TypeBool, B(false), ""},
      {"true", true, TypeBool, Value(), ""},
      {"yes", false, TypeBool, Value(), "cannot parse \"yes\" as bool: invalid syntax"},
      {"", true, TypeInt, I(0), ""},
      {"0x1f", false, TypeInt, I(31), ""},
      {"010", false, TypeInt, I(8), ""},
      {"-9223372036854775808", false, TypeInt, I(INT64_MIN), ""},
      {"9223372036854775808", false, TypeInt, Value(),
       "cannot parse \"9223372036854775808\" as int: value out of range"},
      {"1.5", false, TypeInt, Value(), "cannot parse \"1.5\" as int: invalid syntax"},
      {"1.5", false, TypeFloat, F(1.5), ""},
      {"1E+06", false, TypeFloat, F(1e6), ""},
      {"x", true, TypeString, S("x"), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " " + ValueTypeName(c.type));
    auto got = stringToPrimitive(c.text, c.computed, Of(c.type));
    if (c.error.empty()) {
      EXPECT_THAT(got, IsOkAndHolds(c.want));
    } else {
      EXPECT_THAT(got, ErrorIs(c.error));
    }
  }
  // A collection type is a caller's mistake and not bad input, so it throws where bad text returns
  // an error.
  EXPECT_THROW((void)stringToPrimitive("", false, Of(TypeList)), base::ProgrammingError);
}

// Missing values differ by kind: an absent primitive reads as an empty Value and an absent list as
// an empty list, both with exists false. A rule element that exists has its absent protocol filled
// with the zero value "".
TEST(MapFieldReader, ReadsFlatMaps) {
  const SchemaMap m = testSchema();
  const std::string c80 = code(m.at("ports"), I(80));
  const std::string c443 = code(m.at("ports"), I(443));
  const std::string c22 = code(m.at("ports"), I(22));
  MapFieldReader r(std::make_shared<BasicMapReader>(vantor::Flatmap{
                       {"zone", "example.com"},
                       {"ttl", "300"},
                       {"weight", "0.5"},
                       {"on", "true"},
                       {"names.#", "2"},
                       {"names.0", "a"},
                       {"names.1", "b"},
                       {"tags", ""},
                       {"rule.#", "1"},
                       {"rule.0.port", "80"},
                       {"rule.0.id", "r1"},
                       // A count of 2 over three codes: a wider map under a narrower level.
                       {"ports.#", "2"},
                       {"ports." + c22, "22"},
                       {"ports." + c443, "443"},
                       {"ports." + c80, "80"},
                   }),
                   m);
  EXPECT_EQ(read(r, "zone"), (Read{S("example.com"), true, false}));
  EXPECT_EQ(read(r, "ttl"), (Read{I(300), true, false}));
  EXPECT_EQ(read(r, "weight"), (Read{F(0.5), true, false}));
  EXPECT_EQ(read(r, "on"), (Read{B(true), true, false}));
  EXPECT_EQ(read(r, "def"), (Read{Value(), false, false}));
  EXPECT_EQ(read(r, "names"), (Read{L({S("a"), S("b")}), true, false}));
  EXPECT_EQ(read(r, "one"), (Read{L({}), false, false}));
  EXPECT_EQ(read(r, "tags"), (Read{M({}), true, false}));  // a map being removed
  EXPECT_EQ(read(r, "rule"),
            (Read{L({M({{"id", S("r1")}, {"port", I(80)}, {"protocol", S("")}})}), true, false}));
  // An address outside the schema reads as missing, without an error.
  EXPECT_EQ(read(r, "nope.x"), (Read{Value(), false, false}));

  auto ports = r.ReadField(Address{"ports"});
  ASSERT_TRUE(ports.has_value());
  const Set* set = Set::From(ports->Value);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->Len(), 2);

  MapFieldReader bad(std::make_shared<BasicMapReader>(vantor::Flatmap{{"ttl", "x"}}), m);
  EXPECT_THAT(bad.ReadField(Address{"ttl"}), ErrorIs("cannot parse \"x\" as int: invalid syntax"));
}

TEST(MapFieldReader, MapsReadTheirEntries) {
  const SchemaMap m = testSchema();
  // The entry name is whatever follows the first dot, further dots included, so tags.b.c is the
  // entry b.c. The count tags.% is no entry, and tagsx merely begins with the same letters.
  MapFieldReader r(std::make_shared<BasicMapReader>(vantor::Flatmap{
                       {"tags.%", "2"}, {"tags.a", "1"}, {"tags.b.c", "2"}, {"tagsx", "9"}}),
                   m);
  EXPECT_EQ(read(r, "tags"), (Read{M({{"a", I(1)}, {"b.c", I(2)}}), true, false}));
  // Values that do not parse read as no map, without an error.
  MapFieldReader bad(std::make_shared<BasicMapReader>(vantor::Flatmap{{"tags.a", "x"}}), m);
  EXPECT_EQ(read(bad, "tags"), (Read{Value(), false, false}));
}

// GoogleTest builds a new fixture for each test, so a test can change m_ without the change
// reaching the others.
class ConfigFieldReaderTest : public testing::Test {
 protected:
  SchemaMap m_ = testSchema();
};

// Configured values need not have the schema's type: the text 0x10 becomes 16, the number 1
// becomes true and the integer 2 becomes 2.0. Reading rule.0 gives a full object, with id and
// protocol filled in as "".
TEST_F(ConfigFieldReaderTest, ReadsConfiguredValues) {
  const auto c = Config(M({
      {"zone", S("example.com")},
      {"ttl", S("0x10")},
      {"on", I(1)},
      {"weight", I(2)},
      {"names", L({S("a"), Unknown()})},
      {"one", S("lone")},
      {"tags", M({{"a", S("1")}})},
      {"rule", L({M({{"port", I(80)}})})},
  }));
  ConfigFieldReader r(c, m_);
  EXPECT_EQ(read(r, "zone"), (Read{S("example.com"), true, false}));
  EXPECT_EQ(read(r, "ttl"), (Read{I(16), true, false}));
  EXPECT_EQ(read(r, "on"), (Read{B(true), true, false}));
  EXPECT_EQ(read(r, "weight"), (Read{F(2), true, false}));
  EXPECT_EQ(read(r, "def"), (Read{S("fallback"), true, false}));
  // The count of a list holding an unknown element is not known.
  EXPECT_EQ(read(r, "names"), (Read{L({}), true, true}));
  EXPECT_EQ(read(r, "one"), (Read{L({S("lone")}), true, false}));
  EXPECT_EQ(read(r, "one.0"), (Read{S("lone"), true, false}));
  EXPECT_EQ(read(r, "tags"), (Read{M({{"a", I(1)}}), true, false}));
  EXPECT_EQ(read(r, "rule.0.port"), (Read{I(80), true, false}));
  EXPECT_EQ(read(r, "rule.0"),
            (Read{M({{"id", S("")}, {"port", I(80)}, {"protocol", S("")}}), true, false}));
}

// A configuration holds a set as a plain list, so the reader has to find which position has the
// code asked for. The udp rule is at position 1, yet rules.1.protocol finds nothing, because 1 is
// taken as a code.
TEST_F(ConfigFieldReaderTest, SetCodesTranslateToListPositions) {
  const auto c = Config(M({{"rules", L({M({{"port", I(80)}, {"protocol", S("tcp")}}),
                                        M({{"port", I(53)}, {"protocol", S("udp")}})})}}));
  ConfigFieldReader r(c, m_);
  const std::string c53 = code(m_.at("rules"), M({{"port", I(53)}, {"protocol", S("udp")}}));
  EXPECT_EQ(read(r, "rules." + c53 + ".protocol"), (Read{S("udp"), true, false}));
  EXPECT_EQ(read(r, "rules.1.protocol"), (Read{Value(), false, false}));
  EXPECT_EQ(read(r, "rules.#"), (Read{I(2), true, false}));

  // An absent set has no codes to translate.
  const auto empty = Config(M({}));
  ConfigFieldReader none(empty, m_);
  EXPECT_EQ(read(none, "rules.123.port"), (Read{Value(), false, false}));
}

// One unknown entry makes the whole map computed, and the known a is not given out on its own.
TEST_F(ConfigFieldReaderTest, MapsWithUnknownEntriesAreComputed) {
  const auto c = Config(M({{"tags", M({{"a", S("1")}, {"b", Unknown()}})}}), {"tags.b"});
  ConfigFieldReader r(c, m_);
  EXPECT_EQ(read(r, "tags"), (Read{Value(), true, true}));
}

TEST_F(ConfigFieldReaderTest, DefaultFailuresAreErrors) {
  // Cleared so that the value can come from the function alone.
  m_.at("def").Default = Value();
  m_.at("def").DefaultFunc = [] { return base::Result<Value>(base::Fail("no")); };
  const auto c = Config(M({}));
  ConfigFieldReader r(c, m_);
  // The phrase stands twice because two layers add it: the schema wraps "no" in it, and the reader
  // puts the address and the phrase in front of that.
  EXPECT_THAT(r.ReadField(Address{"def"}),
              ErrorIs("def, error loading default: error loading default: no"));
}

// A source that counts its reads, to show what the diff reader's cache saves.
class CountingReader final : public FieldReader {
 public:
  explicit CountingReader(std::shared_ptr<FieldReader> inner) : inner_(std::move(inner)) {}
  base::Result<FieldReadResult> ReadField(const FieldAddress& address) override {
    ++reads;
    return inner_->ReadField(address);
  }
  int reads = 0;

 private:
  std::shared_ptr<FieldReader> inner_;
};

// The flags keep their defaults; callers set NewComputed, NewRemoved or NewExtra on the returned
// object where a case needs them.
std::shared_ptr<vantor::ResourceAttrDiff> attr(std::string old_value, std::string new_value) {
  auto d = std::make_shared<vantor::ResourceAttrDiff>();
  d->Old = std::move(old_value);
  d->New = std::move(new_value);
  return d;
}

// Where the diff is silent, the source shows through: names.0 is still "x" from the state while
// names.1 is "y" from the diff. For tags, a comes from the state, the removed b is left out and c
// is added, giving {a: 1, c: 3}.
TEST(DiffFieldReader, ReadsTheDiffOverItsSource) {
  const SchemaMap m = testSchema();
  auto state = std::make_shared<MapFieldReader>(
      std::make_shared<BasicMapReader>(vantor::Flatmap{{"zone", "old.com"},
                                                       {"tags.%", "2"},
                                                       {"tags.a", "1"},
                                                       {"tags.b", "2"},
                                                       {"names.#", "1"},
                                                       {"names.0", "x"}}),
      m);
  auto counting = std::make_shared<CountingReader>(state);
  vantor::InstanceDiff diff;
  diff.Attributes["zone"] = attr("old.com", "new.com");
  auto ttl = attr("", "");
  // A computed int reads as the zero value 0 with the computed flag set, so a caller has to look
  // at the flag before using the value.
  ttl->NewComputed = true;
  diff.Attributes["ttl"] = ttl;
  auto on = attr("", "processed");
  // When NewExtra is set, it gives the value, here the bool true, and the text in New is handed
  // over as ValueProcessed. The text "processed" would not parse as a bool.
  on->NewExtra = S("true");
  diff.Attributes["on"] = on;
  auto removed = attr("2", "");
  removed->NewRemoved = true;
  diff.Attributes["tags.b"] = removed;
  diff.Attributes["tags.c"] = attr("", "3");
  diff.Attributes["names.#"] = attr("1", "2");
  diff.Attributes["names.1"] = attr("", "y");
  const std::string c80 = code(m.at("ports"), I(80));
  diff.Attributes["ports.#"] = attr("", "1");
  diff.Attributes["ports." + c80] = attr("", "80");

  DiffFieldReader r(diff, counting, m);
  EXPECT_EQ(read(r, "zone"), (Read{S("new.com"), true, false}));
  EXPECT_EQ(read(r, "ttl"), (Read{I(0), true, true}));
  auto onRead = r.ReadField(Address{"on"});
  ASSERT_TRUE(onRead.has_value());
  EXPECT_EQ(onRead->Value, B(true));
  EXPECT_EQ(onRead->ValueProcessed, S("processed"));
  EXPECT_EQ(read(r, "tags"), (Read{M({{"a", I(1)}, {"c", I(3)}}), true, false}));
  EXPECT_EQ(read(r, "names"), (Read{L({S("x"), S("y")}), true, false}));
  EXPECT_EQ(read(r, "weight"), (Read{Value(), false, false}));

  auto ports = r.ReadField(Address{"ports"});
  ASSERT_TRUE(ports.has_value());
  ASSERT_NE(Set::From(ports->Value), nullptr);
  EXPECT_EQ(Set::From(ports->Value)->List(), std::vector<Value>{I(80)});

  // Both fields were read above, so equal answers with an unchanged counter show that the source
  // was not asked again.
  const int before = counting->reads;
  EXPECT_EQ(read(r, "names"), (Read{L({S("x"), S("y")}), true, false}));
  EXPECT_EQ(read(r, "zone"), (Read{S("new.com"), true, false}));
  EXPECT_EQ(counting->reads, before);
}

// A count of 0 in the diff means that the set was emptied and exists with no elements. No entry at
// all means no change, and the state's set holding 80 is given. Mixing these up would bring
// removed elements back.
TEST(DiffFieldReader, EmptiedSetExistsAndAbsentOneFallsBackToTheSource) {
  const SchemaMap m = testSchema();
  const std::string c80 = code(m.at("ports"), I(80));
  auto state = std::make_shared<MapFieldReader>(
      std::make_shared<BasicMapReader>(vantor::Flatmap{{"ports.#", "1"}, {"ports." + c80, "80"}}),
      m);
  vantor::InstanceDiff untouched;
  DiffFieldReader fallback(untouched, state, m);
  auto kept = fallback.ReadField(Address{"ports"});
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(Set::From(kept->Value)->Len(), 1);

  vantor::InstanceDiff emptied;
  emptied.Attributes["ports.#"] = attr("1", "0");
  auto removed = attr("80", "");
  removed->NewRemoved = true;
  emptied.Attributes["ports." + c80] = removed;
  DiffFieldReader r(emptied, state, m);
  auto got = r.ReadField(Address{"ports"});
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->Exists);
  EXPECT_EQ(Set::From(got->Value)->Len(), 0);
}

// Later levels win, and a merged read stops at the level named: zone is "b" when read up to set
// but "a" up to diff, which comes before set. A level that lacks a field leaves the lower value,
// so ttl stays 1.
TEST(MultiLevelFieldReader, MergesLevelsInOrder) {
  const SchemaMap m = testSchema();
  MultiLevelFieldReader r;
  // The levels config and diff get no reader below: a merged read skips them, while an exact read
  // of config fails.
  r.Levels = {"state", "config", "diff", "set"};
  r.Readers["state"] = std::make_shared<MapFieldReader>(
      std::make_shared<BasicMapReader>(vantor::Flatmap{{"zone", "a"}, {"ttl", "1"}}), m);
  r.Readers["set"] = std::make_shared<MapFieldReader>(
      std::make_shared<BasicMapReader>(vantor::Flatmap{{"zone", "b"}, {"on", "x"}}), m);

  auto merged = r.ReadFieldMerge(Address{"zone"}, "set");
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->Value, S("b"));
  auto lower = r.ReadFieldMerge(Address{"zone"}, "diff");
  ASSERT_TRUE(lower.has_value());
  EXPECT_EQ(lower->Value, S("a"));
  EXPECT_EQ(read(r, "ttl"), (Read{I(1), true, false}));
  EXPECT_EQ(read(r, "weight"), (Read{Value(), false, false}));

  // An exact read does not fall back, so ttl is missing here although the state level has it.
  auto exact = r.ReadFieldExact(Address{"ttl"}, "set");
  ASSERT_TRUE(exact.has_value());
  EXPECT_FALSE(exact->Exists);
  EXPECT_THAT(r.ReadFieldExact(Address{"ttl"}, "config"), ErrorIs("Unknown reader level: config"));
  EXPECT_THAT(r.ReadFieldExact(Address{"on"}, "set"),
              ErrorIs("Error reading level set: cannot parse \"x\" as bool: invalid syntax"));
  EXPECT_THAT(r.ReadFieldMerge(Address{"on"}, "set"),
              ErrorIs("Error reading level set: cannot parse \"x\" as bool: invalid syntax"));
}

// Every reader, read both ways: alone (ReadField, its address resolved by the reader) and as a
// level of a layered read (MergeField, onto what a lower level gave, with the address resolved
// beforehand, as a layered read hands it over). Where the value exists, the merge must leave
// exactly what the read gives; elsewhere, and on a failure, what was there.
TEST(FieldReaders, AMergedReadTakesWhatAReadGivesWhereTheValueExists) {
  const SchemaMap m = testSchema();
  const std::string c80 = code(m.at("ports"), I(80));
  const vantor::Flatmap flat = {
      {"zone", "example.com"}, {"ttl", "300"},        {"weight", "x"},  {"names.#", "2"},
      {"names.0", "a"},        {"names.1", "b"},      {"tags.%", "1"},  {"tags.a", "1"},
      {"rule.#", "1"},         {"rule.0.port", "80"}, {"ports.#", "1"}, {"ports." + c80, "80"},
  };
  auto state = std::make_shared<MapFieldReader>(std::make_shared<BasicMapReader>(flat), m);
  const auto config = Config(M({{"zone", S("new.com")},
                                {"names", L({S("a"), Unknown()})},
                                {"one", S("lone")},
                                {"rules", L({M({{"port", I(53)}, {"protocol", S("udp")}})})}}));
  auto configured = std::make_shared<ConfigFieldReader>(config, m);
  vantor::InstanceDiff diff;
  diff.Attributes["zone"] = attr("example.com", "diff.com");
  diff.Attributes["on"] = attr("", "true");
  diff.Attributes["tags.b"] = attr("", "2");
  // The diff reader lies over the same state, and the layered reader takes the very readers that
  // are also tested alone, so a layered read passes through their merges too.
  auto diffed = std::make_shared<DiffFieldReader>(diff, state, m);
  auto layered = std::make_shared<MultiLevelFieldReader>();
  layered->Levels = {"state", "config", "diff"};
  layered->Readers = {{"state", state}, {"config", configured}, {"diff", diffed}};
  newValueWriter writer(m);
  ASSERT_THAT(writer.WriteField({"ttl"}, I(5), false), testing_vn::IsOk());
  ASSERT_THAT(writer.WriteField({"names"}, Value(), true), testing_vn::IsOk());
  auto custom = std::make_shared<newValueReader>(writer, m);

  const struct {
    std::string_view name;
    std::shared_ptr<FieldReader> reader;
  } kReaders[] = {{"map", state},
                  {"config", configured},
                  {"diff", diffed},
                  {"layered", layered},
                  {"new value", custom}};
  // The code has to come from the same port and protocol as the configured rule, or the key built
  // from it would name no element.
  const std::string c53 = code(m.at("rules"), M({{"port", I(53)}, {"protocol", S("udp")}}));
  // Every kind, the whole object, counts, elements, set codes, and addresses of no schema; the
  // state's "weight" does not parse.
  const std::vector<std::string> keys = {
      "",      "zone",   "ttl",         "weight",  "on",
      "def",   "names",  "names.#",     "names.1", "one",
      "one.0", "tags",   "tags.a",      "ports",   "ports." + c80,
      "rule",  "rule.0", "rule.0.port", "rules",   "rules." + c53 + ".protocol",
      "nope",  "zone.x",
  };
  // What a lower level gave; every field set, so that a merge that keeps any of them shows.
  FieldReadResult lower;
  lower.Value = S("lower");
  lower.ValueProcessed = S("processed lower");
  lower.Exists = true;
  lower.Computed = true;
  for (const auto& r : kReaders) {
    for (const std::string& key : keys) {
      SCOPED_TRACE(std::string(r.name) + " " + key);
      const Address address = key.empty() ? Address{} : splitAddress(key);
      const auto alone = r.reader->ReadField(address);
      FieldReadResult merged = lower;
      const base::Status status = r.reader->MergeField(FieldAddress(address, m), merged);
      ASSERT_EQ(status.has_value(), alone.has_value());
      if (!alone) {
        EXPECT_EQ(status.error().message(), alone.error().message());
      }
      // A failed read and a missing value both fall back to what was there. For the map reader,
      // ttl becomes 300 with computed false, while def, absent from the state, must still be
      // "lower" with computed true.
      const FieldReadResult& want = alone && alone->Exists ? *alone : lower;
      EXPECT_EQ(merged.Value, want.Value);
      EXPECT_EQ(merged.ValueProcessed, want.ValueProcessed);
      EXPECT_EQ(merged.Exists, want.Exists);
      EXPECT_EQ(merged.Computed, want.Computed);
    }
  }
}

}  // namespace
}  // namespace helper::schema
