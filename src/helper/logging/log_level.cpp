/*
 * Reads the wanted log level from the environment and normalizes it to upper case. Validation
 * ignores case, and an unknown name is reported through the plain logger before the fallback is
 * returned.
 */
#include "helper/logging/log_level.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "helper/logging/plain_logger.h"

namespace helper::logging {
namespace {

std::string toUpper(std::string_view s) {
  std::string out(s);
  // The lambda takes an unsigned char because std::toupper is undefined for negative values.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

}  // namespace

bool isValidLogLevel(std::string_view level) {
  const std::string upper = toUpper(level);
  return std::find(kValidLevels.begin(), kValidLevels.end(), upper) != kValidLevels.end();
}

std::string LogLevel(const platform::Environment& env) {
  const std::string level = env.Get(kEnvLog);
  if (level.empty()) return "";
  // Validation accepts any case, so the result is converted again: "debug" comes back as "DEBUG".
  if (isValidLogLevel(level)) return toUpper(level);
  const std::vector<std::string_view> valid(kValidLevels.begin(), kValidLevels.end());
  // Logged on each call that finds an unknown level, since no result is remembered.
  Printf("[WARN] Invalid log level: %q. Defaulting to level: TRACE. Valid levels are: %+v", level,
         valid);
  return "TRACE";
}

}  // namespace helper::logging
