// The part that every writer of an export's files shares: a stream, its name for errors, and
// the check after each write.
#pragma once

#include <ostream>
#include <string>

#include "dyn-export/internal/export_sink.h"

namespace dyn_export::internal {

class StreamSink : public ExportSink {
 public:
  // Writes to `out`, which must outlive the sink; `what` names it in errors ("records.vn").
  StreamSink(std::ostream& out, std::string what);

  // Flushes the stream and reports whether every write reached it.
  base::Status End() override;

 protected:
  std::ostream& out() { return out_; }
  // Fails with "cannot write <what>" once a write to the stream failed.
  base::Status written() const;

 private:
  std::ostream& out_;
  std::string what_;
};

}  // namespace dyn_export::internal
