/*
 * Derives a resource's address and import identifier from its fields, and passes sink calls on to
 * a list of sinks in the list's order.
 */
#include "dyn-export/internal/export_sink.h"

namespace dyn_export::internal {

std::string ExportedRecord::Address() const { return "dyn_record." + resource_name; }

// At the apex the zone's name appears twice, as in "MX/example.com/example.com/7".
std::string ExportedRecord::ImportID() const {
  return record.Type + "/" + record.Zone + "/" + record.FQDN + "/" + record.ID;
}

base::Status SinkList::Begin(const std::string& zone) {
  // On a failure the sinks earlier in the list have already taken the call and the later ones do
  // not get it; the other calls work the same way.
  for (ExportSink* sink : sinks_) RETURN_IF_ERROR(sink->Begin(zone));
  return base::Ok();
}

base::Status SinkList::Exported(const ExportedRecord& exported) {
  for (ExportSink* sink : sinks_) RETURN_IF_ERROR(sink->Exported(exported));
  return base::Ok();
}

base::Status SinkList::LeftOut(const LeftOutRecord& left_out) {
  for (ExportSink* sink : sinks_) RETURN_IF_ERROR(sink->LeftOut(left_out));
  return base::Ok();
}

base::Status SinkList::End() {
  for (ExportSink* sink : sinks_) RETURN_IF_ERROR(sink->End());
  return base::Ok();
}

}  // namespace dyn_export::internal
