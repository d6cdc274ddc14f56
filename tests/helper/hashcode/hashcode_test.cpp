#include "helper/hashcode/hashcode.h"

#include <string>

#include <gtest/gtest.h>

namespace helper::hashcode {
namespace {

TEST(HashcodeString, IsTheIeeeChecksumAsANonNegativeInteger) {
  const struct {
    std::string_view text;
    int64_t want;
  } kCases[] = {
      {"", 0},
      {"port:80;protocol:tcp;", 526444469},
      // The check value of CRC-32/IEEE; above 2^31, so a 32-bit int would have turned it
      // negative and changed every code stored with it.
      {"123456789", 0xCBF43926},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(String(c.text), c.want);
  }
}

}  // namespace
}  // namespace helper::hashcode
