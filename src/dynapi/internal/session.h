// Session: the client's hold on its Dyn session. It keeps the session's token, the credentials
// that open a new session when Dyn ends the current one (its token expired or was refused), and
// how many sessions there have been, since Dyn drops a session's unpublished changes with it.
//
// Thread-safety: every method may be called from any thread. Renew lets one caller log in while
// the others that met the same ended session wait for it and share its token.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"

namespace dynapi::internal {

// Who a session is opened for.
struct Login {
  std::string username;
  std::string password;  // never logged, and never part of an error
};

class Session {
 public:
  // Opens a new session: `who` logs in and gives the new session's token.
  using LoginFunc = std::function<base::Result<std::string>(const Login& who)>;

  // The current session's token; empty before the first login.
  std::string Token() const;
  // 0 before the first login, then one more for every session opened.
  uint64_t Number() const;

  // A login as `who` opened the session of `token`.
  void Begin(std::string token, Login who);

  // Replaces the session whose token is `ended` by a new one from `login`, unless a new one was
  // opened since (then there is nothing to do). Only one login runs at a time. False when no
  // session can replace it: none was ever opened, the session was closed, or `login` failed
  // (its error is left in `*why` when given).
  bool Renew(std::string_view ended, const LoginFunc& login,
             std::optional<base::Error>* why = nullptr);

  // Marks the session ended by this client, so that it is never renewed; gives the token it had
  // (empty when it was never opened or is closed already). Waits for a renewal under way.
  std::string Close();

 private:
  // Held for the whole of a renewal's login, and by Close; taken before mu_.
  base::Mutex renew_mu_;
  mutable base::Mutex mu_;
  std::string token_ GUARDED_BY(mu_);
  Login who_ GUARDED_BY(mu_);
  uint64_t number_ GUARDED_BY(mu_) = 0;
  bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace dynapi::internal
