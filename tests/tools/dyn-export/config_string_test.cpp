/*
 * Checks that ConfigString puts text in quotes and escapes what the host would otherwise
 * interpret.
 */
#include "dyn-export/internal/config_string.h"

#include <string>

#include <gtest/gtest.h>

namespace dyn_export::internal {
namespace {

TEST(ConfigStringTest, QuotesTextSoThatTheHostReadsItBackAsItIs) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // A dollar or percent sign is doubled only before a brace, so "$x" stays. The control-character
  // text needs its length, 12, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"", R"("")"},
      {"192.0.2.1", R"("192.0.2.1")"},
      {R"(v=spf1 "quoted" \ back)", R"("v=spf1 \"quoted\" \\ back")"},
      {"line\nbreak\r\ttab", R"("line\nbreak\r\ttab")"},
      {std::string("nul\0bel\x07"
                   "del\x7f",
                   12),
       R"("nul\u0000bel\u0007del\u007f")"},
      {"${var} %{if} $x %x {}", R"("$${var} %%{if} $x %x {}")"},
      {"$${already}", R"("$$${already}")"},
      {"ends with $", R"("ends with $")"},
      {"caf\u00e9 \u2713", "\"caf\u00e9 \u2713\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ConfigString(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace dyn_export::internal
