/*
 * Translates between Record values and the API's JSON and runs record operations and zone
 * publishing through Client::Do. Creating and updating turn the value into record data with
 * buildRData, and their answers are decoded by the FromJSON overload for AnsweredRecord, which
 * shares readAnsweredRecord with GetRecord. Updating, deleting and reading address a record by its
 * ID, which comes from CreateRecord or GetRecordID. Changes go out separately from PublishZone,
 * which the caller runs afterwards.
 */
#include "dynapi/convenient_client.h"

#include <optional>
#include <ostream>

#include "base/format.h"
#include "dynapi/internal/endpoint.h"
#include "dynapi/internal/rdata_codec.h"
#include "dynapi/internal/record_type_table.h"

using dynapi::internal::AllRecordsResponse;
using dynapi::internal::BaseRecord;
using dynapi::internal::DataBlock;
using dynapi::internal::PublishZoneBlock;
using dynapi::internal::RecordRequest;
using dynapi::internal::RecordResponse;

namespace dynapi {

using dynapi::internal::EndpointPath;
namespace {

// Fills every field of `record` but ID from a record as the API answers it, as GetRecord reads
// one (an answer to a create or an update reads the same way). Fails with "Invalid Dyn record
// type: <type>" for a type whose value this client cannot read, and with "Dyn's answer for the
// <type> record <fqdn> (<id>) holds unusable data: <what>" for record data that does not fit
// its type; the other fields are filled either way.
base::Status readAnsweredRecord(const BaseRecord& data, Record& record) {
  record.Zone = data.Zone;
  record.FQDN = data.FQDN;
  const std::string zone_suffix = "." + data.Zone;
  record.Name = data.FQDN.ends_with(zone_suffix)
                    ? data.FQDN.substr(0, data.FQDN.size() - zone_suffix.size())
                    : data.FQDN;
  record.Type = data.RecordType;
  record.TTL = std::to_string(data.TTL);

  const internal::RecordTypeSpec* type = internal::FindRecordType(data.RecordType);
  if (type == nullptr) return base::Failf("Invalid Dyn record type: %s", data.RecordType);
  auto value = internal::RecordValueOf(*type, data.RData);
  if (!value) {
    // Quotes record.ID, which this function does not fill; the caller has to set it first.
    return base::Failf("Dyn's answer for the %s record %s (%s) holds unusable data: %s",
                       data.RecordType, data.FQDN, record.ID, value.error());
  }
  record.Value = std::move(*value);
  return base::Ok();
}

// The keys of "data" that make an answer the whole record.
constexpr std::string_view kWholeRecordKeys[] = {"zone", "fqdn",  "record_type",
                                                 "ttl",  "rdata", "record_id"};

}  // namespace

// The request itself succeeded, so an answer of another shape is no failure.
base::Status FromJSON(const Json& json, AnsweredRecord& out) {
  // Each key is tested before it is read, because operator[] on a const JSON object must not be
  // given a missing key.
  if (!json.is_object() || !json.contains("data") || !json["data"].is_object()) return base::Ok();
  const Json& data = json["data"];
  // value() returns a copy, or null when the key is absent; binding it to a const reference keeps
  // that temporary alive to the end of the function.
  const Json& id = data.value("record_id", Json());
  // The ID may come as a number or as text: 123 and "123" both give "123". A negative number, 0 or
  // text such as "12a" leaves the ID empty, and nothing further is read.
  if (id.is_number_integer() && id.get<int64_t>() > 0) {
    out.ID = std::to_string(id.get<int64_t>());
  } else if (id.is_string() && !id.get_ref<const std::string&>().empty() &&
             id.get_ref<const std::string&>().find_first_not_of("0123456789") ==
                 std::string::npos) {
    out.ID = id.get<std::string>();
  }
  if (out.ID.empty()) return base::Ok();
  // One absent or null key is enough to leave Whole unset, so callers never take a partial answer
  // for the full record. The ID found above is still reported.
  for (const std::string_view key : kWholeRecordKeys) {
    if (!data.contains(key) || data[std::string(key)].is_null()) return base::Ok();
  }
  RecordResponse answer;
  Record whole;
  // Set before the call below, since readAnsweredRecord fills every field but this one.
  whole.ID = out.ID;
  // An error from either step is dropped on purpose: the change has already been made, so
  // unreadable data costs the caller Whole but does not fail the operation.
  if (FromJSON(json, answer) && readAnsweredRecord(answer.Data, whole))
    out.Whole = std::move(whole);
  return base::Ok();
}

namespace {

// A record of type "A" is found under "ARecord", then its zone, FQDN and ID. FQDN must be filled
// in by now, which update and delete see to themselves.
base::Result<std::string> recordPath(const Record& record) {
  return EndpointPath({record.Type + "Record", record.Zone, record.FQDN, record.ID});
}

}  // namespace

// An unknown type is refused here, before a request is sent.
base::Result<DataBlock> buildRData(const Record& record) {
  const internal::RecordTypeSpec* type = internal::FindRecordType(record.Type);
  if (type == nullptr) return base::Failf("Invalid Dyn record type: %s", record.Type);
  return internal::RecordDataOf(*type, record.Value);
}

// No response value is given, so a 200 is a success whatever its body says.
base::Status ConvenientClient::PublishZone(std::string_view zone) const {
  ASSIGN_OR_RETURN(const std::string endpoint, EndpointPath({"Zone", zone}));
  const PublishZoneBlock publish{true};
  return Do("PUT", endpoint, &publish, nullptr);
}

// The listing covers all record types at the name, so the wanted type is picked out here. An empty
// result is not an error; GetRecordID makes it one.
base::Result<std::vector<std::string>> ConvenientClient::GetRecordIDs(const Record& record) const {
  AllRecordsResponse listing;
  // The lambda gathers the failures of building the path and of the request, so that both get the
  // same message below.
  base::Status listed = [&]() -> base::Status {
    ASSIGN_OR_RETURN(const std::string endpoint,
                     EndpointPath({"AllRecord", record.Zone, record.FQDN}));
    return Do("GET", endpoint, nullptr, &listing);
  }();
  if (!listed) return base::Failf("Failed to find Dyn record id: %s", listed.error());

  const std::string prefix =
      base::Sprintf("/REST/%sRecord/%s/%s/", record.Type, record.Zone, record.FQDN);
  std::vector<std::string> ids;
  for (std::string_view entry : listing.Data) {
    if (entry.starts_with(prefix)) entry.remove_prefix(prefix.size());
    if (!entry.empty() && entry.find('/') == std::string_view::npos) ids.emplace_back(entry);
  }
  return ids;
}

base::Status ConvenientClient::GetRecordID(Record& record) const {
  ASSIGN_OR_RETURN(std::vector<std::string> ids, GetRecordIDs(record));
  for (const std::string& id : ids) log().Printf("[INFO] Found Dyn record ID: %s", id);
  if (ids.empty()) return base::Fail("Failed to find Dyn record id!");
  // With several matches the last one listed wins; the log lines above show the others. The test
  // for an empty list has to come before back().
  record.ID = std::move(ids.back());
  return base::Ok();
}

// On success record.ID holds the new ID if the answer had one, otherwise it stays as it was and
// GetRecordID can look it up. `answered` is written only on success and may be null.
base::Status ConvenientClient::CreateRecord(Record& record, AnsweredRecord* answered) const {
  if (record.FQDN.empty()) {
    record.FQDN = record.Name.empty() ? record.Zone : record.Name + "." + record.Zone;
  }
  auto data = buildRData(record);
  if (!data) return base::Failf("Failed to create Dyn RData: %s", data.error());
  // Takes the data by move, so `data` must not be used after this.
  const RecordRequest body{std::move(*data), record.TTL};
  ASSIGN_OR_RETURN(const std::string endpoint,
                   EndpointPath({record.Type + "Record", record.Zone, record.FQDN}));
  AnsweredRecord made;
  RETURN_IF_ERROR(Do("POST", endpoint, &body, &made));
  if (!made.ID.empty()) record.ID = made.ID;
  if (answered != nullptr) *answered = std::move(made);
  return base::Ok();
}

// record.ID is not changed by the answer; an ID that Dyn reports reaches the caller through
// `answered` alone.
base::Status ConvenientClient::UpdateRecord(Record& record, AnsweredRecord* answered) const {
  if (record.FQDN.empty()) record.FQDN = record.Name + "." + record.Zone;
  // Checked before the path is built, because the ID is its last segment and names the one record
  // to change.
  if (record.ID.empty()) return base::Fail("No ID found! We can't continue!");
  auto data = buildRData(record);
  if (!data) return base::Failf("Failed to create Dyn RData: %s", data.error());
  const RecordRequest body{std::move(*data), record.TTL};
  ASSIGN_OR_RETURN(const std::string endpoint, recordPath(record));
  AnsweredRecord changed;
  RETURN_IF_ERROR(Do("PUT", endpoint, &body, &changed));
  if (answered != nullptr) *answered = std::move(changed);
  return base::Ok();
}

// `record` is not const because a missing FQDN is filled in; its ID is kept after the deletion.
base::Status ConvenientClient::DeleteRecord(Record& record) const {
  if (record.FQDN.empty()) record.FQDN = record.Name + "." + record.Zone;
  if (record.ID.empty()) return base::Fail("No ID found! We can't continue!");
  ASSIGN_OR_RETURN(const std::string endpoint, recordPath(record));
  return Do("DELETE", endpoint, nullptr, nullptr);
}

// The path is built from the record's old fields before the answer overwrites them. ID is kept as
// the caller gave it.
base::Status ConvenientClient::GetRecord(Record& record) const {
  ASSIGN_OR_RETURN(const std::string endpoint, recordPath(record));
  RecordResponse answer;
  RETURN_IF_ERROR(Do("GET", endpoint, nullptr, &answer));

  // Prints the answer for a type this client does not know, then goes on: readAnsweredRecord fails
  // with the type's name but still fills the zone, name and TTL.
  if (internal::FindRecordType(answer.Data.RecordType) == nullptr) {
    output() << "unknown response " << ToJSON(answer).dump() << std::endl;
  }
  return readAnsweredRecord(answer.Data, record);
}

// Sends nothing: the client starts logged out and the caller has to call Login. A bad setting in
// the environment fails here already.
base::Result<ConvenientClient> NewConvenientClient(std::string customer_name,
                                                   const platform::Environment& env,
                                                   std::shared_ptr<const StopSignal> stop) {
  ASSIGN_OR_RETURN(ClientOptions options, OptionsFromEnvironment(env));
  // Set before construction because the client takes its signal from the options and has no setter
  // for it.
  options.stop = std::move(stop);
  return ConvenientClient(std::move(customer_name), std::move(options));
}

}  // namespace dynapi
