/*
 * Feeds lists of records to a ResourceNamer and compares the names it gives. A name is made from
 * the part of the domain name below the zone, or the whole of it in the full style, followed by
 * the record type. The namer remembers what it has given and adds a number when a name is taken,
 * so the result depends on the order of the calls.
 */
#include "dyn-export/internal/resource_names.h"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dyn_export::internal {
namespace {

using ::testing::ElementsAreArray;

struct NamesCase {
  std::string what;
  NameStyle style;
  // Records in the order of the export, and the names they get.
  std::vector<std::pair<std::string, std::string>> records;  // fqdn, type
  // One name for each record, at the same position.
  std::vector<std::string> names;
};

class ResourceNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ResourceNamesTest, GivesEachRecordAReadableUniqueName) {
  const NamesCase& c = GetParam();
  // A new namer for each case, because names given in one would be taken in the next.
  ResourceNamer namer("example.com", c.style);
  std::vector<std::string> names;
  for (const auto& [fqdn, type] : c.records) names.push_back(namer.Next(fqdn, type));
  EXPECT_THAT(names, ElementsAreArray(c.names));
}

// Names go to lower case, and a run of characters that do not fit becomes one underscore:
// _sip._tcp gives _sip_tcp, and a b@@c gives a_b_c. The character after caf merges with the
// separator before the type in the same way, so the name is caf_a with a single underscore. A *
// label reads wildcard, and a digit or hyphen at the start gets an underscore before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceNamesTest,
    ::testing::Values(
        NamesCase{"name and type",
                  NameStyle::kShort,
                  {{"www.example.com", "A"}, {"www.example.com", "AAAA"}},
                  {"www_a", "www_aaaa"}},
        NamesCase{"the apex",
                  NameStyle::kShort,
                  {{"example.com", "TXT"}, {"EXAMPLE.com", "MX"}},
                  {"apex_txt", "apex_mx"}},
        NamesCase{
            "several of one type at one name are numbered from the second",
            NameStyle::kShort,
            {{"mail.example.com", "MX"}, {"mail.example.com", "MX"}, {"mail.example.com", "MX"}},
            {"mail_mx", "mail_mx_2", "mail_mx_3"}},
        NamesCase{"dots, underscores, wildcards and case",
                  NameStyle::kShort,
                  {{"_sip._tcp.example.com", "SRV"},
                   {"*.Dev.example.com", "CNAME"},
                   {"_dmarc.example.com", "TXT"},
                   {"my-host.example.com", "A"}},
                  {"_sip_tcp_srv", "wildcard_dev_cname", "_dmarc_txt", "my-host_a"}},
        NamesCase{"a name cannot begin with a digit or a hyphen",
                  NameStyle::kShort,
                  {{"10.example.com", "PTR"}, {"-x.example.com", "A"}},
                  {"_10_ptr", "_-x_a"}},
        NamesCase{"characters an identifier cannot hold, in runs",
                  NameStyle::kShort,
                  {{"a b@@c.example.com", "A"}, {"caf\u00e9.example.com", "A"}},
                  {"a_b_c_a", "caf_a"}},
        NamesCase{"two names that map to one take numbers too",
                  NameStyle::kShort,
                  {{"a.b.example.com", "A"}, {"a_b.example.com", "A"}, {"a.b.example.com", "A"}},
                  {"a_b_a", "a_b_a_2", "a_b_a_3"}},
        NamesCase{"a name below the apex that is called apex",
                  NameStyle::kShort,
                  {{"example.com", "A"}, {"apex.example.com", "A"}},
                  {"apex_a", "apex_a_2"}},
        NamesCase{"a numbered name that a record's own name gave first",
                  NameStyle::kShort,
                  {{"x_a.example.com", "A"},
                   {"x.example.com", "A"},
                   {"x.example.com", "A"},
                   {"x.example.com", "A"}},
                  {"x_a_a", "x_a", "x_a_2", "x_a_3"}},
        NamesCase{"full names",
                  NameStyle::kFQDN,
                  {{"www.example.com", "A"}, {"example.com", "MX"}, {"example.com", "MX"}},
                  {"www_example_com_a", "example_com_mx", "example_com_mx_2"}}),
    [](const ::testing::TestParamInfo<NamesCase>& param_info) {
      std::string name;
      // Test names may hold only letters, digits and underscores and must be unique, so no two
      // cases may differ in punctuation alone. The cast is needed because isalnum is undefined for
      // a negative char.
      for (char c : param_info.param.what)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace dyn_export::internal
