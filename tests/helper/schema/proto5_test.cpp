// Protocol-5 mode is process-wide and never reset, so its tests run in a program of their own.
#include <gtest/gtest.h>

#include "helper/schema/internal/field_reader_config.h"
#include "helper/schema/schema.h"
#include "helper/schema/set.h"
#include "test_values.h"

using helper::schema::internal::Address;
using helper::schema::internal::ConfigFieldReader;

namespace helper::schema {
namespace {

using namespace testvals;

// The mode is switched on once, before the suite's first test, and every test here uses this
// fixture.
class Proto5Test : public testing::Test {
 protected:
  static void SetUpTestSuite() { SetProto5(); }
};

// A fraction in an integer field is an error in this mode, not truncated; the whole number 1
// passes.
TEST_F(Proto5Test, IntegersMustBeWholeNumbers) {
  ASSERT_TRUE(isProto5());
  const SchemaMap m{{"ttl", Of(TypeInt)}};
  const ValidateResult fraction = Validate(m, Config(M({{"ttl", F(1.5)}})));
  ASSERT_EQ(fraction.Errors.size(), 1u);
  EXPECT_EQ(fraction.Errors[0].message(), "ttl: must be a whole number, got 1.5");
  EXPECT_TRUE(Validate(m, Config(M({{"ttl", I(1)}}))).empty());
}

// The constant hash makes every element collide. Unknown ones take "~42" and then a counter
// appended to that text: "~421", "~422". The known element gets plain "42", which clashes with
// none of them, so all four are kept.
TEST_F(Proto5Test, UnknownSetElementsWithOneHashGetCodesOfTheirOwn) {
  Set s([](const Value&) { return int64_t{42}; });
  EXPECT_EQ(s.AddReturningCode(S("a"), true), "~42");
  EXPECT_EQ(s.AddReturningCode(S("b"), true), "~421");
  EXPECT_EQ(s.AddReturningCode(S("c"), true), "~422");
  EXPECT_EQ(s.AddReturningCode(S("d"), false), "42");
  EXPECT_EQ(s.Len(), 4);
}

TEST_F(Proto5Test, ConfigReaderTakesUnknownCollectionsFromComputedKeys) {
  const SchemaMap m{{"names", CollectionOf(TypeList, ElemOf(TypeString))},
                    {"rules", CollectionOf(TypeSet, RuleResource())}};
  // The second argument lists the computed keys, here a whole list and one field in each of two
  // otherwise equal rules.
  const auto c = Config(M({{"names", Unknown()},
                           {"rules", L({M({{"port", Unknown()}, {"protocol", S("tcp")}}),
                                        M({{"port", Unknown()}, {"protocol", S("tcp")}})})}}),
                        {"names", "rules.0.port", "rules.1.port"});
  ConfigFieldReader r(c, m);
  auto names = r.ReadField(Address{"names"});
  ASSERT_TRUE(names.has_value());
  EXPECT_TRUE(names->Exists);
  EXPECT_TRUE(names->Computed);
  // The list exists and is computed, but carries no value.
  EXPECT_TRUE(names->Value.IsAbsent());

  // Both elements hash alike while their ports are unknown; each keeps a code.
  auto rules = r.ReadField(Address{"rules"});
  ASSERT_TRUE(rules.has_value());
  const Set* set = Set::From(rules->Value);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->Len(), 2);
  const std::string first = set->listCode()[0];
  EXPECT_TRUE(first.starts_with("~"));
  EXPECT_EQ(set->listCode()[1], first + "1");
  // The suffixed code also works as an address part, leading back to the second element and its
  // known field.
  auto second = r.ReadField(Address{"rules", first + "1", "protocol"});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->Value, S("tcp"));
}

}  // namespace
}  // namespace helper::schema
