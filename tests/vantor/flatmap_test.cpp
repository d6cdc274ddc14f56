/*
 * Pins down how numbers and bools are written as flat map text, and which keys a prefix lookup
 * selects.
 */
#include "vantor/flatmap.h"

#include <vector>

#include <gtest/gtest.h>

namespace vantor {
namespace {

TEST(Flatmap, FloatsUseTheShortestRoundTripGForm) {
  const struct {
    double value;
    const char* want;
  } kCases[] = {
      {0.5, "0.5"},        {1e6, "1E+06"},     {123456, "123456"},
      {1.5e-7, "1.5E-07"}, {0.0001, "0.0001"}, {0.1 + 0.2, "0.30000000000000004"},
      {-2, "-2"},          {1e21, "1E+21"},
  };
  // The cases sit on both sides of the switch to an exponent: 123456 stays plain but 1e6 becomes
  // 1E+06.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatFlatmapFloat(c.value), c.want);
  }
  EXPECT_EQ(FormatFlatmapInt(-42), "-42");
  EXPECT_EQ(FormatFlatmapBool(false), "false");
}

TEST(Flatmap, PrefixRangeHoldsExactlyTheKeysUnderThePrefix) {
  const Flatmap m = {{"a", "1"},   {"a.#", "2"}, {"a.0", "x"},
                     {"a.1", "y"}, {"ab", "z"},  {"b.0", ""}};
  std::vector<std::string> keys;
  // The dot belongs to the prefix, so neither "a" nor "ab" is in the range.
  for (const auto& [k, v] : PrefixRange(m, "a.")) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"a.#", "a.0", "a.1"}));
  EXPECT_TRUE(PrefixRange(m, "c.").empty());
}

}  // namespace
}  // namespace vantor
