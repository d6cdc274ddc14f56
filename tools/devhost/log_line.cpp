#include "devhost/log_line.h"

namespace devhost {

std::string LogLine::Field(const std::string& key) const {
  if (!record) return "";
  const auto it = record->find(key);
  if (it == record->end() || !it->is_string()) return "";
  return it->get<std::string>();
}

LogLine ParseLogLine(std::string text) {
  LogLine line;
  if (text.starts_with('{')) {
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) line.record = std::move(parsed);
  }
  line.text = std::move(text);
  return line;
}

}  // namespace devhost
