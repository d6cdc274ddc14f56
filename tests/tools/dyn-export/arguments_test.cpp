/*
 * Feeds command lines, given as lists of words, to ParseArguments and checks either the fields of
 * the result or the one error line. Parsing settles form only: it normalises the zone and the type
 * names but accepts a type it has never heard of. CheckTypes is the second step, which takes the
 * parsed result and holds its type lists against the known ones.
 */
#include "dyn-export/internal/arguments.h"

#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/matchers.h"

namespace dyn_export::internal {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_vn::ErrorIs;
using testing_vn::IsOk;

// The concrete vector type lets the tests pass braced lists of words. The vector is gone once the
// call returns.
base::Result<Arguments> parse(std::vector<std::string_view> args) { return ParseArguments(args); }

TEST(ArgumentsTest, TheZoneAloneExportsEverythingToStandardOutput) {
  // The zone is put in lower case and loses its final dot, so "Example.COM." becomes
  // "example.com".
  auto parsed = parse({"Example.COM."});
  ASSERT_THAT(parsed, IsOk());
  EXPECT_EQ(parsed->zone, "example.com");
  EXPECT_FALSE(parsed->out_dir.has_value());
  EXPECT_EQ(parsed->name_style, NameStyle::kShort);
  EXPECT_EQ(parsed->verbosity, Verbosity::kNormal);
  // With no include list, a type is selected unless it is excluded.
  EXPECT_TRUE(parsed->Selects("TXT"));
}

TEST(ArgumentsTest, OptionsTakeTheirValueAfterABlankOrAnEqualsSign) {
  // The zone may stand between options. List items are trimmed, upper-cased and dropped when
  // empty, so "a, mx,,TXT" gives A, MX, TXT.
  auto parsed = parse({"--out", "dir", "example.com", "--name-style=fqdn", "--include-types",
                       "a, mx,,TXT", "--exclude-types=txt", "--quiet"});
  ASSERT_THAT(parsed, IsOk());
  EXPECT_EQ(parsed->zone, "example.com");
  EXPECT_EQ(parsed->out_dir, "dir");
  EXPECT_EQ(parsed->name_style, NameStyle::kFQDN);
  EXPECT_THAT(parsed->include_types, ElementsAre("A", "MX", "TXT"));
  EXPECT_THAT(parsed->exclude_types, ElementsAre("TXT"));
  EXPECT_EQ(parsed->verbosity, Verbosity::kQuiet);
  EXPECT_TRUE(parsed->Selects("A"));
  EXPECT_FALSE(parsed->Selects("TXT"));  // excluded wins
  // A non-empty include list shuts out the types it does not name.
  EXPECT_FALSE(parsed->Selects("AAAA"));
}

TEST(ArgumentsTest, HelpAndVersionNeedNoZone) {
  EXPECT_TRUE(parse({"--help"})->help);
  // Asking for help does not stop the parsing, so a bad option after it is still an error.
  EXPECT_THAT(parse({"-h", "--bogus"}), ErrorIs("unknown option --bogus"));
  EXPECT_TRUE(parse({"--version"})->version);
}

TEST(ArgumentsTest, AFaultyCommandLineIsOneLineSayingWhatIsWrong) {
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  // "--out" as the last word has no value at all, while "--out=" has an empty one, and the two get
  // different messages. " , " holds only blanks and empty items, so no type is left.
  const Case cases[] = {
      {{}, "no zone given"},
      {{"a.com", "b.com"}, R"(one zone at a time: "a.com" and "b.com" given)"},
      {{"."}, R"("." is no zone name)"},
      {{"a.com", "--out"}, "--out needs a value"},
      {{"a.com", "--out="}, "--out wants a folder"},
      {{"a.com", "--name-style", "long"}, R"(--name-style wants short or fqdn, not "long")"},
      {{"a.com", "--include-types", " , "},
       "--include-types wants a comma-separated list of record types"},
      {{"a.com", "--quiet=yes"}, "--quiet takes no value"},
      {{"a.com", "--zone"}, "unknown option --zone"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(parse(c.args), ErrorIs(c.error)) << ::testing::PrintToString(c.args);
  }
}

TEST(ArgumentsTest, AZoneAfterTwoDashesMayBeginWithADash) {
  // After "--" a word is taken as the zone even if it looks like an option.
  auto parsed = parse({"--", "-odd.example"});
  ASSERT_THAT(parsed, IsOk());
  EXPECT_EQ(parsed->zone, "-odd.example");
}

TEST(ArgumentsTest, TypesMustBeOnesTheProviderKnows) {
  const std::vector<std::string_view> known = {"A", "MX", "TXT"};
  EXPECT_THAT(CheckTypes(*parse({"a.com", "--include-types", "a,mx"}), known), IsOk());
  // "wks" passes the parser and fails only here, which shows that the exclude list is checked as
  // well as the include list.
  EXPECT_THAT(CheckTypes(*parse({"a.com", "--exclude-types", "mx,wks"}), known),
              ErrorIs("WKS is no record type that dyn_record manages (A, MX, TXT)"));
  EXPECT_THAT(parse({"a.com"})->include_types, IsEmpty());
}

}  // namespace
}  // namespace dyn_export::internal
