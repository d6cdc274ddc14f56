// The address syntax the record values are checked by, the same on every system.
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace platform {
namespace {

TEST(AddressTest, IPv4AndIPv6InTheirTextForms) {
  const struct {
    std::string text;
    bool v4;
    bool v6;
  } kCases[] = {
      {"192.0.2.1", true, false},
      {"0.0.0.0", true, false},
      {"255.255.255.255", true, false},
      {"256.0.0.1", false, false},
      {"01.2.3.4", false, false},  // a leading zero could be read as octal
      {"1.2.3.04", false, false},
      {"1.2.3", false, false},
      {"192.0.2.1.", false, false},
      {" 192.0.2.1", false, false},
      {std::string("192.0.2.1\0x", 11), false, false},
      {"2001:db8::1", false, true},
      {"2001:DB8::1", false, true},
      {"::", false, true},
      {"::ffff:192.0.2.1", false, true},
      {"1::2::3", false, false},
      {"fe80::1%eth0", false, false},
      {"12345::", false, false},
      {"", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsIPv4Address(c.text), c.v4);
    EXPECT_EQ(IsIPv6Address(c.text), c.v6);
  }
}

}  // namespace
}  // namespace platform
