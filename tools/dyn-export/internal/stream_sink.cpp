/*
 * Turns the stream's sticky failure state into a status; End flushes first, so that errors in
 * buffered output show up too.
 */
#include "dyn-export/internal/stream_sink.h"

#include <utility>

#include "base/format.h"

namespace dyn_export::internal {

StreamSink::StreamSink(std::ostream& out, std::string what) : out_(out), what_(std::move(what)) {}

base::Status StreamSink::End() {
  out_.flush();
  return written();
}

base::Status StreamSink::written() const {
  if (!out_) return base::Failf("cannot write %s", what_);
  return base::Ok();
}

}  // namespace dyn_export::internal
