/*
 * Checks what a Schema declares and what is derived from it: zero and default values, set hashing,
 * the debugging dump, the rules for a valid declaration and the conversion to configuration
 * blocks. Most tests take a small Schema from the test helpers, change one or two fields and
 * compare the result. InternalValidate returns faults in a declaration as a status, whereas
 * ZeroValue and CoreConfigSchema throw a ProgrammingError when they meet one they cannot work
 * with.
 */
#include "helper/schema/schema.h"

#include <gtest/gtest.h>

#include "helper/schema/set.h"
#include "test_values.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

namespace helper::schema {
namespace {

using namespace testvals;
using configs::configschema::Attribute;
using configs::configschema::Block;
using configs::configschema::NestedBlock;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using testing_vn::IsOkAndHolds;
using values::DataType;

// TypeSet is missing from the table because its zero is a Set object, which is checked through
// Set::From further down.
TEST(ValueType, PrintsItsNameAndHasAZeroValue) {
  const struct {
    ValueType type;
    std::string_view name;
    Value zero;
  } kCases[] = {
      {TypeInvalid, "TypeInvalid", Value()},
      {TypeBool, "TypeBool", B(false)},
      {TypeInt, "TypeInt", I(0)},
      {TypeFloat, "TypeFloat", F(0)},
      {TypeString, "TypeString", S("")},
      {TypeList, "TypeList", L({})},
      {TypeMap, "TypeMap", M({})},
      {typeObject, "typeObject", M({})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(base::Sprintf("%s", c.type), c.name);
    EXPECT_EQ(ZeroValue(c.type), c.zero);
  }
  // `%v` falls back to the number in parentheses for a value outside the enum, while `%d` prints
  // the plain number even where a name exists.
  EXPECT_EQ(base::Sprintf("%v %d", ValueType(42), TypeSet), "ValueType(42) 7");
  // Set::From returns a pointer, so the value gets a name and outlives its use; the same holds for
  // the zero values in the set hashing test.
  const Value emptyValue = ZeroValue(TypeSet);
  const Set* empty = Set::From(emptyValue);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Len(), 0);
  EXPECT_THROW(
      {
        try {
          // EXPECT_THROW checks the type alone. The inner handler compares the message and throws
          // again so that the outer macro still sees the exception.
          ZeroValue(ValueType(42));
        } catch (const base::ProgrammingError& e) {
          EXPECT_STREQ(e.what(), "unknown type ValueType(42)");
          throw;
        }
      },
      base::ProgrammingError);
}

TEST(Schema, DefaultValuePrefersDefaultThenTheFunction) {
  Schema s = Of(TypeString);
  // Having no default is an OK result with an absent value, not an error.
  EXPECT_THAT(s.DefaultValue(), IsOkAndHolds(Value()));
  s.DefaultFunc = [] { return base::Result<Value>(S("computed")); };
  EXPECT_THAT(s.DefaultValue(), IsOkAndHolds(S("computed")));
  // The function is still set, so this shows that the fixed value wins over it.
  s.Default = S("fixed");
  EXPECT_THAT(s.DefaultValue(), IsOkAndHolds(S("fixed")));
  // An absent value counts as no default at all. Without this reset the fixed value would hide the
  // failing function.
  s.Default = Value();
  s.DefaultFunc = [] { return base::Result<Value>(base::Fail("no file")); };
  EXPECT_THAT(s.DefaultValue(), ErrorIs("error loading default: no file"));
}

TEST(Schema, EnvDefaultFuncReadsANonEmptyVariable) {
  // The environment is passed in as an object, so the test depends on no variable of the real
  // process.
  testing_vn::MapEnvironment env{{"SET", "value"}, {"EMPTY", ""}};
  EXPECT_THAT(EnvDefaultFunc("SET", S("d"), env)(), IsOkAndHolds(S("value")));
  // A variable that is set but empty is treated like an unset one and yields the fallback.
  EXPECT_THAT(EnvDefaultFunc("EMPTY", S("d"), env)(), IsOkAndHolds(S("d")));
  EXPECT_THAT(EnvDefaultFunc("UNSET", Value(), env)(), IsOkAndHolds(Value()));
}

TEST(Schema, SetZeroValueHashesByItsElement) {
  Schema ints = CollectionOf(TypeSet, ElemOf(TypeInt));
  const Value zero = ints.ZeroValue();
  const Set* set = Set::From(zero);
  ASSERT_NE(set, nullptr);
  // The zero set has no elements but already carries the hash function made from the element type,
  // so values added later get matching codes.
  ASSERT_TRUE(set->F);
  // CRC-32 of "80;".
  Set filled(set->F, {I(80)});
  EXPECT_EQ(filled.listCode().front(), std::to_string(set->F(I(80))));

  Schema custom = ints;
  // A negative hash is allowed: the code -7 appears as "7" in the list, without its sign.
  custom.Set = [](const Value&) { return int64_t{-7}; };
  const Value customZero = custom.ZeroValue();
  Set byCustom(Set::From(customZero)->F, {I(1)});
  EXPECT_EQ(byCustom.listCode(), std::vector<std::string>{"7"});

  // The element is given as a bare type instead of a schema. A set cannot derive a hash from that,
  // so even its zero value throws.
  Schema bad = CollectionOf(TypeSet, TypeInt);
  EXPECT_THROW(bad.ZeroValue(), base::ProgrammingError);
}

TEST(Schema, DumpIsSourceLike) {
  Schema s = Of(TypeString);
  s.ConflictsWith = {"a"};
  // The start, one middle field and the end are compared rather than the whole text. Together they
  // fix the field order at both ends, the numeric type, and the printing of unset functions and
  // values.
  const std::string dump = base::Sprintf("%#v", s);
  EXPECT_TRUE(
      dump.starts_with("*schema.Schema{Type:4, ConfigMode:0, Optional:true, "
                       "Required:false, DiffSuppressFunc:(schema.SchemaDiffSuppressFunc)"
                       "(nil), Default:interface {}(nil),"))
      << dump;
  EXPECT_NE(dump.find(", ConflictsWith:[]string{\"a\"}, "), std::string::npos) << dump;
  EXPECT_TRUE(dump.ends_with(", Sensitive:false}")) << dump;
}

// One faulty attribute per case, named "f" unless the case is about the name.
TEST(InternalValidate, ReportsEachRuleWithItsMessage) {
  Schema required = Of(TypeString, false);
  required.Required = true;
  // Optional, Computed and ComputedWhen together are valid, so an error in a case using this
  // schema is about the reference to it and not about the schema itself.
  Schema withWhen = Of(TypeString);
  withWhen.Computed = true;
  withWhen.ComputedWhen = {"x"};

  // The schema is taken by value, so an edit changes a copy and the shared bases stay intact for
  // later cases.
  const auto with = [](Schema s, auto edit) {
    edit(s);
    return s;
  };
  const Schema opt = Of(TypeString);
  const struct {
    std::string_view name;
    SchemaMap map;
    // A text ending in a colon is compared as a prefix.
    std::string want;  // "" for no error
  } kCases[] = {
      {"valid", {{"f", opt}}, ""},
      {"no type",
       {{"f", with(opt, [](Schema& s) { s.Type = TypeInvalid; })}},
       "f: Type must be specified"},
      {"optional and required",
       {{"f", with(opt, [](Schema& s) { s.Required = true; })}},
       "f: Optional or Required must be set, not both"},
      {"required and computed",
       {{"f", with(required, [](Schema& s) { s.Computed = true; })}},
       "f: Cannot be both Required and Computed"},
      {"none of the three",
       {{"f", with(opt, [](Schema& s) { s.Optional = false; })}},
       "f: One of optional, required, or computed must be set"},
      {"bad config mode",
       {{"f", with(opt, [](Schema& s) { s.ConfigMode = SchemaConfigMode(3); })}},
       "f: invalid ConfigMode value"},
      {"block mode without resource",
       {{"f", with(CollectionOf(TypeList, ElemOf(TypeString)),
                   [](Schema& s) { s.ConfigMode = ConfigModeBlock; })}},
       "f: ConfigMode of block is allowed only when Elem is *schema.Resource"},
      {"block mode computed",
       {{"f", with(CollectionOf(TypeList, RuleResource()),
                   [](Schema& s) {
                     // Optional is turned off as well, which makes the attribute purely computed.
                     // The same switch is needed in the later computed-only cases.
                     s.ConfigMode = ConfigModeBlock;
                     s.Optional = false;
                     s.Computed = true;
                   })}},
       "f: ConfigMode of block cannot be used for computed schema"},
      {"block inside attribute mode",
       {{"f", with(CollectionOf(TypeList,
                                ResourceOf({{"inner", with(CollectionOf(TypeList, RuleResource()),
                                                           [](Schema& s) {
                                                             // The outer attribute is valid by itself; the
                                                             // conflict arises from its child. The message
                                                             // therefore names "inner", without the path of its
                                                             // parent.
                                                             s.ConfigMode = ConfigModeBlock;
                                                           })}})),
                   [](Schema& s) { s.ConfigMode = ConfigModeAttribute; })}},
       "inner: ConfigMode of block cannot be used in child of schema with ConfigMode of "
       "attribute"},
      {"auto inside attribute mode",
       {{"f", with(CollectionOf(TypeList,
                                ResourceOf({{"inner", CollectionOf(TypeList, RuleResource())}})),
                   [](Schema& s) { s.ConfigMode = ConfigModeAttribute; })}},
       "inner: in *schema.Resource with ConfigMode of attribute, so must also have ConfigMode "
       "of attribute"},
      {"computed with default",
       {{"f", with(opt,
                   [](Schema& s) {
                     // Optional stays true here, since optional and computed may be combined, and
                     // the default is left as the one fault.
                     s.Computed = true;
                     s.Default = S("x");
                   })}},
       "f: Default must be nil if computed"},
      {"required with default",
       {{"f", with(required, [](Schema& s) { s.Default = S("x"); })}},
       "f: Default cannot be set with Required"},
      {"computed when without computed",
       {{"f", with(opt, [](Schema& s) { s.ComputedWhen = {"x"}; })}},
       "f: ComputedWhen can only be set with Computed"},
      {"conflicts with on required",
       {{"f", with(required, [](Schema& s) { s.ConflictsWith = {"g"}; })}, {"g", opt}},
       "f: ConflictsWith cannot be set with Required"},
      {"conflicts with unknown",
       {{"f", with(opt, [](Schema& s) { s.ConflictsWith = {"g"}; })}},
       "f: ConflictsWith references unknown attribute (g)"},
      {"conflicts with only indexes",
       {{"f", with(opt, [](Schema& s) { s.ConflictsWith = {"0"}; })}},
       "f: ConflictsWith cannot find target attribute (0), sm: map[string]*schema.Schema{\"f\":"},
      {"conflicts with required",
       {{"f", with(opt, [](Schema& s) { s.ConflictsWith = {"g"}; })}, {"g", required}},
       "f: ConflictsWith cannot contain Required attribute (g)"},
      {"conflicts with computed when",
       {{"f", with(opt, [](Schema& s) { s.ConflictsWith = {"g"}; })}, {"g", withWhen}},
       "f: ConflictsWith cannot contain Computed(When) attribute (g)"},
      {"conflicts with a field of a list element",
       {{"f", with(opt, [](Schema& s) { s.ConflictsWith = {"rule.0.port"}; })},
        {"rule", CollectionOf(TypeList, RuleResource())}},
       "f: ConflictsWith cannot contain Required attribute (rule.0.port)"},
      {"list without elem", {{"f", Of(TypeList)}}, "f: Elem must be set for lists"},
      {"list with default",
       {{"f",
         with(CollectionOf(TypeList, ElemOf(TypeString)), [](Schema& s) { s.Default = L({}); })}},
       "f: Default is not valid for lists or sets"},
      {"list with set func",
       {{"f", with(CollectionOf(TypeList, ElemOf(TypeString)),
                   [](Schema& s) { s.Set = [](const Value&) { return int64_t{0}; }; })}},
       "f: Set can only be set for TypeSet"},
      {"elem with flags",
       {{"f", CollectionOf(TypeSet, std::make_shared<const Schema>(Of(TypeString)))}},
       "f: Elem must have only Type set"},
      {"nested resource error is returned as is",
       {{"f", CollectionOf(TypeList, ResourceOf({{"Bad", opt}}))}},
       "Bad: Field name may only contain lowercase alphanumeric characters & underscores."},
      {"max items on a string",
       {{"f", with(opt, [](Schema& s) { s.MaxItems = 1; })}},
       "f: MaxItems and MinItems are only supported on lists or sets"},
      {"validate func on computed only",
       {{"f", with(opt,
                   [](Schema& s) {
                     // An attribute that is both optional and computed can still be set by the
                     // user. Only without Optional is there no input left to validate.
                     s.Optional = false;
                     s.Computed = true;
                     s.ValidateFunc = [](const Value&, std::string_view) {
                       return ValidateResult{};
                     };
                   })}},
       "f: ValidateFunc is for validating user input, there's nothing to validate on "
       "computed-only field"},
      {"diff suppress on computed only",
       {{"f", with(opt,
                   [](Schema& s) {
                     s.Optional = false;
                     s.Computed = true;
                     // Being set is what breaks the rule; the value this function returns plays no
                     // part.
                     s.DiffSuppressFunc = [](std::string_view, std::string_view, std::string_view,
                                             ResourceData*) { return true; };
                   })}},
       "f: DiffSuppressFunc is for suppressing differences between config and state "
       "representation. There is no config for computed-only field, nothing to compare."},
      {"validate func on a list",
       {{"f", with(CollectionOf(TypeList, ElemOf(TypeString)),
                   [](Schema& s) {
                     s.ValidateFunc = [](const Value&, std::string_view) {
                       return ValidateResult{};
                     };
                   })}},
       "f: ValidateFunc is not yet supported on lists or sets."},
      {"upper-case name",
       {{"Name", opt}},
       "Name: Field name may only contain lowercase alphanumeric characters & underscores."},
      {"upper-case name deprecated",
       {{"Name", with(opt, [](Schema& s) { s.Deprecated = "x"; })}},
       ""},
      {"upper-case name removed", {{"Name", with(opt, [](Schema& s) { s.Removed = "x"; })}}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    auto status = InternalValidate(c.map);
    // Apart from the plain valid case, this branch covers upper-case names marked Deprecated or
    // Removed, which are exempt from the naming rule.
    if (c.want.empty()) {
      EXPECT_THAT(status, IsOk());
    } else if (c.want.ends_with(":")) {
      // Used for the reference made of nothing but an index, whose message continues with a dump
      // of the whole map.
      EXPECT_THAT(status, ErrorIs(testing::StartsWith(c.want)));
    } else {
      EXPECT_THAT(status, ErrorIs(c.want));
    }
  }
}

TEST(InternalValidate, ConflictsWithResolvesAgainstTheTopMap) {
  Schema conflicting = Of(TypeString);
  conflicting.ConflictsWith = {"other"};
  const SchemaMap nested{{"f", conflicting}};
  const SchemaMap top{{"other", Of(TypeString)}};
  // Called with one map, the lookup stays within it, and "other" is not there. Passing the outer
  // map as the second argument makes the same reference valid.
  EXPECT_THAT(InternalValidate(nested),
              ErrorIs("f: ConflictsWith references unknown attribute (other)"));
  EXPECT_THAT(InternalValidate(nested, &top), IsOk());
}

TEST(CoreConfigSchema, BuildsAttributesAndBlocks) {
  // The false leaves Optional unset, because Required may not be combined with it.
  Schema required = Of(TypeString, false);
  required.Required = true;
  required.Description = "the zone";
  Schema computed = Of(TypeString, false);
  computed.Computed = true;
  computed.Sensitive = true;
  Schema requiredBlock = CollectionOf(TypeSet, RuleResource(), false);
  // Required turns into a minimum of one block, as no MinItems is given: the expected limits are 1
  // and 0.
  requiredBlock.Required = true;
  Schema optionalBlock = CollectionOf(TypeList, RuleResource());
  // The minimum of 2 does not reach the block. An optional block may be left out altogether, so
  // the expected limits are 0 and 3.
  optionalBlock.MinItems = 2;
  optionalBlock.MaxItems = 3;
  Schema computedBlock = CollectionOf(TypeList, RuleResource(), false);
  // Purely computed, so nobody can write it as a block; it becomes an attribute holding a list of
  // objects, and MaxItems has no effect on it.
  computedBlock.Computed = true;
  computedBlock.MaxItems = 3;
  Schema asAttribute = CollectionOf(TypeList, RuleResource());
  asAttribute.ConfigMode = ConfigModeAttribute;

  // Covers each way of conversion. A set without an element type holds strings, and a map whose
  // element is a resource becomes a map of strings. "rules" and "hops" become blocks, while "seen"
  // and "flat" have the same kind of element but become attributes.
  const SchemaMap m{
      {"zone", required},
      {"id", computed},
      {"ttl", Of(TypeInt)},
      {"ratio", Of(TypeFloat)},
      {"on", Of(TypeBool)},
      {"tags", CollectionOf(TypeMap, TypeInt)},
      {"names", CollectionOf(TypeList, ElemOf(TypeString))},
      {"strings", Of(TypeSet)},
      {"labels", CollectionOf(TypeMap, RuleResource())},
      {"rules", requiredBlock},
      {"hops", optionalBlock},
      {"seen", computedBlock},
      {"flat", asAttribute},
  };
  const Block b = CoreConfigSchema(m);

  const DataType rule = DataType::Object(
      {{"id", DataType::String()}, {"port", DataType::Number()}, {"protocol", DataType::String()}});
  const struct {
    std::string_view name;
    // The four flags are, in order, required, optional, computed and sensitive.
    Attribute want;
  } kAttributes[] = {
      {"zone", {DataType::String(), "the zone", true, false, false, false}},
      {"id", {DataType::String(), "", false, false, true, true}},
      {"ttl", {DataType::Number(), "", false, true, false, false}},
      {"ratio", {DataType::Number(), "", false, true, false, false}},
      {"on", {DataType::Bool(), "", false, true, false, false}},
      {"tags", {DataType::Map(DataType::Number()), "", false, true, false, false}},
      {"names", {DataType::List(DataType::String()), "", false, true, false, false}},
      {"strings", {DataType::Set(DataType::String()), "", false, true, false, false}},
      {"labels", {DataType::Map(DataType::String()), "", false, true, false, false}},
      {"seen", {DataType::List(rule), "", false, false, true, false}},
      {"flat", {DataType::List(rule), "", false, true, false, false}},
  };
  // Eleven attributes and the two block types below make up the thirteen declarations, so nothing
  // is dropped and nothing appears in both groups.
  EXPECT_EQ(b.Attributes().size(), std::size(kAttributes));
  for (const auto& c : kAttributes) {
    SCOPED_TRACE(std::string(c.name));
    const Attribute* got = b.FindAttribute(c.name);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, c.want);
  }

  const Block ruleBlock = CoreConfigSchema(RuleResource()->Schema);
  EXPECT_EQ(b.BlockTypes().size(), 2u);
  ASSERT_NE(b.FindBlockType("rules"), nullptr);
  EXPECT_EQ(*b.FindBlockType("rules"),
            NestedBlock(ruleBlock, configs::configschema::NestingSet, 1, 0));
  ASSERT_NE(b.FindBlockType("hops"), nullptr);
  EXPECT_EQ(*b.FindBlockType("hops"),
            NestedBlock(ruleBlock, configs::configschema::NestingList, 0, 3));
  EXPECT_EQ(CoreConfigSchema(SchemaMap{}), Block());
}

TEST(CoreConfigSchema, RequiredWithAnEnvironmentDefaultIsOptionalWhenTheVariableIsSet) {
  testing_vn::MapEnvironment env;
  Schema s = Of(TypeString, false);
  s.Required = true;
  // The returned function reads `env` when it is called, so `env` must outlive the schema, and a
  // later change to it takes effect.
  s.DefaultFunc = EnvDefaultFunc("DYN_PASSWORD", Value(), env);
  const SchemaMap m{{"password", s}};
  // The block is kept in a variable because FindAttribute returns a pointer, which must not
  // outlive the block it was asked of.
  const Block unsetBlock = CoreConfigSchema(m);
  const Attribute* unset = unsetBlock.FindAttribute("password");
  ASSERT_NE(unset, nullptr);
  // The variable is not set and the fallback is absent, so no default exists and the user has to
  // supply the value.
  EXPECT_TRUE(unset->Required);
  EXPECT_FALSE(unset->Optional);

  env.Set("DYN_PASSWORD", "secret");
  // The default is looked up during the conversion, so the block has to be built again to notice
  // the variable. The earlier block keeps its answer.
  const Block setBlock = CoreConfigSchema(m);
  const Attribute* set = setBlock.FindAttribute("password");
  ASSERT_NE(set, nullptr);
  EXPECT_FALSE(set->Required);
  EXPECT_TRUE(set->Optional);

  Schema failing = s;
  failing.DefaultFunc = [] { return base::Result<Value>(base::Fail("broken")); };
  const Block failingBlock = CoreConfigSchema(SchemaMap{{"p", failing}});
  ASSERT_NE(failingBlock.FindAttribute("p"), nullptr);
  // A default function that fails also lifts the requirement: the attribute is treated as if a
  // default were there.
  EXPECT_TRUE(failingBlock.FindAttribute("p")->Optional);
}

TEST(CoreConfigSchema, ImpossibleDeclarationsAreProgrammingErrors) {
  Schema badType = Of(ValueType(42));
  EXPECT_THROW(CoreConfigSchema(SchemaMap{{"f", badType}}), base::ProgrammingError);
  Schema blockOfString = CollectionOf(TypeBool, RuleResource());
  try {
    CoreConfigSchema(SchemaMap{{"f", blockOfString}});
    // Without this line a call that throws nothing would pass unnoticed, since the comparison sits
    // in the handler.
    ADD_FAILURE() << "no error";
  } catch (const base::ProgrammingError& e) {
    EXPECT_STREQ(e.what(), "invalid s.Type TypeBool for s.Elem being resource");
  }
}

}  // namespace
}  // namespace helper::schema
