#include "helper/logging/plain_logger.h"

#include <chrono>

namespace helper::logging {

PlainLogger::PlainLogger(std::shared_ptr<platform::Writer> output) : output_(std::move(output)) {}

void PlainLogger::SetOutput(std::shared_ptr<platform::Writer> output) {
  std::lock_guard lock(mu_);
  output_ = std::move(output);
}

void PlainLogger::Print(std::string_view message) {
  const platform::LocalTime t = platform::ToLocalTime(std::chrono::system_clock::now());
  std::string line = base::Sprintf("%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour,
                                   t.minute, t.second);
  line.append(message);
  if (line.back() != '\n') line += '\n';
  std::lock_guard lock(mu_);
  // A log line that cannot be written has nowhere else to go.
  (void)output_->Write(line);
}

PlainLogger& PlainLog() {
  static PlainLogger logger(platform::HandleWriter(platform::StandardErrorHandle()));
  return logger;
}

}  // namespace helper::logging
