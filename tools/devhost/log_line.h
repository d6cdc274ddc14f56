// One line of a plug-in's standard error: either a JSON record of the plug-in server or a plain
// log line of the provider.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace devhost {

struct LogLine {
  std::string text;                      // the line as written, without its newline
  std::optional<nlohmann::json> record;  // set when the line is one JSON object

  // "@level" and "@message" of a record; empty for plain lines or when the key is missing.
  std::string Level() const { return Field("@level"); }
  std::string Message() const { return Field("@message"); }
  // A string member of the record, or the empty string.
  std::string Field(const std::string& key) const;
  // An integer member of the record, or nullopt.
  std::optional<int64_t> IntField(const std::string& key) const;
};

// Never fails: a line that is not a JSON object is kept as plain text.
LogLine ParseLogLine(std::string text);

}  // namespace devhost
