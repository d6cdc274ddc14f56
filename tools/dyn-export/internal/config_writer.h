// The configuration of an export (records.vn): one dyn_record resource for each record, in the
// form the resource's documentation shows, and a comment for each record left out.
//
//   # www.example.com, id 123 (import A/example.com/www.example.com/123)
//   resource "dyn_record" "www_a" {
//     zone  = "example.com"
//     name  = "www"
//     type  = "A"
//     value = "192.0.2.1"
//     ttl   = "3600"
//   }
//
// The text depends only on the records, so two exports of an unchanged zone are the same bytes.
#pragma once

#include "dyn-export/internal/stream_sink.h"

namespace dyn_export::internal {

class ConfigWriter final : public StreamSink {
 public:
  using StreamSink::StreamSink;

  base::Status Begin(const std::string& zone) override;
  base::Status Exported(const ExportedRecord& exported) override;
  base::Status LeftOut(const LeftOutRecord& left_out) override;
};

}  // namespace dyn_export::internal
