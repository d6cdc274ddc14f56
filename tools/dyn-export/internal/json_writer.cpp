/*
 * Writes one JSON document piece by piece. Begin opens the outer object and the records array,
 * Exported adds a line to that array, and End closes it and writes the left_out array. LeftOut
 * holds its records back because they can arrive between exported ones, while the records array is
 * still open. The brackets balance only if Begin comes first and End last, once each.
 */
#include "dyn-export/internal/json_writer.h"

#include <nlohmann/json.hpp>

namespace dyn_export::internal {
namespace {

using Object = nlohmann::ordered_json;

// One line of JSON; bytes that are not UTF-8 (which Dyn's JSON cannot hold) become U+FFFD.
std::string line(const Object& value) {
  // An indent of -1 keeps the value on one line and false leaves UTF-8 unescaped. The library's
  // default error handler would throw on invalid bytes.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The ordered object keeps the keys in the order of insertion, which is the order of the lines in
// the configuration block.
Object attributes(const ExportedRecord& exported) {
  const dynapi::Record& r = exported.record;
  Object out = Object::object();
  out["zone"] = r.Zone;
  if (!exported.AtApex()) out["name"] = r.Name;
  out["type"] = r.Type;
  out["value"] = r.Value;
  if (!r.TTL.empty()) out["ttl"] = r.TTL;
  return out;
}

}  // namespace

base::Status JSONWriter::Begin(const std::string& zone) {
  out() << "{\n  \"zone\": " << line(zone) << ",\n  \"records\": [";
  return written();
}

base::Status JSONWriter::Exported(const ExportedRecord& exported) {
  Object entry = Object::object();
  entry["address"] = exported.Address();
  entry["id"] = exported.record.ID;
  entry["import_id"] = exported.ImportID();
  entry["fqdn"] = exported.record.FQDN;
  entry["attributes"] = attributes(exported);
  // The separator goes before an entry because it is not yet known whether another follows, and
  // JSON allows no trailing comma.
  out() << (first_record_ ? "\n    " : ",\n    ") << line(entry);
  first_record_ = false;
  return written();
}

base::Status JSONWriter::LeftOut(const LeftOutRecord& left_out) {
  left_out_.push_back(left_out);
  return base::Ok();
}

base::Status JSONWriter::End() {
  // With no records the array closes on the same line as "[]".
  out() << (first_record_ ? "],\n" : "\n  ],\n") << "  \"left_out\": [";
  for (size_t i = 0; i < left_out_.size(); ++i) {
    const dynapi::Record& r = left_out_[i].record;
    Object entry = Object::object();
    entry["id"] = r.ID;
    entry["fqdn"] = r.FQDN;
    entry["type"] = r.Type;
    if (!r.Value.empty()) entry["value"] = r.Value;
    entry["reason"] = left_out_[i].reason;
    out() << (i == 0 ? "\n    " : ",\n    ") << line(entry);
  }
  out() << (left_out_.empty() ? "]\n}\n" : "\n  ]\n}\n");
  return StreamSink::End();
}

}  // namespace dyn_export::internal
