// What an export writes, one record at a time, and the interface of the writers that take it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dynapi/record.h"

namespace dyn_export::internal {

// A record written as a dyn_record resource.
struct ExportedRecord {
  // The resource's name, an identifier of the configuration language ("www_a").
  std::string resource_name;
  // As Dyn has it: ID, Zone, FQDN and Type from the zone's listing, Name, Value and TTL read.
  dynapi::Record record;

  // "dyn_record.<resource_name>".
  std::string Address() const;
  // The identifier a host imports it by: "TYPE/ZONE/FQDN/ID".
  std::string ImportID() const;
  // Whether the record is at the zone's apex (its name is then left out of the resource).
  bool AtApex() const { return record.FQDN == record.Zone; }
};

// A record of the zone that dyn_record does not manage: listed, not exported.
struct LeftOutRecord {
  // ID, Zone, FQDN and Type; Value too when the record was read.
  dynapi::Record record;
  // Why, as a phrase that follows the record's description: "the zone's SOA record, which Dyn
  // keeps itself".
  std::string reason;
};

// Takes an export's records in the order of the export. A failure of any call ends the export.
class ExportSink {
 public:
  virtual ~ExportSink() = default;
  virtual base::Status Begin(const std::string& zone) = 0;
  virtual base::Status Exported(const ExportedRecord& exported) = 0;
  virtual base::Status LeftOut(const LeftOutRecord& left_out) = 0;
  // After the last record: writes what remains and reports a failure to write any of it.
  virtual base::Status End() = 0;
};

// Hands every call to each of several sinks in turn; the first failure ends the call.
class SinkList final : public ExportSink {
 public:
  // The sinks must outlive the list.
  explicit SinkList(std::vector<ExportSink*> sinks) : sinks_(std::move(sinks)) {}

  base::Status Begin(const std::string& zone) override;
  base::Status Exported(const ExportedRecord& exported) override;
  base::Status LeftOut(const LeftOutRecord& left_out) override;
  base::Status End() override;

 private:
  std::vector<ExportSink*> sinks_;
};

}  // namespace dyn_export::internal
