// The readable transcript of provider calls: what a person sees of each value and diagnostic.
#include "devhost/provider_text.h"

#include <gtest/gtest.h>

#include "devhost/value_text.h"
#include "values/msgpack.h"

namespace devhost {
namespace {

using configs::configschema::Attribute;
using configs::configschema::Block;
using plugin::convert::HostDiagnostic;
using values::DataType;
using values::DataValue;
using values::ValuePath;

DataValue S(std::string_view s) { return DataValue::String(s); }

TEST(ValueText, PrintsValuesInAConfigurationLikeForm) {
  // Object names come out sorted and padded: id, value, tags is printed as id, tags, value. A key
  // is quoted when it is not a plain name, as "a b". The two 40-letter strings would need 88
  // characters on one line, so they are split, while the list of "a" and "b" takes 10 and is not.
  // A list holding an object is split even when short, and split lists end each element with a
  // comma.
  const struct {
    std::string_view name;
    DataValue value;
    std::string want;
  } kCases[] = {
      {"null", DataValue::Null(DataType::String()), "null"},
      {"unknown", DataValue::Unknown(DataType::List(DataType::String())), "(unknown)"},
      {"number", DataValue::Double(1.5), "1.5"},
      {"string with control characters", S("a\"b\n\x1b[2J"), R"("a\"b\n\x1b[2J")"},
      {"short list on one line", DataValue::List({S("a"), S("b")}), R"(["a", "b"])"},
      {"empty collections", DataValue::EmptyObject(), "{}"},
      {"object with aligned names",
       DataValue::Object({{"id", DataValue::Unknown(DataType::String())},
                          {"value", S("192.0.2.1")},
                          {"tags", DataValue::EmptyList(DataType::String())}}),
       "{\n  id    = (unknown)\n  tags  = []\n  value = \"192.0.2.1\"\n}"},
      {"nested blocks and map keys",
       DataValue::Object(
           {{"rule", DataValue::List({DataValue::Object({{"port", DataValue::Int(80)}})})},
            {"labels", DataValue::Map({{"a b", S("x")}})}}),
       "{\n  labels = {\n    \"a b\" = \"x\"\n  }\n  rule   = [\n    {\n      port = 80\n    },\n"
       "  ]\n}"},
      {"long list one element a line",
       DataValue::List({S(std::string(40, 'a')), S(std::string(40, 'b'))}),
       "[\n  \"" + std::string(40, 'a') + "\",\n  \"" + std::string(40, 'b') + "\",\n]"},
  };
  for (const auto& c : kCases) {
    // Names the failing row, since one mismatch does not stop the loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValueText(c.value), c.want);
  }
}

// Masking depends on the block passed as the second argument: the value itself carries no mark.
// The test puts a password at the top level and another inside a list of nested blocks, so the
// printer has to follow the schema downwards along with the value.
TEST(ValueText, HidesWhatTheSchemaMarksSensitiveAtEveryDepth) {
  Attribute secret;
  secret.Type = DataType::String();
  secret.Optional = true;
  secret.Sensitive = true;
  // Copied from the secret attribute so that the two differ in the Sensitive flag alone.
  Attribute plain = secret;
  plain.Sensitive = false;
  const Block login({{"password", secret}, {"user", plain}}, {});
  const Block block(
      {{"password", secret}},
      {{"login", configs::configschema::NestedBlock(login, configs::configschema::NestingList)}});
  const DataValue value = DataValue::Object(
      {{"password", S("hunter2")},
       {"login",
        DataValue::List({DataValue::Object({{"password", S("swordfish")}, {"user", S("ann")}})})}});
  // Both passwords are replaced by an unquoted word, which cannot be confused with a string value.
  // The user beside the nested password is still shown, so masking applies to the attribute and
  // not to its whole block.
  EXPECT_EQ(ValueText(value, &block),
            "{\n  login    = [\n    {\n      password = (sensitive)\n      user     = \"ann\"\n    "
            "},\n  ]\n  password = (sensitive)\n}");
  // A sensitive attribute that is null is printed as null, so a reader can tell an unset secret
  // from a hidden one. The empty list needs its element type spelled out, as it has no element to
  // take it from.
  const DataValue unset = DataValue::Object({{"password", DataValue::Null(DataType::String())},
                                             {"login", DataValue::EmptyList(login.ImpliedType())}});
  EXPECT_EQ(ValueText(unset, &block), "{\n  login    = []\n  password = null\n}");
}

TEST(ValueText, OnlyPrintableBytesAreShownAsTheyAre) {
  // Empty bytes get a word of their own, so that a field without content does not look like a
  // cut-off line.
  EXPECT_EQ(BytesText(""), "(none)");
  EXPECT_EQ(BytesText(R"({"_new_extra_shim":{}})"), R"({"_new_extra_shim":{}})");
  // The bytes c3 a9 form one valid UTF-8 character and pass through unquoted.
  EXPECT_EQ(BytesText("caf\xc3\xa9"), "caf\xc3\xa9");
  // A lone 9b is not valid UTF-8, so the text is quoted and the byte is written as an escape. The
  // literal is in two pieces because a hex escape takes every hex digit that follows, and would
  // otherwise swallow the 2.
  EXPECT_EQ(BytesText("\x9b"
                      "2J"),
            R"("\x9b2J")");
  // A newline is enough to make the text quoted and escaped, which keeps it on one line of the
  // transcript.
  EXPECT_EQ(PrintableText("two\nlines"), R"("two\nlines")");
  EXPECT_EQ(PathText(ValuePath().Attribute("tags").Index(1)), "tags[1]");
  // An empty path points at the root, and is given words because it would otherwise print as
  // nothing.
  EXPECT_EQ(PathText(ValuePath()), "(the whole value)");
}

TEST(DiagnosticsText, ShowsSeveritySummaryDetailAndPath) {
  EXPECT_EQ(DiagnosticsText({}), "none");
  // The first diagnostic has neither detail nor path and takes a single line. The second has both,
  // each on its own line indented by two spaces, with the path last.
  EXPECT_EQ(DiagnosticsText({
                {HostDiagnostic::Severity::kWarning, "careful", "", std::nullopt},
                {HostDiagnostic::Severity::kError, "Null value found in list",
                 "Null values are not allowed for this attribute value.",
                 ValuePath().Attribute("tags").Index(1)},
            }),
            "WARNING: careful\n"
            "ERROR: Null value found in list\n"
            "  Null values are not allowed for this attribute value.\n"
            "  at tags[1]");
}

// The exchange carries the raw messages next to parts that were decoded earlier. The fields are
// filled so that each kind of output appears once or more: null, undecodable, not set, empty,
// unknown and plain.
TEST(ExchangeText, ShowsAPlanAsItsRequestAndItsAnswer) {
  Attribute name;
  name.Type = DataType::String();
  name.Required = true;
  Attribute id;
  id.Type = DataType::String();
  id.Computed = true;
  const Block block({{"id", id}, {"name", name}}, {});
  PlanResourceChangeAnswer plan;
  plan.block = block;
  plan.request.set_type_name("thing");
  // This is an encoded null, which prints as null. It differs from config, which is never set
  // below and prints as (not set).
  plan.request.mutable_prior_state()->set_msgpack(
      *values::EncodeMsgpack(DataValue::Null(block.ImpliedType()), block.ImpliedType()));
  const DataValue planned =
      DataValue::Object({{"id", DataValue::Unknown(DataType::String())}, {"name", S("www")}});
  // The byte c1 is never used in MessagePack, so decoding must fail. The transcript then shows the
  // reason and the sizes, 1 byte of msgpack and 0 of json, and goes on with the next field.
  plan.request.mutable_proposed_new_state()->set_msgpack("\xc1");
  plan.response.mutable_planned_state()->set_msgpack(
      *values::EncodeMsgpack(planned, block.ImpliedType()));
  // Decoded from the response just filled in, so this line has to come after the planned state is
  // set.
  plan.planned_state = DecodeDynamicValue(true, plan.response.planned_state(), &block);
  plan.requires_replace = {ValuePath().Attribute("id")};
  plan.response.set_planned_private(R"({"_new_extra_shim":{}})");
  plan.response.set_legacy_type_system(true);

  // The lines of a multi-line value are indented to the value column, so the planned object's
  // closing brace stands under its opening one.
  EXPECT_EQ(ExchangeText(plan),
            "    request\n"
            "      type_name            \"thing\"\n"
            "      prior_state          null\n"
            "      proposed_new_state   (cannot decode: an object is required; 1 bytes of "
            "msgpack, 0 of json)\n"
            "      config               (not set)\n"
            "      prior_private        (none)\n"
            "    answer\n"
            "      planned_state        {\n"
            "                             id   = (unknown)\n"
            "                             name = \"www\"\n"
            "                           }\n"
            "      requires_replace     id\n"
            "      planned_private      {\"_new_extra_shim\":{}}\n"
            "      legacy_type_system   true\n"
            "      diagnostics          none\n");
}

TEST(SchemasText, ListsEveryBlockWithTypesFlagsAndNesting) {
  Attribute port;
  port.Type = DataType::Number();
  port.Required = true;
  Attribute password;
  password.Type = DataType::String();
  password.Optional = true;
  password.Sensitive = true;
  ProviderSchemas schemas;
  schemas.provider = Block({{"password", password}}, {});
  // The version 2 and the limits 1 and 3 are all different numbers, so a mix-up would show in the
  // text: the version goes in the heading and the limits become 1..3.
  schemas.resources.emplace(
      "thing", TypeSchema{2, Block({}, {{"rule", configs::configschema::NestedBlock(
                                                     Block({{"port", port}}, {}),
                                                     configs::configschema::NestingList, 1, 3)}})});
  // Only the resource type's heading has a version. A nested block's attributes are indented two
  // spaces further than the block's own line.
  EXPECT_EQ(SchemasText(schemas),
            "provider\n"
            "  password  string  optional, sensitive\n"
            "resource type thing (schema version 2)\n"
            "  block rule (NestingList, 1..3)\n"
            "    port  number  required");
}

}  // namespace
}  // namespace devhost
