// The plug-in server's structured logger: one JSON object per line on the initial standard error,
// which the host reads and files in its own log. Every other part of the plug-in writes plain
// lines through helper::logging instead.
//
// Thread-safe: records from concurrent tasks are built outside the lock and written whole under
// the logger's mutex, so they never interleave. A record that cannot be written is lost; logging
// never fails its caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "platform/platform.h"

namespace hostbridge::internal {

enum class Level : int { kNoLevel = 0, kTrace = 1, kDebug = 2, kInfo = 3, kWarn = 4, kError = 5 };

// The word a record carries for `level`: "trace" ... "error", and "all" for any other value.
std::string_view LevelWord(Level level);

// A value that is already formatted text when the record is built (a format string followed by
// its arguments).
struct FormattedText {
  std::string text;
};

template <class... Args>
FormattedText Fmt(std::string_view format, const Args&... args) {
  return FormattedText{base::Sprintf(format, args...)};
}

// A stack trace; as the last element of an odd key/value list it is logged under "stacktrace".
struct Stacktrace {
  std::string text;
};

// The calling thread's stack trace, for a record's odd last element.
inline Stacktrace CaptureStacktrace() { return Stacktrace{platform::CaptureStacktrace()}; }

// One element of a record's key/value list.
using LogValue = std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string,
                              base::Error, FormattedText, Stacktrace>;

template <class T>
LogValue ToLogValue(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return LogValue(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return LogValue(static_cast<int64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    return LogValue(static_cast<uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return LogValue(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return LogValue(std::string(std::string_view(v)));
  } else {
    return LogValue(v);
  }
}

// Records are always JSON; JSONFormat, IncludeLocation and TimeFormat are kept for callers that
// set them but change nothing.
struct LoggerOptions {
  std::string Name;
  Level MinLevel = Level::kTrace;
  // Where records go; required.
  std::shared_ptr<platform::Writer> Output;
  // Shared with other writers of the same output when given; otherwise the logger makes its own.
  std::shared_ptr<base::Mutex> Mutex;
  bool JSONFormat = true;
  bool IncludeLocation = false;
  std::string TimeFormat;
  // The clock of "@timestamp"; tests pin it.
  std::function<std::chrono::system_clock::time_point()> Now;
};

// "2006-01-02T15:04:05.000000-07:00", with "Z" for UTC.
std::string FormatTimestamp(const platform::LocalTime& t);

// See the file comment: thread-safe, never fails its caller.
class Logger {
 public:
  explicit Logger(LoggerOptions options);

  // Writes one record at `level` if it is at or above the logger's level. `kv` alternates keys
  // and values.
  void Log(Level level, std::string_view message, std::vector<LogValue> kv);

  template <class... Args>
  void Trace(std::string_view message, const Args&... kv) {
    Log(Level::kTrace, message, {ToLogValue(kv)...});
  }
  template <class... Args>
  void Debug(std::string_view message, const Args&... kv) {
    Log(Level::kDebug, message, {ToLogValue(kv)...});
  }
  template <class... Args>
  void Info(std::string_view message, const Args&... kv) {
    Log(Level::kInfo, message, {ToLogValue(kv)...});
  }
  template <class... Args>
  void Warn(std::string_view message, const Args&... kv) {
    Log(Level::kWarn, message, {ToLogValue(kv)...});
  }
  template <class... Args>
  void Error(std::string_view message, const Args&... kv) {
    Log(Level::kError, message, {ToLogValue(kv)...});
  }

  // The JSON line (with its newline) that Log would write; exposed for tests.
  std::string Record(Level level, std::string_view message, std::vector<LogValue> kv) const;

 private:
  const LoggerOptions options_;
  const std::shared_ptr<base::Mutex> mu_;
  std::string buffer_ GUARDED_BY(*mu_);
};

}  // namespace hostbridge::internal
