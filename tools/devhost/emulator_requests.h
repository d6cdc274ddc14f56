// The Dyn API requests that a dyn-emulator saw, read from its control endpoint, so that a
// transcript can show what each provider call did at the (emulated) Dyn end.
//
//   auto log = EmulatorRequests::FromEnvironment(environment);   // DYN_API_URL, ...
//   ... provider calls ...
//   std::cout << EmulatorRequestsText(*(*log)->Take());
//
// Not thread-safe: one caller takes the requests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "dynapi/transport.h"

namespace devhost {

// One request as the emulator logged it.
struct EmulatorRequest {
  std::string method;
  // The request target as sent.
  std::string target;
  std::string body;
  // The status answered; 0 when no answer was sent.
  int status = 0;
};

class EmulatorRequests {
 public:
  // The emulator that the plug-in's environment points at: DYN_API_URL (its base URL, ending in
  // "/REST"), DYN_API_CA_FILE (the CA that verifies it) and DYN_EMULATOR_CONTROL_TOKEN (the
  // secret of its control endpoints), as dyn-emulator prints them. Fails, naming what is missing,
  // when one is not set or the URL is not the emulator's form.
  static base::Result<std::unique_ptr<EmulatorRequests>> FromEnvironment(
      const std::map<std::string, std::string>& environment);

  // The requests since the last Take (or since the emulator started), in arrival order; the
  // emulator's log is emptied. Fails when the control endpoint does not answer as it should.
  base::Result<std::vector<EmulatorRequest>> Take();

 private:
  EmulatorRequests(std::shared_ptr<dynapi::Transport> transport, std::string control_url,
                   std::string token)
      : transport_(std::move(transport)),
        control_url_(std::move(control_url)),
        token_(std::move(token)) {}
  base::Result<std::string> call(const std::string& method, const std::string& endpoint);

  std::shared_ptr<dynapi::Transport> transport_;
  std::string control_url_;  // "https://HOST:PORT/_emulator/"
  std::string token_;
};

// One line per request, "POST /REST/ARecord/example.com/www.example.com/ -> 200", followed by its
// body on the next line when it has one; the login's body is never shown (it holds the password).
// "none" when there were none.
std::string EmulatorRequestsText(const std::vector<EmulatorRequest>& requests);

}  // namespace devhost
