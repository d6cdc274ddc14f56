// The JSON bodies of the record exchanges: the per-type record data ("rdata"), the create and
// update request, a record's answer, the listing of a name's records and the publish request.
//
// As in blocks.h, ToJSON writes the API's keys in order and leaves out empty ones; FromJSON is
// lenient about missing keys and nulls and fails only on a value of the wrong kind.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dynapi/internal/blocks.h"
#include "dynapi/json_fields.h"

namespace dynapi::internal {

// A field that the API types as a number for one record type and as text for others: "flags"
// is an integer for CAA and text for KEY, DNSKEY, CDNSKEY, CSYNC and NAPTR. Unset (monostate) it
// is left out; a text is sent even when empty, as NAPTR's flags may be.
using TextOrNumber = std::variant<std::monostate, std::string, int64_t>;

// The "rdata" object. Every key is left out when its field is empty: a text field when it holds
// no text, a number or an optional text when it was never set (a preference, priority or flags
// of 0 is a valid value and must reach the API, and so is the empty text of a character-string).
// Answers may carry any number as a JSON number or as a string of digits and any text field as a
// JSON number: both read the same.
struct DataBlock {
  std::string Address;
  std::string Alias;
  std::string Algorithm;
  std::string Altitude;
  std::string CName;
  std::string Certificate;
  std::string CertUsage;
  std::string DName;
  std::string Digest;
  std::string DigestType;
  std::string Exchange;
  std::string FPType;
  std::string Fingerprint;
  TextOrNumber Flags;
  std::string Format;
  std::string Gateway;
  std::string GatewayType;
  std::string HorizPre;
  std::string KeyTag;
  std::string Latitude;
  std::string Longitude;
  std::string Map822;
  std::string MapX400;
  std::string MatchType;
  std::string Mbox;
  std::string NSDName;
  std::string NSAP;
  std::string Order;
  std::string Port;
  std::string Precedence;
  std::optional<int64_t> Preference;
  std::optional<int64_t> Priority;
  std::string Protocol;
  std::string PTRDname;
  std::string PublicKey;
  std::optional<std::string> Regexp;
  std::string Replacement;
  std::string RName;
  std::string SOASerial;
  std::string Selector;
  std::optional<std::string> Services;
  std::string Size;
  std::string Tag;
  std::string Target;
  std::string TxtDName;
  std::string TxtData;
  std::string Types;
  std::optional<std::string> Value;
  std::string Version;
  std::string VertPre;
  std::string Weight;

  friend bool operator==(const DataBlock&, const DataBlock&) = default;
};

// The JSON keys of DataBlock's fields, in field order.
std::span<const std::string_view> DataBlockKeys();

// Body of create and update.
struct RecordRequest {
  DataBlock RData;  // "rdata", always present (an empty object when no field is set)
  std::string TTL;  // "ttl", decimal text, left out when empty
};

struct BaseRecord {
  std::string FQDN;        // "fqdn"
  int64_t RecordId = 0;    // "record_id"
  std::string RecordType;  // "record_type"
  int64_t TTL = 0;         // "ttl"
  std::string Zone;        // "zone"
  DataBlock RData;         // "rdata"
};

struct RecordResponse {
  ResponseBlock Response;  // at the top level of the answer
  BaseRecord Data;         // "data"
};

struct AllRecordsResponse {
  ResponseBlock Response;  // at the top level of the answer
  // "data": one API path per record, "/REST/<type>Record/<zone>/<fqdn>/<id>".
  std::vector<std::string> Data;
};

struct PublishZoneBlock {
  bool Publish = false;  // "publish"
};

Json ToJSON(const DataBlock& data);
Json ToJSON(const RecordRequest& request);
Json ToJSON(const BaseRecord& record);
Json ToJSON(const RecordResponse& response);
Json ToJSON(const PublishZoneBlock& publish);

base::Status FromJSON(const Json& json, DataBlock& out);
base::Status FromJSON(const Json& json, RecordResponse& out);
base::Status FromJSON(const Json& json, AllRecordsResponse& out);

}  // namespace dynapi::internal
