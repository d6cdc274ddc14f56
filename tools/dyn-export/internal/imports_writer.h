// The import list of an export (imports.txt): one line for each resource, its address and the
// identifier to import it by, separated by a blank, so that a shell loop can read it:
//
//   dyn_record.www_a A/example.com/www.example.com/123
//
//   while read -r address id; do vantor import "$address" "$id"; done < imports.txt
#pragma once

#include "dyn-export/internal/stream_sink.h"

namespace dyn_export::internal {

class ImportsWriter final : public StreamSink {
 public:
  using StreamSink::StreamSink;

  base::Status Begin(const std::string& zone) override;
  base::Status Exported(const ExportedRecord& exported) override;
  base::Status LeftOut(const LeftOutRecord& left_out) override;
};

}  // namespace dyn_export::internal
