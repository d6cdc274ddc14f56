// RateLimitWait: how one request waits out Dyn's rate limit. Dyn answers every request of the
// account 429 for up to a minute once the account made too many: the request was not carried out
// and can go again after a wait. The wait is what the answer's "Retry-After" asks (whole seconds,
// at least one), or else 1 s, doubling with every wait up to 16 s; all the waits of one request
// together stay within a budget (DYN_API_RATE_LIMIT_WAIT), after which the 429 is the request's
// error.
//
// One per request; not for concurrent use.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dynapi::internal {

class RateLimitWait {
 public:
  explicit RateLimitWait(std::chrono::seconds budget) : budget_(budget) {}

  // The wait before sending the request again after a 429 whose "Retry-After" header is
  // `retry_after` (nullopt: none; a value that is not delta-seconds counts as none), or nullopt
  // when the budget allows no more: Exhausted() then tells why.
  std::optional<std::chrono::seconds> Next(std::optional<std::string_view> retry_after);

  // The request's error once Next gave no wait: "too many requests", followed by why waiting
  // ended when the budget allowed any.
  const std::string& Exhausted() const { return exhausted_; }

 private:
  const std::chrono::seconds budget_;
  std::chrono::seconds waited_{0};
  std::chrono::seconds backoff_{1};
  std::string exhausted_;
};

}  // namespace dynapi::internal
