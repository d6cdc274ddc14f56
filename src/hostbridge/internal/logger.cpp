#include "hostbridge/internal/logger.h"

#include <map>

#include <nlohmann/json.hpp>

namespace hostbridge::internal {
namespace {

constexpr size_t kBufferSize = 4096;

nlohmann::json jsonValue(const LogValue& v) {
  struct Visitor {
    nlohmann::json operator()(std::nullptr_t) const { return nullptr; }
    nlohmann::json operator()(bool b) const { return b; }
    nlohmann::json operator()(int64_t i) const { return i; }
    nlohmann::json operator()(uint64_t u) const { return u; }
    nlohmann::json operator()(double d) const { return d; }
    nlohmann::json operator()(const std::string& s) const { return s; }
    nlohmann::json operator()(const base::Error& e) const { return e.message(); }
    nlohmann::json operator()(const FormattedText& f) const { return f.text; }
    nlohmann::json operator()(const Stacktrace& s) const { return s.text; }
  };
  return std::visit(Visitor{}, v);
}

// The host's JSON reader expects HTML-safe output: these three never appear raw in a record.
std::string escapeHTML(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view LevelWord(Level level) {
  switch (level) {
    case Level::kTrace:
      return "trace";
    case Level::kDebug:
      return "debug";
    case Level::kInfo:
      return "info";
    case Level::kWarn:
      return "warn";
    case Level::kError:
      return "error";
    default:
      return "all";
  }
}

std::string FormatTimestamp(const platform::LocalTime& t) {
  std::string out = base::Sprintf("%04d-%02d-%02dT%02d:%02d:%02d.%06d", t.year, t.month, t.day,
                                  t.hour, t.minute, t.second, t.nanosecond / 1000);
  if (t.utc_offset_seconds == 0) {
    out += 'Z';
  } else {
    const int offset_minutes =
        (t.utc_offset_seconds < 0 ? -t.utc_offset_seconds : t.utc_offset_seconds) / 60;
    out += base::Sprintf("%c%02d:%02d", t.utc_offset_seconds < 0 ? '-' : '+', offset_minutes / 60,
                         offset_minutes % 60);
  }
  return out;
}

Logger::Logger(LoggerOptions options)
    : options_(std::move(options)),
      mu_(options_.Mutex ? options_.Mutex : std::make_shared<base::Mutex>()) {
  buffer_.reserve(kBufferSize);
}

std::string Logger::Record(Level level, std::string_view message, std::vector<LogValue> kv) const {
  const auto now = options_.Now ? options_.Now() : std::chrono::system_clock::now();
  // nlohmann's object is a std::map, so keys come out in ascending byte order.
  nlohmann::json record = nlohmann::json::object();
  record["@message"] = std::string(message);
  record["@timestamp"] = FormatTimestamp(platform::ToLocalTime(now));
  record["@level"] = std::string(LevelWord(level));
  if (!options_.Name.empty()) record["@module"] = options_.Name;

  if (kv.size() % 2 != 0) {
    if (std::holds_alternative<Stacktrace>(kv.back())) {
      LogValue trace = std::move(kv.back());
      kv.pop_back();
      kv.push_back(LogValue(std::string("stacktrace")));
      kv.push_back(std::move(trace));
    } else {
      kv.push_back(LogValue(std::string("<unknown>")));
    }
  }
  for (size_t i = 0; i + 1 < kv.size(); i += 2) {
    const auto* key = std::get_if<std::string>(&kv[i]);
    if (key == nullptr) continue;
    record[*key] = jsonValue(kv[i + 1]);
  }
  // Text from outside (error messages, addresses) may hold invalid UTF-8; it must still log.
  std::string line =
      escapeHTML(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  line += '\n';
  return line;
}

void Logger::Log(Level level, std::string_view message, std::vector<LogValue> kv) {
  if (static_cast<int>(level) < static_cast<int>(options_.MinLevel)) return;
  const std::string line = Record(level, message, std::move(kv));
  base::MutexLock lock(*mu_);
  // Records pass through one buffer that is flushed after each of them.
  buffer_.clear();
  buffer_.append(line);
  (void)options_.Output->Write(buffer_);
  if (buffer_.capacity() > kBufferSize) {
    buffer_.clear();
    buffer_.shrink_to_fit();
    buffer_.reserve(kBufferSize);
  }
}

}  // namespace hostbridge::internal
