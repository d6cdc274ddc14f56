// A stand-in for the Dyn API behind the provider's client: a transport that answers each request
// as the API would for a zone holding one record of every type at every name, unless the script
// names another answer for it: a fault, an ended session (401), the rate limit (429) or a failure
// after the work (500). The script is a list of answer kinds, one per request in order;
// once it is used up every answer is the API's own. Single-threaded, like the fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dynapi/json_fields.h"
#include "dynapi/transport.h"

namespace provider_fuzz {

inline constexpr std::string_view kBaseURL = "https://dyn.test/REST";

// What one request gets.
enum class Answer : uint8_t {
  kAPI,          // the answer the API gives
  kFailure,      // 400 with a failure envelope
  kNotFound,     // 404: the record is gone
  kJob,          // 307 to a job that is still running
  kRefused,      // no connection: the request never went out
  kLost,         // the request went out, the answer never came back
  kCutShort,     // the API's answer, broken off half way
  kUnavailable,  // 503 with a page that is not JSON
  kEnded,        // 401: the session ended; the request was not carried out
  kTooMany,      // 429 of the account's rate limit, every other one with a Retry-After
  kFailedAfter,  // 500 with a failure envelope, as Dyn answers after it did the work
};
inline constexpr int kAnswerKinds = 11;

// After this many requests the transport refuses every further one; an operation that gets there
// does not end by itself.
inline constexpr size_t kRequestLimit = 64;

class ScriptedAPI final : public dynapi::Transport {
 public:
  // Answers follow `script` from the first request after Arm(); before it (the login of a client
  // configured ahead of the call) they are the API's own.
  explicit ScriptedAPI(std::vector<Answer> script) : script_(std::move(script)) {}

  void Arm() { armed_ = true; }

  base::Result<dynapi::HttpResponse> RoundTrip(const dynapi::HttpRequest& request) override {
    requests_.push_back(request.url);
    if (requests_.size() > kRequestLimit) return base::Fail("connection refused");
    Answer kind = Answer::kAPI;
    if (armed_ && next_ < script_.size()) kind = script_[next_++];
    switch (kind) {
      case Answer::kAPI:
        return answer(200, apiAnswer(request));
      case Answer::kFailure:
        return answer(400, R"({"status":"failure","data":{},"msgs":[{"INFO":"value: invalid",)"
                           R"("SOURCE":"BLL","ERR_CD":"INVALID_DATA","LVL":"ERROR"}]})");
      case Answer::kNotFound:
        return answer(404, R"({"status":"failure","data":{},"msgs":[{"INFO":"node: Not in )"
                           R"(zone","SOURCE":"BLL","ERR_CD":"NOT_FOUND","LVL":"ERROR"}]})");
      case Answer::kJob: {
        dynapi::HttpResponse job = answer(307, R"({"status":"incomplete","job_id":77})");
        job.headers.emplace_back("Location", "/REST/Job/77");
        return job;
      }
      case Answer::kRefused:
        return base::Fail("connection refused");
      case Answer::kLost:
        return base::Fail(dynapi::AnswerLostError("connection reset by peer"));
      case Answer::kCutShort: {
        const std::string whole = apiAnswer(request);
        dynapi::HttpResponse cut = answer(200, whole.substr(0, whole.size() / 2));
        cut.content_length = static_cast<int64_t>(whole.size());
        cut.body_error = base::Error("unexpected EOF");
        return cut;
      }
      case Answer::kUnavailable:
        return answer(503, "<html>Service Unavailable</html>");
      case Answer::kEnded:
        return answer(401, R"({"status":"failure","data":{},"msgs":[{"INFO":"login: Bad or )"
                           R"(expired credentials","SOURCE":"BLL","ERR_CD":"INVALID_DATA",)"
                           R"("LVL":"ERROR"}]})");
      case Answer::kTooMany: {
        dynapi::HttpResponse limited = answer(429, R"({"status":"failure","data":{}})");
        if (++limited_ % 2 == 0) limited.headers.emplace_back("Retry-After", "3");
        return limited;
      }
      case Answer::kFailedAfter:
        return answer(500, R"({"status":"failure","data":{},"msgs":[{"INFO":"internal error",)"
                           R"("SOURCE":"BLL","ERR_CD":"SERVICE_UNAVAILABLE","LVL":"ERROR"}]})");
    }
    return base::Fail("connection refused");
  }

  // The URL of every request, in order.
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  static dynapi::HttpResponse answer(int code, std::string body) {
    dynapi::HttpResponse response;
    response.status_code = code;
    response.status = std::to_string(code) + (code == 200 ? " OK" : " Status");
    response.content_length = static_cast<int64_t>(body.size());
    response.body = std::move(body);
    return response;
  }

  // The path segments after the base URL, decoded.
  static std::vector<std::string> segments(std::string_view url) {
    std::vector<std::string> out;
    if (!url.starts_with(kBaseURL)) return out;
    url.remove_prefix(kBaseURL.size());
    while (url.starts_with('/')) {
      url.remove_prefix(1);
      const size_t end = url.find('/');
      out.push_back(percentDecoded(url.substr(0, end)));
      url = end == std::string_view::npos ? std::string_view() : url.substr(end);
    }
    return out;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  static std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
      const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
      if (text[i] == '%' && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
      } else {
        out.push_back(text[i]);
      }
    }
    return out;
  }

  static dynapi::Json rdata(std::string_view type) {
    if (type == "MX") return {{"preference", 10}, {"exchange", "mail.example.com."}};
    if (type == "CNAME") return {{"cname", "target.example.com."}};
    if (type == "NS") return {{"nsdname", "ns1.example.com."}};
    if (type == "ALIAS") return {{"alias", "target.example.com."}};
    if (type == "SOA") return {{"rname", "admin.example.com."}};
    if (type == "TXT" || type == "SPF") return {{"txtdata", "v=spf1 -all"}};
    if (type == "AAAA") return {{"address", "2001:db8::7"}};
    return {{"address", "192.0.2.7"}};
  }

  static std::string success(dynapi::Json data) {
    const dynapi::Json answer{
        {"status", "success"}, {"data", std::move(data)}, {"msgs", dynapi::Json::array()}};
    // A name that is not UTF-8 comes back as the API's JSON encoder writes it.
    return answer.dump(-1, ' ', false, dynapi::Json::error_handler_t::replace);
  }

  static std::string apiAnswer(const dynapi::HttpRequest& request) {
    const std::vector<std::string> path = segments(request.url);
    if (path.empty()) return success(dynapi::Json::object());
    const std::string& endpoint = path.front();
    if (endpoint == "Session" && request.method == "POST") return success({{"token", "tok"}});
    if (endpoint == "AllRecord" && path.size() == 3) {
      dynapi::Json listing = dynapi::Json::array();
      int id = 7;
      for (std::string_view type :
           {"A", "AAAA", "ALIAS", "CNAME", "MX", "NS", "SOA", "SPF", "TXT"}) {
        listing.push_back("/REST/" + std::string(type) + "Record/" + path[1] + "/" + path[2] + "/" +
                          std::to_string(id++));
      }
      return success(std::move(listing));
    }
    if (endpoint.ends_with("Record") && path.size() >= 3 && request.method != "DELETE") {
      const std::string type = endpoint.substr(0, endpoint.size() - 6);
      return success({{"zone", path[1]},
                      {"fqdn", path[2]},
                      {"record_type", type},
                      {"ttl", 300},
                      {"record_id", 7},
                      {"rdata", rdata(type)}});
    }
    return success(dynapi::Json::object());
  }

  std::vector<Answer> script_;
  size_t next_ = 0;
  int limited_ = 0;
  bool armed_ = false;
  std::vector<std::string> requests_;
};

}  // namespace provider_fuzz
