// Resource names for exported records: identifiers of the configuration language, readable and
// the same in every export of an unchanged zone.
//
// A name is the record's name and its type in lower case, joined by "_": "www_a", "apex_txt" at
// the zone's apex, "_dmarc_txt", "wildcard_cname" for "*". With the fqdn style the full name is
// taken instead: "www_example_com_a". Dots and every character an identifier cannot hold become
// "_" (runs of them one), "*" becomes "wildcard", and a name that would begin with a digit or
// "-" begins with "_". The second record of one type at one name, in the order of the export,
// is "mail_mx_2", the third "mail_mx_3"; so is a name that two different record names map to.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace dyn_export::internal {

enum class NameStyle {
  kShort,  // from the record's name in the zone
  kFQDN,   // from its full name
};

class ResourceNamer {
 public:
  ResourceNamer(std::string zone, NameStyle style);

  // A name for the record of `type` at `fqdn` that no earlier call gave. Records must come in
  // the order of the export for names to be stable.
  std::string Next(std::string_view fqdn, std::string_view type);

 private:
  // The name before any number is added.
  std::string base(std::string_view fqdn, std::string_view type) const;

  std::string zone_;
  NameStyle style_;
  std::unordered_set<std::string> given_;
  // For each name before its number, the next number to try.
  std::unordered_map<std::string, int> next_number_;
};

}  // namespace dyn_export::internal
