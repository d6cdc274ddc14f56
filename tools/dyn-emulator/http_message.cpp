/*
 * Header lookup, JSON bodies in both directions and status phrases, as small functions that share
 * no state. Input they cannot handle comes back as a value to test: a null pointer for an absent
 * header, a discarded tree for text that is not JSON, a stock phrase for an unlisted status.
 */
#include "dyn-emulator/http_message.h"

#include <algorithm>
#include <map>

#include "base/json_tree.h"

namespace dyn_emulator {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is defined for EOF and unsigned char values, so a char with its high bit set
           // must be cast first. Comparing the sizes beforehand keeps std::equal from reading past
           // the end of `b`.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

const std::string* FindHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // The pointer refers into `headers` and holds until that list is changed or destroyed.
    if (EqualsIgnoreCase(key, name)) return &value;
  }
  return nullptr;
}

HttpResponse JsonResponse(int status, const nlohmann::json& body) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "application/json");
  // A request's bytes echoed in an answer (a record type or name from its path) need not be
  // UTF-8; the library would throw for them.
  response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

nlohmann::json ParseJsonBody(std::string_view body) {
  base::Result<nlohmann::json> parsed = base::ParseJSONTree<nlohmann::json>(body);
  // A discarded value answers false to is_object, so one test in the caller covers both unreadable
  // text and JSON of the wrong shape.
  return parsed ? std::move(*parsed) : nlohmann::json(nlohmann::json::value_t::discarded);
}

std::string_view ReasonPhrase(int status) {
  static const std::map<int, std::string_view> kPhrases = {
      {100, "Continue"},
      {200, "OK"},
      {201, "Created"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {409, "Conflict"},
      {411, "Length Required"},
      {413, "Payload Too Large"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  auto it = kPhrases.find(status);
  return it == kPhrases.end() ? std::string_view("Status") : it->second;
}

}  // namespace dyn_emulator
