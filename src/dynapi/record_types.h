// The record types the client supports, and the shape of a value of each: the record's data in
// its zone-file form, its fields in order separated by one blank ("10 60 5060 sip.example.com."
// for SRV, `0 issue "ca.example.net"` for CAA).
//
// A, AAAA, ALIAS, CNAME, NS, SOA, SPF and TXT values are one field, sent and read as they stand;
// MX is "preference exchange". Every other type is split into its fields when it is sent and
// joined from them when it is read, so that a value reads back as it was written.
#pragma once

#include <span>
#include <string_view>

#include "base/error.h"

namespace dynapi {

// The names of the supported types, as the API spells them, in alphabetical order.
std::span<const std::string_view> SupportedRecordTypes();

// Whether the client supports `type`; names are matched exactly ("a" is not "A").
bool IsSupportedRecordType(std::string_view type);

// Nothing when `value` has the shape of a value of the supported `type`; otherwise what is wrong
// with it, naming the field: `port: "70000" is not a number from 0 to 65535`. An unsupported type
// is not checked.
base::Status CheckRecordValue(std::string_view type, std::string_view value);

// Whether two values that differ as texts are the same data of a record of `type`: for the types
// split into fields, when both split and each field is the same (host names with and without
// their final dot, numbers by their value, character-strings by their text however quoted,
// hexadecimal and base64 whatever their blanks, but letter case kept as written). Always false
// for the types whose value is sent as it stands, and for MX.
bool SameRecordData(std::string_view type, std::string_view a, std::string_view b);

}  // namespace dynapi
