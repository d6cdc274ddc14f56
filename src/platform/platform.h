// The operating-system layer. Everything the process asks of the operating system goes through
// here, so that porting the plug-in to another system means one more implementation of this
// header, not a hunt through the code.
//
// Unless a function says otherwise it is safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

// Read access to environment variables. The process environment is one implementation; tests
// use a map of their own.
class Environment {
 public:
  virtual ~Environment() = default;
  // The value of `name`, or nullopt when it is not set.
  virtual std::optional<std::string> Lookup(std::string_view name) const = 0;
  // The value of `name`; an unset variable reads as the empty string.
  std::string Get(std::string_view name) const { return Lookup(name).value_or(""); }
};

// The process's own environment.
const Environment& ProcessEnvironment();

// A calendar time in the local time zone.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int64_t nanosecond = 0;
  int utc_offset_seconds = 0;  // east of UTC is positive
};

LocalTime ToLocalTime(std::chrono::system_clock::time_point time);

// A sink for bytes: a file handle, a pipe, a buffer in tests. Write delivers all of `data` or
// fails; implementations serialise concurrent writes so that one call's bytes stay together.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual base::Status Write(std::string_view data) = 0;
};

// A writer over an operating-system file handle that the writer does not own.
std::shared_ptr<Writer> HandleWriter(int handle);

// The handle of the process's standard error as it is now. Start-up duplicates it before the
// standard handles are replaced, so loggers keep writing to the original stream.
int StandardErrorHandle();

}  // namespace platform
