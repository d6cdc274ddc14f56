// ConvenientClient: the Client plus the operations on single DNS records that the provider
// needs, and the mapping between a record's one-text value and the API's per-type record data.
//
// The supported types and the forms of their values are those of record_types.h (matched
// exactly, case-sensitively): A and AAAA map their value to "address", ALIAS to "alias", CNAME to
// "cname", NS to "nsdname", SOA to "rname", SPF and TXT to "txtdata", MX's "<preference>
// <exchange>" to "preference" and "exchange", and every other type its fields to their keys.
//
// Every value placed in a request path (type, zone, fqdn, identifier) is encoded as exactly one
// path segment (endpoint.h); a value the path cannot carry fails the operation before any request.
// Listing entries are compared with the raw values.
//
// Thread-safety as Client: the operations keep no state besides the Record they are given, so
// concurrent calls on one logged-in client are safe as long as no two share a Record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dynapi/client.h"
#include "dynapi/internal/record_blocks.h"
#include "dynapi/record.h"

namespace dynapi {

// What the API's answer to a create or an update said of the record it made or changed.
struct AnsweredRecord {
  // The answer's "data"."record_id"; empty when it gave none.
  std::string ID;
  // The record as GetRecord reads it (ID included), when the answer holds all of it: "zone",
  // "fqdn", "record_type", "ttl", "record_id" and "rdata" in the form GetRecord reads.
  std::optional<Record> Whole;
};

// Reads an answer's "data"."record_id" (an integer, or its digits) and the whole record; an
// answer without them, or of another shape, leaves `out` empty and is no failure.
base::Status FromJSON(const Json& json, AnsweredRecord& out);

class ConvenientClient : public Client {
 public:
  using Client::Client;

  // PUT "Zone/<zone>" with {"publish": true}: makes the zone's pending changes live.
  base::Status PublishZone(std::string_view zone) const;

  // Finds the identifier of the record of `record.Type` at `record.FQDN` in `record.Zone` and sets
  // `record.ID`; when several match, the last one listed wins. Fails with "Failed to find Dyn
  // record id: <cause>" when the listing fails and "Failed to find Dyn record id!" without a match.
  base::Status GetRecordID(Record& record) const;

  // The identifiers of every record of `record.Type` at `record.FQDN` in `record.Zone`, in the
  // order listed (the order they were made in). Fails with "Failed to find Dyn record id: <cause>"
  // when the listing fails.
  base::Result<std::vector<std::string>> GetRecordIDs(const Record& record) const;

  // POSTs the record. An empty FQDN is first derived from Name and Zone (the zone itself for an
  // empty Name) and stays in `record`; so does the identifier the API's answer gives the record
  // it made, when it gives one. What the answer said of the record goes to `*answered` when
  // given. Fails with "Failed to create Dyn RData: <cause>" for an unsupported type, or with the
  // error of the request.
  base::Status CreateRecord(Record& record, AnsweredRecord* answered = nullptr) const;

  // PUTs the record at its ID. An empty FQDN becomes Name + "." + Zone. What the answer said of
  // the record goes to `*answered` when given: the API may have moved the record to another
  // identifier, so its ID is the one to keep. `record.ID` stays as sent. Fails with "No ID
  // found! We can't continue!" without an ID, before any request.
  base::Status UpdateRecord(Record& record, AnsweredRecord* answered = nullptr) const;

  // DELETEs the record at its ID; fails with "No ID found! We can't continue!" without an ID,
  // before any request.
  base::Status DeleteRecord(Record& record) const;

  // Reads the record at Type, Zone, FQDN and ID and fills Zone, FQDN, Name, Type, TTL and Value
  // (ID is kept). A record type this client does not support fails with "Invalid Dyn record
  // type: <type>", after a line "unknown response <answer>" on standard output; record data that
  // lacks a field of the type or holds one the type cannot have fails with "Dyn's answer for the
  // <type> record <fqdn> (<id>) holds unusable data: <what>".
  base::Status GetRecord(Record& record) const;
};

// The "rdata" for `record.Value` by `record.Type`. An MX value is read as an integer, white space
// and a word; reading stops quietly at the first part that does not fit, leaving the rest unset.
// A value of a type split into fields that does not split fails with what is wrong with it
// (CheckRecordValue's message). Fails with "Invalid Dyn record type: <type>" for a type outside
// the supported list.
base::Result<internal::DataBlock> buildRData(const Record& record);

// A logged-out client for `customer_name`, set up from the environment (OptionsFromEnvironment),
// that gives up once `stop` is raised (never when null).
base::Result<ConvenientClient> NewConvenientClient(
    std::string customer_name, const platform::Environment& env = platform::ProcessEnvironment(),
    std::shared_ptr<const StopSignal> stop = nullptr);

}  // namespace dynapi
