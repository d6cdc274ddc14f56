/*
 * Finds headers by name for requests and responses, and makes and recognises the marked errors of
 * an exchange. Each kind of failure has an empty detail class: the maker attaches it, and the
 * matching test looks for that class, so callers branch on the kind of failure and never on the
 * message text.
 */
#include "dynapi/transport.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

namespace dynapi {
namespace {

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for a negative char, which a byte above 0x7f
           // may be.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string> findHeader(
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // A header present with an empty value gives an empty string, not nullopt.
    if (equalFold(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
  return findHeader(headers, name);
}

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  return findHeader(headers, name);
}

base::Error AnswerLostError(std::string message) {
  // The detail carries no data, so one shared object serves every such error.
  static const auto detail = std::make_shared<const AnswerLost>();
  return base::Error(std::move(message), detail);
}

bool IsAnswerLost(const base::Error& error) { return error.detail<AnswerLost>() != nullptr; }

base::Error NotFoundError(std::string message) {
  static const auto detail = std::make_shared<const NotFound>();
  return base::Error(std::move(message), detail);
}

bool IsNotFound(const base::Error& error) { return error.detail<NotFound>() != nullptr; }

base::Error ServerFailureError(std::string message) {
  static const auto detail = std::make_shared<const ServerFailure>();
  return base::Error(std::move(message), detail);
}

bool IsServerFailure(const base::Error& error) { return error.detail<ServerFailure>() != nullptr; }

}  // namespace dynapi
