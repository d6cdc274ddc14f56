#include "dynapi/internal/session.h"

#include <utility>

namespace dynapi::internal {

std::string Session::Token() const {
  base::MutexLock lock(mu_);
  return token_;
}

uint64_t Session::Number() const {
  base::MutexLock lock(mu_);
  return number_;
}

void Session::Begin(std::string token, Login who) {
  base::MutexLock lock(mu_);
  token_ = std::move(token);
  who_ = std::move(who);
  ++number_;
  closed_ = false;
}

bool Session::Renew(std::string_view ended, const LoginFunc& login,
                    std::optional<base::Error>* why) {
  base::MutexLock renewing(renew_mu_);
  Login who;
  {
    base::MutexLock lock(mu_);
    if (closed_ || number_ == 0) return false;
    // Another caller met the same end first and opened the session that is current now.
    if (token_ != ended) return true;
    who = who_;
  }
  base::Result<std::string> token = login(who);
  if (!token) {
    if (why != nullptr) *why = token.error();
    return false;
  }
  base::MutexLock lock(mu_);
  token_ = std::move(*token);
  ++number_;
  return true;
}

std::string Session::Close() {
  // A renewal under way finishes first, so that the token given is the one that is open.
  base::MutexLock renewing(renew_mu_);
  base::MutexLock lock(mu_);
  if (closed_) return "";
  closed_ = true;
  return token_;
}

}  // namespace dynapi::internal
