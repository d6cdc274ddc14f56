// What the validation of a dyn_record configuration finds, as the host's validate call asks
// for it: every finding names its attribute and quotes its value, at the attribute's path.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dyn/provider.h"
#include "helper/schema/test_values.h"
#include "testing/fakes.h"
#include "testing/record_values.h"
#include "values/value_path.h"

namespace dyn {
namespace {

using helper::schema::testvals::Config;
using helper::schema::testvals::S;
using helper::schema::testvals::Unknown;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vantor::Value;

// Checks dyn_record configurations through a provider that is never configured, so no emulator or
// login is involved. Record builds a configuration that is valid as it stands, a test replaces
// some of its attributes, and Errors validates the result and returns the messages in the order
// reported. Errors also checks the path of each finding itself, which leaves the tests to compare
// text alone. The list of types ends each expected message about an unserved type, so it must
// match the provider's own list in content and order.
constexpr std::string_view kTypes =
    "A, AAAA, ALIAS, CAA, CDNSKEY, CDS, CERT, CNAME, CSYNC, DHCID, DNAME, DNSKEY, DS, IPSECKEY, "
    "KEY, KX, LOC, MX, NAPTR, NS, NSAP, PTR, PX, RP, SOA, SPF, SRV, SSHFP, TLSA, TXT";

class RecordChecksTest : public ::testing::Test {
 protected:
  // The configuration of a record at www.example.com, with `changes` over its attributes.
  static Value Record(std::vector<std::pair<std::string, Value>> changes) {
    // This baseline validates without errors, so whatever a test finds comes from its changes.
    Value::Map attributes = {{"zone", S("example.com")},
                             {"name", S("www")},
                             {"type", S("A")},
                             {"value", S("192.0.2.1")},
                             {"ttl", S("300")}};
    // A change has to replace the baseline value; a plain insert would keep the old one and the
    // test would check the wrong configuration. If a key occurs twice in the changes, the last one
    // wins.
    for (auto& [key, value] : changes) attributes.insert_or_assign(key, std::move(value));
    return Value::FromMap(std::move(attributes));
  }

  // The error messages of validating `config`; each error must sit at the attribute it names.
  std::vector<std::string> Errors(Value config) {
    const helper::schema::ValidateResult result =
        provider_->ValidateResource("dyn_record", Config(std::move(config)));
    // Checked for each configuration, so a finding reported as a warning fails the test instead of
    // going unnoticed.
    EXPECT_THAT(result.Warnings, IsEmpty());
    std::vector<std::string> messages;
    for (const base::Error& error : result.Errors) {
      const values::ValuePath* path = values::ErrorValuePath(error);
      // An error without a path, or with a path of several steps, fails here but does not end the
      // loop; the condition below keeps the null pointer from being followed, and the message is
      // still collected.
      EXPECT_TRUE(path != nullptr && path->size() == 1) << error.message();
      if (path != nullptr && path->size() == 1) {
        const std::string& attribute = std::get<values::AttributeStep>((*path)[0]).name;
        // The colon and blank belong to the check: they make the whole name match, not just its
        // beginning.
        EXPECT_TRUE(error.message().starts_with(attribute + ": ")) << error.message();
      }
      messages.push_back(error.message());
    }
    return messages;
  }

  // Declared before the provider that is built from it: members are initialised in this order and
  // destroyed in reverse.
  testing_vn::MapEnvironment env_;
  std::shared_ptr<helper::schema::Provider> provider_ = dyn::Provider(env_);
};

TEST_F(RecordChecksTest, EveryValueOfEveryTypeValidates) {
  for (const testing_vn::RecordValueCase& c : testing_vn::RecordValueCases()) {
    SCOPED_TRACE(c.type + " " + c.value);
    // Type and value change together because a value is judged by its type; with the baseline's A,
    // most of these values would be refused.
    EXPECT_THAT(Errors(Record({{"type", S(c.type)}, {"value", S(c.value)}})), IsEmpty());
  }
  // The two ends of the accepted range, then a leading zero and the empty string, which are both
  // accepted too.
  for (const char* ttl : {"0", "2147483647", "0300", ""}) {
    SCOPED_TRACE(ttl);
    EXPECT_THAT(Errors(Record({{"ttl", S(ttl)}})), IsEmpty());
  }
  // An empty name stands for the zone itself, and a zone outside ASCII passes as long as it is
  // valid UTF-8.
  EXPECT_THAT(Errors(Record({{"name", S("")}, {"zone", S("grüße.example")}})), IsEmpty());
}

TEST_F(RecordChecksTest, WhatIsWrongIsFoundBeforeThePlan) {
  // Each case lists all the errors it expects, so a surplus one fails as well. "HINFO" with the
  // value "anything" gives one error only, since a value is not checked against a type that is not
  // served. 2147483648 is one above the largest time to live. In the raw strings, \n and \xff are
  // the escapes as printed in the message, not the characters themselves.
  const struct {
    std::string name;
    std::vector<std::pair<std::string, Value>> changes;
    std::vector<std::string> errors;
  } kCases[] = {
      {"a type in lower case",
       {{"type", S("a")}},
       {R"(type: "a" is not a record type that Dyn serves; did you mean "A"? The types are )" +
        std::string(kTypes)}},
      {"a type with blanks",
       {{"type", S(" srv ")}},
       {R"(type: " srv " is not a record type that Dyn serves; did you mean "SRV"? The types )"
        "are " +
        std::string(kTypes)}},
      {"a type Dyn does not serve",
       {{"type", S("HINFO")}, {"value", S("anything")}},
       {R"(type: "HINFO" is not a record type that Dyn serves; the types are )" +
        std::string(kTypes)}},
      {"a time to live that is no number",
       {{"ttl", S("abc")}},
       {R"(ttl: "abc" is not a time to live: a whole number of seconds from 0 to 2147483647 is )"
        "expected"}},
      {"a negative time to live",
       {{"ttl", S("-1")}},
       {R"(ttl: "-1" is not a time to live: a whole number of seconds from 0 to 2147483647 is )"
        "expected"}},
      {"a time to live beyond 32 bits",
       {{"ttl", S("2147483648")}},
       {R"(ttl: "2147483648" is not a time to live: a whole number of seconds from 0 to )"
        "2147483647 is expected"}},
      {"an A value that is no address",
       {{"value", S("not-an-ip")}},
       {R"(value: "not-an-ip" is not a valid A value: address: "not-an-ip" is not an IPv4 )"
        "address"}},
      {"an MX value without its preference",
       {{"type", S("MX")}, {"value", S("mail.example.com")}},
       {R"(value: "mail.example.com" is not a valid MX value: preference: "mail.example.com" is )"
        "not a number from 0 to 65535"}},
      {"an SRV value a field short",
       {{"type", S("SRV")}, {"value", S("10 60 5060")}},
       {R"(value: "10 60 5060" is not a valid SRV value: the field target is missing (the value )"
        R"(is "priority weight port target"))"}},
      {"a control character in the zone",
       {{"zone", S("example\n.com")}},
       {R"(zone: "example\n.com" holds a control character)"}},
      {"a name that is not UTF-8",
       {{"name", S("w\xffw")}},
       {R"(name: "w\xffw" is not valid UTF-8)"}},
      {"several at once",
       {{"type", S("MX")}, {"value", S("10")}, {"ttl", S("1h")}},
       {R"(ttl: "1h" is not a time to live: a whole number of seconds from 0 to 2147483647 is )"
        "expected",
        R"(value: "10" is not a valid MX value: the field exchange is missing (the value is )"
        R"("preference exchange"))"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Compares the order too: for "several at once" the changes name value before ttl, yet the ttl
    // error comes first. MX is a valid type and adds no error of its own.
    EXPECT_EQ(Errors(Record(c.changes)), c.errors);
  }
}

TEST_F(RecordChecksTest, WhatIsNotKnownYetIsNotChecked) {
  EXPECT_THAT(Errors(Record({{"value", Unknown()}})), IsEmpty());
  // "not-an-ip" is wrong for an A record but could be right for a TXT one, so the value cannot be
  // judged until the type is known.
  EXPECT_THAT(Errors(Record({{"type", Unknown()}, {"value", S("not-an-ip")}})), IsEmpty());
  // What stays known here is the baseline's type and value, which fit each other.
  EXPECT_THAT(Errors(Record({{"ttl", Unknown()}, {"zone", Unknown()}, {"name", Unknown()}})),
              IsEmpty());
  // A known value is still checked beside an unknown one.
  EXPECT_THAT(Errors(Record({{"ttl", Unknown()}, {"value", S("x")}})),
              ElementsAre(R"(value: "x" is not a valid A value: address: "x" is not an IPv4 )"
                          "address"));
}

}  // namespace
}  // namespace dyn
