/*
 * Shortens an API refusal inside an error message by finding the client's fixed phrase, splitting
 * off the status, and replacing the JSON answer with its message texts. Whenever a step finds
 * nothing, the message is returned unchanged, so no error text is lost.
 */
#include "dyn-export/internal/api_error_text.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace dyn_export::internal {
namespace {

constexpr std::string_view kRefusal = "server responded with ";

// The "INFO" texts of the answer's messages of level "ERROR", or of all its messages when none
// is of that level.
std::vector<std::string> messagesOf(std::string_view body) {
  // With exceptions off, a body that isn't JSON gives a discarded value, which is no object and so
  // leads to an empty list.
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  std::vector<std::string> errors;
  std::vector<std::string> all;
  if (!answer.is_object() || !answer.contains("msgs") || !answer["msgs"].is_array()) return all;
  for (const nlohmann::json& m : answer["msgs"]) {
    if (!m.is_object() || !m.contains("INFO") || !m["INFO"].is_string()) continue;
    const std::string info = m["INFO"].get<std::string>();
    all.push_back(info);
    if (m.value("LVL", nlohmann::json()) == "ERROR") errors.push_back(info);
  }
  return errors.empty() ? all : errors;
}

}  // namespace

std::string ReadableError(std::string_view message) {
  const size_t at = message.find(kRefusal);
  if (at == std::string_view::npos) return std::string(message);
  const std::string_view rest = message.substr(at + kRefusal.size());
  // In "401 Unauthorized: {...}" the first ": " ends the status, and the answer starts two
  // characters later.
  const size_t colon = rest.find(": ");
  if (colon == std::string_view::npos) return std::string(message);
  const std::vector<std::string> infos = messagesOf(rest.substr(colon + 2));
  if (infos.empty()) return std::string(message);
  std::string text = std::string(message.substr(0, at)) + "Dyn answered " +
                     std::string(rest.substr(0, colon)) + ": ";
  for (size_t i = 0; i < infos.size(); ++i) text += (i == 0 ? "" : "; ") + infos[i];
  return text;
}

}  // namespace dyn_export::internal
