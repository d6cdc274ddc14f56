/*
 * Sorts a line into JSON record or plain text and gives typed lookups that return an empty result
 * instead of failing.
 */
#include "devhost/log_line.h"

#include "base/json_tree.h"

namespace devhost {

std::string LogLine::Field(const std::string& key) const {
  if (!record) return "";
  const auto it = record->find(key);
  if (it == record->end() || !it->is_string()) return "";
  return it->get<std::string>();
}

std::optional<int64_t> LogLine::IntField(const std::string& key) const {
  if (!record) return std::nullopt;
  const auto it = record->find(key);
  if (it == record->end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

LogLine ParseLogLine(std::string text) {
  LogLine line;
  // Only a leading brace triggers parsing; invalid JSON leaves the record unset. The text is moved
  // last because parsing reads it.
  if (text.starts_with('{')) {
    base::Result<nlohmann::json> parsed = base::ParseJSONTree<nlohmann::json>(text);
    if (parsed && parsed->is_object()) line.record = std::move(*parsed);
  }
  line.text = std::move(text);
  return line;
}

}  // namespace devhost
