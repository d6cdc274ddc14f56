/*
 * Implements the in-memory environment and writer, and the splitting of log text into lines
 * without their timestamps.
 */
#include "testing/fakes.h"

#include <algorithm>

namespace testing_vn {

std::optional<std::string> MapEnvironment::Lookup(std::string_view name) const {
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

base::Status StringWriter::Write(std::string_view data) {
  base::MutexLock lock(mu_);
  data_.append(data);
  return base::Ok();
}

// Returns a copy made under the lock, so later writes cannot change it.
std::string StringWriter::contents() const {
  base::MutexLock lock(mu_);
  return data_;
}

std::vector<std::string> PlainLogLines(std::string_view log) {
  constexpr size_t kPrefixSize = std::string_view("2006/01/02 15:04:05 ").size();
  std::vector<std::string> lines;
  while (!log.empty()) {
    const size_t end = std::min(log.find('\n'), log.size());
    const std::string_view line = log.substr(0, end);
    lines.emplace_back(line.substr(std::min(kPrefixSize, line.size())));
    // Without a final newline, end equals the size, so end + 1 must be clamped.
    log.remove_prefix(std::min(end + 1, log.size()));
  }
  return lines;
}

}  // namespace testing_vn
