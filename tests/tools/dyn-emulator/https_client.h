// Test clients of the emulator: a libcurl one that verifies the server with the emulator's CA
// and keeps its connection between requests, and a raw TLS one for bytes curl would not send.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace dyn_emulator_test {

struct Reply {
  int status = 0;  // 0 when the exchange failed; then `error` says why
  std::string error;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string Header(const std::string& name) const;
  nlohmann::json Json() const;  // the body parsed, or a discarded value
};

class CurlClient {
 public:
  // `ca_file` empty: the system's roots.
  explicit CurlClient(std::string ca_file);
  ~CurlClient();
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // `headers` as curl takes them ("Name: value", "Name;" for an empty value).
  Reply Send(const std::string& method, const std::string& url, const std::string& body = "",
             const std::vector<std::string>& headers = {});
  // Resolve "localhost:PORT" to 127.0.0.1 only (the emulator listens on IPv4).
  void ResolveLocalhost(int port);

 private:
  CURL* curl_;
  curl_slist* resolve_ = nullptr;
  std::string ca_file_;
};

// Sends `raw` over one fresh TLS connection to 127.0.0.1:`port` (certificate not checked) and
// returns everything the server answered until it closed the connection.
std::string RawExchange(int port, const std::string& raw);

}  // namespace dyn_emulator_test
