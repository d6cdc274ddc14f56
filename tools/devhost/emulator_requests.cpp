/*
 * Fetches and empties a Dyn emulator's request log over HTTP and renders the entries as transcript
 * text. A factory validates the environment and sets up the transport; each control request then
 * goes through one helper that adds the token and rejects anything but a 200 with a readable body.
 * The JSON log becomes plain records, which the text function formats without touching the
 * network.
 */
#include "devhost/emulator_requests.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json_tree.h"
#include "devhost/value_text.h"
#include "dynapi/curl_transport.h"

namespace devhost {
namespace {

constexpr std::string_view kApiPath = "/REST";

base::Result<std::string> required(const std::map<std::string, std::string>& environment,
                                   const std::string& name) {
  // An empty value counts as unset, so both cases give the same error naming the variable.
  const auto it = environment.find(name);
  if (it == environment.end() || it->second.empty()) return base::Failf("%s is not set", name);
  return it->second;
}

}  // namespace

base::Result<std::unique_ptr<EmulatorRequests>> EmulatorRequests::FromEnvironment(
    const std::map<std::string, std::string>& environment) {
  ASSIGN_OR_RETURN(std::string api_url, required(environment, "DYN_API_URL"));
  ASSIGN_OR_RETURN(std::string ca_file, required(environment, "DYN_API_CA_FILE"));
  ASSIGN_OR_RETURN(std::string token, required(environment, "DYN_EMULATOR_CONTROL_TOKEN"));
  while (api_url.ends_with('/')) api_url.pop_back();
  // Trailing slashes are gone by now, so a URL ending in "/REST/" passes as well.
  if (!api_url.ends_with(kApiPath)) {
    return base::Failf("DYN_API_URL %q is not an emulator's base URL (\"https://HOST:PORT/REST\")",
                       api_url);
  }
  dynapi::CurlTransportSettings settings;
  settings.ca_file = std::move(ca_file);
  ASSIGN_OR_RETURN(std::shared_ptr<dynapi::CurlTransport> transport,
                   dynapi::CurlTransport::Create(settings));
  std::string control_url = api_url.substr(0, api_url.size() - kApiPath.size()) + "/_emulator/";
  return std::unique_ptr<EmulatorRequests>(
      new EmulatorRequests(std::move(transport), std::move(control_url), std::move(token)));
}

base::Result<std::string> EmulatorRequests::call(const std::string& method,
                                                 const std::string& endpoint) {
  dynapi::HttpRequest request;
  request.method = method;
  request.url = control_url_ + endpoint;
  request.headers = {{"Emulator-Control-Token", token_}};
  ASSIGN_OR_RETURN(dynapi::HttpResponse response, transport_->RoundTrip(request));
  if (response.status_code != 200 || response.body_error) {
    return base::Failf("the emulator's %s %s answered %s", method, endpoint, response.status);
  }
  return std::move(response.body);
}

base::Result<std::vector<EmulatorRequest>> EmulatorRequests::Take() {
  ASSIGN_OR_RETURN(std::string body, call("GET", "requests"));
  // Deleting only after a successful GET keeps the log in the emulator when the read fails.
  RETURN_IF_ERROR(call("DELETE", "requests"));
  base::Result<nlohmann::json> parsed = base::ParseJSONTree<nlohmann::json>(body);
  // A parse failure becomes a null value, which the shape check below reports like any other
  // malformed log.
  const nlohmann::json log = parsed ? std::move(*parsed) : nlohmann::json();
  if (!log.is_object() || !log.contains("requests") || !log["requests"].is_array()) {
    return base::Fail("the emulator's request log is not the JSON it should be");
  }
  std::vector<EmulatorRequest> requests;
  for (const nlohmann::json& r : log["requests"]) {
    if (!r.is_object()) continue;
    // Missing members take these defaults; a status of 0 is later printed as "no answer".
    requests.push_back(
        {r.value("method", ""), r.value("target", ""), r.value("body", ""), r.value("status", 0)});
  }
  return requests;
}

std::string EmulatorRequestsText(const std::vector<EmulatorRequest>& requests) {
  if (requests.empty()) return "none";
  std::string text;
  for (const EmulatorRequest& r : requests) {
    if (!text.empty()) text += '\n';
    text += base::Sprintf("%s %s -> %s", PrintableText(r.method), PrintableText(r.target),
                          r.status == 0 ? std::string("no answer") : std::to_string(r.status));
    if (r.body.empty()) continue;
    const bool login = r.target.starts_with(std::string(kApiPath) + "/Session");
    text += "\n  " + (login ? std::string("(the login's body, not shown)") : PrintableText(r.body));
  }
  return text;
}

}  // namespace devhost
