/*
 * Returns the SSL_CERT_FILE path without checking the file, and otherwise probes the candidates in
 * order.
 */
#include "dynapi/internal/system_roots.h"

#include <filesystem>
#include <system_error>

namespace dynapi::internal {

std::string SystemRootsFile(const platform::Environment& env,
                            std::span<const std::string_view> candidates) {
  if (std::string named = env.Get("SSL_CERT_FILE"); !named.empty()) return named;
  for (std::string_view candidate : candidates) {
    // With an error_code, a failed probe counts as no file instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return std::string(candidate);
  }
  return "";
}

}  // namespace dynapi::internal
