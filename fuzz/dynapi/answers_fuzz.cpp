// The Dyn client's reading of API answers: one client operation run against a transport that
// plays answers taken from the input, so the envelope, record, listing and job decoding of Do,
// its job polling and the record operations all see arbitrary bodies, status codes and Location
// headers.
//
// Input layout: byte 0 picks the operation (see kOperations), byte 1 the record type; the rest
// is a list of answers separated by NUL bytes. An answer's first byte holds its flags (bits 0-2
// the status code from kStatusCodes, then kNoLength, kZeroLength, kBodyError and
// kTransportError); the rest is its body, except that a 307 answer's first line is its Location
// header. Once the answers are used up the transport fails, which ends any job polling.
//
// Whatever the answers, the operation must return, every request must go below the base URL
// (a job's Location never sends the session token to another host) and a transport failure must
// end the operation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "common/fuzz_target.h"
#include "dynapi/convenient_client.h"
#include "dynapi/record.h"

namespace {

constexpr std::string_view kBase = "https://dyn.test/REST";
constexpr std::string_view kToken = "tok";

constexpr int kStatusCodes[] = {200, 307, 200, 429, 404, 500, 307, 200};
constexpr uint8_t kNoLength = 1 << 3;
constexpr uint8_t kZeroLength = 1 << 4;
constexpr uint8_t kBodyError = 1 << 5;
constexpr uint8_t kTransportError = 1 << 6;

// The record types byte 1 picks from, each with a value the record operations send; the
// first five came first, so that the seeds that name them keep their meaning.
struct TypeAndValue {
  std::string_view type;
  std::string_view value;
};
constexpr TypeAndValue kTypes[] = {
    {"A", "192.0.2.1"},
    {"MX", "10 mail.example.com"},
    {"CNAME", "192.0.2.1"},
    {"TXT", "192.0.2.1"},
    {"SRV", "10 60 5060 sip.example.com."},
    {"HINFO", "a type the client does not know"},
    {"CAA", R"(0 issue "ca.example.net")"},
    {"LOC", "42 21 54 N 71 6 18 W -24m"},
    {"NAPTR", R"(100 10 "u" "E2U+sip" "!^.*$!sip:info@example.com!" .)"},
    {"IPSECKEY", "10 3 2 gw.example.com. AQNRU3mG"},
    {"TLSA", "3 1 1 0c72ac70"},
};

class NullWriter final : public platform::Writer {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
};

dynapi::HttpResponse answerFrom(std::string_view chunk) {
  const uint8_t flags = chunk.empty() ? 0 : static_cast<uint8_t>(chunk.front());
  if (!chunk.empty()) chunk.remove_prefix(1);
  dynapi::HttpResponse answer;
  answer.status_code = kStatusCodes[flags & 7];
  answer.status = base::Sprintf("%d Status", answer.status_code);
  if (answer.status_code == 307) {
    const size_t end = chunk.find('\n');
    answer.headers.emplace_back("Location", std::string(chunk.substr(0, end)));
    chunk = end == std::string_view::npos ? std::string_view() : chunk.substr(end + 1);
  }
  answer.body = std::string(chunk);
  answer.content_length = (flags & kNoLength)     ? -1
                          : (flags & kZeroLength) ? 0
                                                  : static_cast<int64_t>(answer.body.size());
  if (flags & kBodyError) answer.body_error = base::Error("unexpected EOF");
  return answer;
}

// Plays its answers in order; single-threaded, like the operations it serves here.
class ScriptTransport final : public dynapi::Transport {
 public:
  explicit ScriptTransport(std::vector<std::string> answers) : answers_(std::move(answers)) {}

  base::Result<dynapi::HttpResponse> RoundTrip(const dynapi::HttpRequest& request) override {
    requests_.push_back(request);
    if (next_ == answers_.size()) {
      ++failures_;
      return base::Fail("connection reset by peer");
    }
    const std::string& chunk = answers_[next_++];
    if (!chunk.empty() && (static_cast<uint8_t>(chunk.front()) & kTransportError)) {
      ++failures_;
      return base::Fail("connection reset by peer");
    }
    return answerFrom(chunk);
  }

  const std::vector<dynapi::HttpRequest>& requests() const { return requests_; }
  int failures() const { return failures_; }

 private:
  std::vector<std::string> answers_;
  size_t next_ = 0;
  int failures_ = 0;
  std::vector<dynapi::HttpRequest> requests_;
};

class NoSleeper final : public dynapi::Sleeper {
 public:
  void Sleep(std::chrono::milliseconds) override {}
};

std::vector<std::string> splitAnswers(std::string_view text) {
  std::vector<std::string> answers;
  while (!text.empty()) {
    const size_t end = text.find('\0');
    answers.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return answers;
}

bool isBelowBase(std::string_view url) {
  if (!url.starts_with(kBase)) return false;
  const std::string_view rest = url.substr(kBase.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t operation = data[0] % 8;
  const TypeAndValue& type = kTypes[data[1] % std::size(kTypes)];
  std::vector<std::string> answers =
      splitAnswers(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  const size_t scripted = answers.size();
  // Every operation but the login itself runs on a logged-in client.
  if (operation != 0) {
    answers.insert(answers.begin(),
                   std::string(1, '\0') + R"({"status":"success","data":{"token":"tok"}})");
  }

  static helper::logging::PlainLogger log(std::make_shared<NullWriter>());
  std::ostringstream output;
  auto transport = std::make_shared<ScriptTransport>(std::move(answers));
  dynapi::ClientOptions options;
  options.base_url = std::string(kBase);
  options.transport = transport;
  options.sleeper = std::make_shared<NoSleeper>();
  options.log = &log;
  options.output = &output;
  dynapi::ConvenientClient client("acme", std::move(options));
  if (operation != 0) {
    if (!client.Login("user", "secret") || client.Token() != kToken)
      fuzz_support::Fail("scripted login failed");
  }

  dynapi::Record record{.ID = "42",
                        .Zone = "example.com",
                        .Name = "www",
                        .Value = std::string(type.value),
                        .Type = std::string(type.type),
                        .FQDN = {},
                        .TTL = {}};
  // Only what the operation sent is checked below; its result may be any error.
  const base::Status ignored = [&] {
    switch (operation) {
      case 0:
        return client.Login("user", "secret");
      case 1:
        return client.GetRecord(record);
      case 2:
        return client.GetRecordID(record);
      case 3:
        return client.CreateRecord(record);
      case 4:
        return client.UpdateRecord(record);
      case 5:
        return client.DeleteRecord(record);
      case 6:
        return client.PublishZone(record.Zone);
      default:
        return client.Logout();
    }
  }();
  (void)ignored;

  for (const dynapi::HttpRequest& request : transport->requests()) {
    if (!isBelowBase(request.url))
      fuzz_support::Fail(base::Sprintf("request sent to %q", request.url));
  }
  if (transport->failures() > 1) fuzz_support::Fail("the client went on after a transport failure");
  const size_t sent = transport->requests().size() - (operation != 0 ? 1 : 0);
  if (sent > scripted + 1)
    fuzz_support::Fail(base::Sprintf("%d requests for %d answers", sent, scripted));
  return 0;
}
