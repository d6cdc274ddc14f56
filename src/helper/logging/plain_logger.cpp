#include "helper/logging/plain_logger.h"

#include <algorithm>
#include <chrono>

namespace helper::logging {
namespace {

// A byte that would end the line, or move the host's view of it, if written as it is: every
// control character but the tab.
bool isLineBreaking(char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }

// `line` with each such byte before its final newline written as "\n", "\r" or "\x1b", so that
// a value carrying one (a record name with a line feed) cannot end the line and forge the next.
// Lines without one, nearly all, are left as they are.
void escapeLineBreaks(std::string& line) {
  const size_t end = line.size() - 1;  // the final newline stays
  size_t at = 0;
  while (at < end && !isLineBreaking(line[at])) ++at;
  if (at == end) return;
  std::string escaped(line, 0, at);
  escaped.reserve(line.size() + 8);
  for (; at < end; ++at) {
    const char c = line[at];
    if (!isLineBreaking(c)) {
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      escaped += "\\x";
      escaped += kHex[static_cast<unsigned char>(c) >> 4];
      escaped += kHex[static_cast<unsigned char>(c) & 0xf];
    }
  }
  escaped += '\n';
  line = std::move(escaped);
}

}  // namespace

PlainLogger::PlainLogger(std::shared_ptr<platform::Writer> output) : output_(std::move(output)) {}

void PlainLogger::SetOutput(std::shared_ptr<platform::Writer> output) {
  base::MutexLock lock(mu_);
  output_ = std::move(output);
}

void AppendLinePrefix(std::string& out, std::chrono::system_clock::time_point time) {
  // Lines come in bursts: each thread keeps the prefix of the last second it logged in.
  struct Prefix {
    std::chrono::sys_seconds second = std::chrono::sys_seconds::min();
    std::string text;
  };
  thread_local Prefix cached;
  const auto second = std::chrono::floor<std::chrono::seconds>(time);
  if (second != cached.second) {
    const platform::LocalTime t = platform::ToLocalTime(time);
    cached.text = base::Sprintf("%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour,
                                t.minute, t.second);
    cached.second = second;
  }
  out += cached.text;
}

std::string PlainLogger::beginLine(size_t size) {
  // A formatted value may be long (a record printed whole): most lines fit in this many bytes,
  // which cost one allocation as a shorter buffer does.
  constexpr size_t kTypicalLine = 256;
  std::string line;
  line.reserve(std::max(kLinePrefixSize + size + 1, kTypicalLine));
  AppendLinePrefix(line, std::chrono::system_clock::now());
  return line;
}

void PlainLogger::Print(std::string_view message) {
  std::string line = beginLine(message.size());
  line.append(message);
  writeLine(std::move(line));
}

void PlainLogger::writeLine(std::string line) {
  if (line.back() != '\n') line += '\n';
  escapeLineBreaks(line);
  base::MutexLock lock(mu_);
  // A log line that cannot be written has nowhere else to go.
  (void)output_->Write(line);
}

PlainLogger& PlainLog() {
  static PlainLogger logger(platform::HandleWriter(platform::StandardErrorHandle()));
  return logger;
}

}  // namespace helper::logging
