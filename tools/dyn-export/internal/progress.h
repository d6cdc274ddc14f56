// What an export says on standard error while it reads a zone: on a terminal, one line kept up
// to date ("dyn-export: example.com: 1200 of 5000 records read, 210/s, 18 s left"); elsewhere
// nothing until the summary. Other lines (warnings, the request trace) are written between:
// the progress line is cleared for them and drawn again after.
//
// Thread-safe: lines may come from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dyn_export::internal {

enum class ProgressMode {
  kLine,     // a progress line kept up to date, then the summary
  kSummary,  // only the summary
  kQuiet,    // neither
};

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  Progress(ProgressMode mode, std::shared_ptr<platform::Writer> err, std::string zone,
           Clock clock = std::chrono::steady_clock::now);

  // The reading begins: `total` records are to be read.
  void Start(size_t total);
  // One more record was read.
  void Read();
  // The number read so far and the time since Start.
  size_t read() const;
  std::chrono::steady_clock::duration Elapsed() const;

  // Writes `line` (a newline is added when missing) in every mode.
  void Note(std::string_view line);
  // Clears the progress line and, unless quiet or `summary` is empty, writes `summary`.
  void Finish(std::string_view summary);

 private:
  // The progress line as it reads now.
  std::string lineText() const;
  void draw();
  void clear();

  const ProgressMode mode_;
  const std::shared_ptr<platform::Writer> err_;
  const std::string zone_;
  const Clock clock_;

  mutable std::mutex mu_;
  size_t total_ = 0;                               // guarded by mu_
  size_t read_ = 0;                                // guarded by mu_
  std::chrono::steady_clock::time_point started_;  // guarded by mu_
  std::chrono::steady_clock::time_point drawn_;    // guarded by mu_
  size_t drawn_width_ = 0;                         // guarded by mu_; 0 when no line is shown
};

// "18 s", "3 min 20 s", "1 h 5 min": a duration as a person reads it.
std::string DurationText(std::chrono::steady_clock::duration duration);

}  // namespace dyn_export::internal
