// The kinds of field a record's data is made of, and for each how a field is checked, what text
// the API is sent for it and when two texts are the same field.
//
// The checks follow the record types' own syntax and accept whatever the API may accept: a
// mnemonic where the RFCs allow one beside a number, any characters in a host name's labels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dynapi::internal {

enum class FieldSyntax : uint8_t {
  kUint8,       // a decimal number from 0 to 255
  kUint16,      // ... to 65535
  kUint32,      // ... to 4294967295
  kAlgorithm,   // a number from 0 to 255, or a mnemonic ("RSASHA256")
  kCertType,    // a number from 0 to 65535, or a mnemonic ("PKIX")
  kIPv4,        // an IPv4 address
  kIPv6,        // an IPv6 address
  kHostName,    // a domain name; "." is the root
  kTag,         // letters and digits (a CAA property tag)
  kCharString,  // any text: the bytes of a character-string, its quotes and escapes resolved
  kHex,         // hexadecimal digits, an even number of them; blanks between them are dropped
  kNSAP,        // "0x" and an even number of hexadecimal digits, dots between them allowed
  kBase64,      // base64; blanks between its characters are dropped
  kTypeList,    // one or more record type mnemonics ("A NS AAAA"), one blank between them
  kToken,       // any one token
  kGateway,     // an IPSECKEY gateway, whose syntax its gateway type decides (value_fields.h);
                // alone, any one token
  kLatitude,    // degrees, minutes and seconds and "N" or "S": "42 21 54.5 N", minutes and
                // seconds optional
  kLongitude,   // the same with "E" or "W"
  kAltitude,    // metres, a decimal with an optional "m": "-24.5m"
  kDistance,    // metres from 0, the same way: "30m"
};

// The text of the field as the API is sent it, from `text` as a value or an answer holds it:
// numbers without leading zeros (decimals also without trailing ones, and metres without their
// "m"), hexadecimal and base64 without blanks, lists of words with one blank between them,
// everything else as it is. Fails with the reason, which quotes `text`:
// `"70000" is not a number from 0 to 65535`.
base::Result<std::string> CanonicalField(FieldSyntax syntax, std::string_view text);

// Whether two canonical texts are the same field: host names with and without one trailing dot
// are, otherwise the texts must be equal (letter case is kept: base64 depends on it).
bool SameField(FieldSyntax syntax, std::string_view a, std::string_view b);

// The number a canonical kUint8/kUint16/kUint32 field holds.
int64_t FieldNumber(std::string_view canonical);

}  // namespace dynapi::internal
