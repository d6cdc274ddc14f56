// POSIX implementation of platform.h.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/format.h"
#include "platform/platform.h"

namespace platform {
namespace {

class ProcessEnv final : public Environment {
 public:
  std::optional<std::string> Lookup(std::string_view name) const override {
    const std::string key(name);
    // getenv is safe against concurrent readers; the process never calls setenv after start.
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  base::Status Write(std::string_view data) override {
    std::lock_guard lock(mu_);
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::Fail(std::strerror(errno));
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return base::Ok();
  }

 private:
  const int fd_;
  std::mutex mu_;
};

}  // namespace

const Environment& ProcessEnvironment() {
  static const ProcessEnv env;
  return env;
}

LocalTime ToLocalTime(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const time_t t = static_cast<time_t>(secs.count());
  struct tm tm {};
  localtime_r(&t, &tm);
  LocalTime out;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.nanosecond = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  out.utc_offset_seconds = static_cast<int>(tm.tm_gmtoff);
  return out;
}

std::shared_ptr<Writer> HandleWriter(int handle) { return std::make_shared<FdWriter>(handle); }

int StandardErrorHandle() { return STDERR_FILENO; }

}  // namespace platform
