// The process-wide plain logger. Every part of the plug-in except the plug-in server writes its
// log lines here: "2006/01/02 15:04:05 [LEVEL] message". The host reads standard error line by
// line, so each print is one whole write of one line: control characters other than the tab
// that the message carries (a line feed in a record's name, say) are written escaped, as "\n",
// "\r" or "\x1b", and only the line's own end is a line feed.
//
// Thread-safe: prints from concurrent tasks never interleave, and the output may be redirected
// at any time.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "platform/platform.h"

namespace helper::logging {

// Appends the "2006/01/02 15:04:05 " prefix of a line logged at `time`, in local time.
void AppendLinePrefix(std::string& out, std::chrono::system_clock::time_point time);
// Its size for years 0 to 9999.
inline constexpr size_t kLinePrefixSize = 20;

class PlainLogger {
 public:
  // Writes to `output`; a logger made without one writes to the process's standard error.
  explicit PlainLogger(std::shared_ptr<platform::Writer> output);

  void SetOutput(std::shared_ptr<platform::Writer> output);

  // Writes the date-and-time prefix, `message` with its control characters escaped, and a
  // newline; a newline that ends `message` ends the line.
  void Print(std::string_view message);

  // Print of the formatted text, formatted straight into the line.
  template <class... Args>
  void Printf(std::string_view format, const Args&... args) {
    std::string line = beginLine(format.size() + 16 * sizeof...(Args));
    base::AppendSprintf(line, format, args...);
    writeLine(std::move(line));
  }

 private:
  // A line holding the prefix, with room for `size` more bytes.
  static std::string beginLine(size_t size);
  // Ends `line` and writes it.
  void writeLine(std::string line);

  base::Mutex mu_;
  std::shared_ptr<platform::Writer> output_ GUARDED_BY(mu_);
};

// The one process-wide instance.
PlainLogger& PlainLog();

// Shorthand for PlainLog().Printf(...).
template <class... Args>
void Printf(std::string_view format, const Args&... args) {
  PlainLog().Printf(format, args...);
}

}  // namespace helper::logging
