// The log level the user asked the host for, read from VN_LOG. The plug-in writes every plain
// line whatever the level; code uses the level to decide how much to produce (request tracing,
// for one).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace helper::logging {

inline constexpr std::string_view kEnvLog = "VN_LOG";
inline constexpr std::array<std::string_view, 5> kValidLevels = {"TRACE", "DEBUG", "INFO", "WARN",
                                                                 "ERROR"};

// The level in upper case, or empty when VN_LOG is unset or empty. An unknown level logs a
// warning and reads as "TRACE". Reads the environment on every call.
std::string LogLevel(const platform::Environment& env = platform::ProcessEnvironment());

bool isValidLogLevel(std::string_view level);

}  // namespace helper::logging
