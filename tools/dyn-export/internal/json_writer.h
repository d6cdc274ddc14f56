// The data of an export (export.json), for scripts: the zone, each resource with its address,
// identifiers and attributes (as its block has them), and each record left out with the reason.
// Resources are written one a line as they come; the records left out, which are few, at the end.
//
//   {
//     "zone": "example.com",
//     "records": [
//       {"address":"dyn_record.www_a","id":"123","import_id":"A/example.com/www.example.com/123",
//        "fqdn":"www.example.com","attributes":{"zone":"example.com","name":"www",...}}
//     ],
//     "left_out": [
//       {"id":"1","fqdn":"example.com","type":"SOA","reason":"the zone's SOA record, ..."}
//     ]
//   }
#pragma once

#include <vector>

#include "dyn-export/internal/stream_sink.h"

namespace dyn_export::internal {

class JSONWriter final : public StreamSink {
 public:
  using StreamSink::StreamSink;

  base::Status Begin(const std::string& zone) override;
  base::Status Exported(const ExportedRecord& exported) override;
  base::Status LeftOut(const LeftOutRecord& left_out) override;
  base::Status End() override;

 private:
  bool first_record_ = true;
  std::vector<LeftOutRecord> left_out_;
};

}  // namespace dyn_export::internal
