// Record: the flat text form of one DNS record that the record operations read and fill in.
#pragma once

#include <string>

#include "base/format.h"

namespace dynapi {

struct Record {
  std::string ID;     // the Dyn record identifier (decimal digits)
  std::string Zone;   // the zone name
  std::string Name;   // relative to the zone; empty for the apex
  std::string Value;  // the record data as one text, formatted per type
  std::string Type;   // upper case, for example "A" or "MX"
  std::string FQDN;   // fully qualified, without a trailing dot
  std::string TTL;    // seconds as decimal text; empty when none is given

  friend bool operator==(const Record&, const Record&) = default;
};

// %v prints the field values inside braces; %#v a literal with every field name and quoted value:
// dynapi.Record{ID:"", Zone:"example.com", Name:"www", Value:"1.2.3.4", Type:"A", FQDN:"", TTL:""}
void GoFormat(std::string& out, const Record& record, const base::FormatSpec& options);
std::string GoTypeName(const Record&);

}  // namespace dynapi
