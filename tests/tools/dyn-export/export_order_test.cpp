/*
 * Checks the two comparison functions that fix the order of an export: NameBefore for names alone,
 * and ExportsBefore, which settles equal names by type and then by identifier. Shuffled input goes
 * through std::sort, which relies on a strict weak ordering, and the sorted result is compared
 * element by element.
 */
#include "dyn-export/internal/export_order.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dyn_export::internal {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> sortedNames(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), NameBefore);
  return names;
}

// Labels compare from the right, so z.a.example.com stays with a.example.com and comes before
// b.example.com, where plain text order would put it last.
TEST(ExportOrderTest, NamesGoApexFirstThenEachNameBeforeTheNamesBelowIt) {
  EXPECT_THAT(sortedNames({"www.example.com", "a.www.example.com", "example.com",
                           "_dmarc.example.com", "mail.example.com", "b.example.com",
                           "*.example.com", "z.a.example.com", "a.example.com"}),
              ElementsAre("example.com", "*.example.com", "_dmarc.example.com", "a.example.com",
                          "z.a.example.com", "b.example.com", "mail.example.com", "www.example.com",
                          "a.www.example.com"));
}

TEST(ExportOrderTest, LettersCompareWithoutCaseAndAFinalDotCountsForNothing) {
  // False in both directions means that the two are equivalent, so neither spelling can separate
  // records of one name.
  EXPECT_FALSE(NameBefore("WWW.example.com", "www.example.com."));
  EXPECT_FALSE(NameBefore("www.example.com.", "WWW.example.com"));
  EXPECT_TRUE(NameBefore("A.example.com", "b.example.com"));
}

TEST(ExportOrderTest, RecordsGoByNameThenTypeThenIdentifierAsANumber) {
  const dynapi::Record www_a_10{.ID = "10", .Type = "A", .FQDN = "www.example.com"};
  // Identifier 9 must come before 10, although as text "10" sorts first.
  const dynapi::Record www_a_9{.ID = "9", .Type = "A", .FQDN = "www.example.com"};
  const dynapi::Record www_aaaa{.ID = "1", .Type = "AAAA", .FQDN = "www.example.com"};
  const dynapi::Record apex_txt{.ID = "99", .Type = "TXT", .FQDN = "example.com"};
  std::vector<dynapi::Record> records = {www_a_10, www_aaaa, www_a_9, apex_txt};
  std::sort(records.begin(), records.end(), ExportsBefore);
  EXPECT_THAT(records, ElementsAre(apex_txt, www_a_9, www_a_10, www_aaaa));
}

}  // namespace
}  // namespace dyn_export::internal
