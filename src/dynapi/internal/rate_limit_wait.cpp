#include "dynapi/internal/rate_limit_wait.h"

#include <algorithm>

#include "base/format.h"
#include "base/parse_int.h"

namespace dynapi::internal {
namespace {

constexpr std::chrono::seconds kLongestBackoff{16};

// The seconds of a "Retry-After" in its delta-seconds form; nullopt for anything else (an
// HTTP date among them: Dyn sends none, and the backoff serves as well).
std::optional<std::chrono::seconds> retryAfterSeconds(std::optional<std::string_view> header) {
  if (!header || header->empty() || header->find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const base::Result<int64_t> seconds = base::ParseInteger(*header);
  // Beyond any budget: more digits than an integer holds.
  if (!seconds) return std::chrono::seconds::max();
  return std::chrono::seconds(std::max<int64_t>(*seconds, 1));
}

}  // namespace

std::optional<std::chrono::seconds> RateLimitWait::Next(
    std::optional<std::string_view> retry_after) {
  const std::chrono::seconds left = budget_ - waited_;
  if (budget_.count() == 0) {
    exhausted_ = "too many requests";
    return std::nullopt;
  }
  if (left.count() <= 0) {
    exhausted_ = base::Sprintf(
        "too many requests: Dyn still answered 429 after %d s of waiting "
        "(DYN_API_RATE_LIMIT_WAIT)",
        waited_.count());
    return std::nullopt;
  }
  std::chrono::seconds wait{0};
  if (const std::optional<std::chrono::seconds> asked = retryAfterSeconds(retry_after)) {
    if (*asked > left) {
      exhausted_ = base::Sprintf(
          "too many requests: Dyn asks to wait %d s, more than the %d s left of "
          "DYN_API_RATE_LIMIT_WAIT",
          asked->count(), left.count());
      return std::nullopt;
    }
    wait = *asked;
  } else {
    wait = std::min(backoff_, left);
    backoff_ = std::min(backoff_ * 2, kLongestBackoff);
  }
  waited_ += wait;
  return wait;
}

}  // namespace dynapi::internal
