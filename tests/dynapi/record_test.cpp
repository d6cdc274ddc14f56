/*
 * Checks the text that base::Sprintf makes of a Record for a plain, a literal and a type verb, and
 * for one that does not fit.
 */
#include "dynapi/record.h"

#include <gtest/gtest.h>

namespace dynapi {
namespace {

TEST(RecordTest, PrintsItsFieldsPlainOrAsASourceLiteral) {
  const Record record{"7", "example.com", "www", "say \"hi\"", "TXT", "", ""};
  // FQDN and TTL are empty but keep their separators, hence two spaces before the brace.
  EXPECT_EQ(base::Sprintf("%v", record), "{7 example.com www say \"hi\" TXT  }");
  EXPECT_EQ(base::Sprintf("%#v", record),
            R"(dynapi.Record{ID:"7", Zone:"example.com", Name:"www", Value:"say \"hi\"", )"
            R"(Type:"TXT", FQDN:"", TTL:""})");
  EXPECT_EQ(base::Sprintf("%T", record), "dynapi.Record");
  EXPECT_EQ(base::Sprintf("%d", record), "%!d(dynapi.Record={7 example.com www say \"hi\" TXT  })");
}

}  // namespace
}  // namespace dynapi
