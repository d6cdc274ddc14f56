// The emulator's serving of raw request bytes, in-process: each input is one connection's bytes,
// read by the server's HTTP/1.1 connection loop from memory and answered by a copy of an
// emulator set up once (Emulator::CopyInProcess), so that the request reader, the routes, the
// record data checks, the behaviours and the JSON reading of bodies all see arbitrary bytes,
// thousands of inputs a second.
//
// The emulator has the user acme/alice (password s3cret), the zones example.com and example.net
// with a few records, and one-off behaviours: the first record update is a job (incomplete
// twice), the first publish a failed job, the first listing a 503, the first record delete is
// carried out and its answer cut short. A request without an "Auth-Token" header gets the
// token of a session logged in beforehand; one with the header keeps what it sent.
//
// Whatever the bytes, the emulator must answer each request itself (nothing may escape it as an
// exception), and the answers written must be exactly those of the requests it was handed, in
// order, each well-formed (a complete JSON object for a JSON answer), with interim 100 answers and
// at most one refusal of a malformed request (400, 413 or 431) at the end; an answer cut short may
// only be the last.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/json_tree.h"
#include "common/fuzz_target.h"
#include "dyn-emulator/emulator.h"
#include "dyn-emulator/http_connection.h"

namespace {

using dyn_emulator::Emulator;
using dyn_emulator::HttpRequest;
using dyn_emulator::HttpResponse;

// Reads the input, keeps what is written.
class MemoryStream final : public dyn_emulator::ByteStream {
 public:
  explicit MemoryStream(std::string_view input) : input_(input) {}

  size_t Read(char* buffer, size_t size) override {
    const size_t n = std::min(size, input_.size());
    input_.copy(buffer, n);
    input_.remove_prefix(n);
    return n;
  }
  bool Write(std::string_view data) override {
    written_ += data;
    return true;
  }

  const std::string& written() const { return written_; }

 private:
  std::string_view input_;
  std::string written_;
};

void check(bool ok, std::string_view what) {
  if (!ok) fuzz_support::Fail("emulator set-up", what);
}

std::string login(Emulator& emulator) {
  const HttpResponse answer = emulator.Serve(
      HttpRequest{"POST",
                  "/REST/Session",
                  {{"Content-Type", "application/json"}},
                  R"({"customer_name":"acme","user_name":"alice","password":"s3cret"})"});
  base::Result<nlohmann::json> json = base::ParseJSONTree<nlohmann::json>(answer.body);
  check(json && json->is_object() && (*json)["data"].is_object() &&
            (*json)["data"]["token"].is_string(),
        answer.body);
  return (*json)["data"]["token"].get<std::string>();
}

// Path patterns would cost a regular expression to build for every input and to run for every
// request: the behaviours match by endpoint, and each retires after one use, so that what comes
// after it is served as usual.
void addBehaviours(Emulator& emulator) {
  using dyn_emulator::Endpoint;
  dyn_emulator::JobBehaviour job;
  job.match.endpoint = Endpoint::kRecordUpdate;
  job.incomplete_polls = 2;
  job.times = 1;
  check(emulator.AddJob(job).has_value(), "job");
  dyn_emulator::JobBehaviour failing;
  failing.match.endpoint = Endpoint::kPublish;
  failing.fail = true;
  failing.messages = {{.info = "publish: failed", .error_code = "FAILED"}};
  failing.times = 1;
  check(emulator.AddJob(failing).has_value(), "job");

  dyn_emulator::FaultBehaviour unavailable;
  unavailable.match.endpoint = Endpoint::kListing;
  unavailable.status = 503;
  unavailable.times = 1;
  check(emulator.AddFault(unavailable).has_value(), "fault");
  dyn_emulator::FaultBehaviour cut;
  cut.match.endpoint = Endpoint::kRecordDelete;
  cut.kind = dyn_emulator::FaultKind::kCutShort;
  cut.carry_out = true;
  cut.times = 1;
  check(emulator.AddFault(cut).has_value(), "fault");
}

std::unique_ptr<Emulator> seededEmulator() {
  // A control token of its own spares making a random one; control requests are refused without it.
  dyn_emulator::Options options;
  options.control_token = "fuzz";
  // The session logged in at the start serves every input, however long the run.
  options.sessions.idle = std::chrono::hours(24 * 365 * 10);
  std::unique_ptr<Emulator> emulator = Emulator::InProcess(options);
  emulator->AddUser("acme", "alice", "s3cret");
  for (const char* zone : {"example.com", "example.net"}) {
    emulator->AddZone(zone);
    check(emulator->AddRecord(zone, std::string("www.") + zone, "A", {{"address", "192.0.2.1"}})
              .has_value(),
          "record");
  }
  check(emulator
            ->AddRecord("example.com", "example.com", "MX",
                        {{"preference", 10}, {"exchange", "mx.example.com."}})
            .has_value(),
        "record");
  check(emulator->AddRecord("example.com", "txt.example.com", "TXT", {{"txtdata", "v=1"}})
            .has_value(),
        "record");
  addBehaviours(*emulator);
  return emulator;
}

// One answer taken off the front of `stream`: its status, or 0 when what is left is not a
// complete, well-formed answer. `json` tells whether it declared a JSON body.
int takeAnswer(std::string_view& stream, std::string_view& body, bool& json) {
  const size_t head_end = stream.find("\r\n\r\n");
  if (head_end == std::string_view::npos || !stream.starts_with("HTTP/1.1 ")) return 0;
  const std::string_view head = stream.substr(0, head_end + 2);
  int status = 0;
  for (size_t i = 9; i < 12 && i < head.size(); ++i) {
    if (head[i] < '0' || head[i] > '9') return 0;
    status = status * 10 + (head[i] - '0');
  }
  size_t length = 0;
  bool has_length = false;
  constexpr std::string_view kLength = "\r\nContent-Length: ";
  if (const size_t at = head.find(kLength); at != std::string_view::npos) {
    has_length = true;
    for (size_t i = at + kLength.size(); i < head.size() && head[i] != '\r'; ++i) {
      if (head[i] < '0' || head[i] > '9') return 0;
      length = length * 10 + static_cast<size_t>(head[i] - '0');
    }
  }
  if (status != 100 && !has_length) return 0;
  if (stream.size() < head_end + 4 + length) return 0;
  json = head.find("\r\nContent-Type: application/json\r\n") != std::string_view::npos;
  body = stream.substr(head_end + 4, length);
  stream.remove_prefix(head_end + 4 + length);
  return status;
}

// The seeded emulator with a session logged in, set up once; each input is served by a copy.
struct Seeded {
  std::unique_ptr<Emulator> emulator = seededEmulator();
  std::string token = login(*emulator);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Seeded* const seeded = new Seeded();
  const std::unique_ptr<Emulator> emulator = seeded->emulator->CopyInProcess();
  const std::string& token = seeded->token;

  std::vector<HttpResponse> handled;
  MemoryStream stream(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto handler = [&](const HttpRequest& request) {
    HttpRequest sent = request;
    if (dyn_emulator::FindHeader(sent.headers, "Auth-Token") == nullptr) {
      sent.headers.emplace_back("Auth-Token", token);
    }
    try {
      handled.push_back(emulator->Serve(sent));
    } catch (const std::exception& e) {
      fuzz_support::Fail("the emulator threw", e.what());
    }
    return handled.back();
  };
  dyn_emulator::ServeHttpConnection(stream, handler, [] { return false; });

  // What each handled answer must have become on the wire.
  std::vector<int> expected;
  bool cut_last = false;
  for (const HttpResponse& answer : handled) {
    if (answer.ending == dyn_emulator::Ending::kComplete) expected.push_back(answer.status);
    if (answer.ending == dyn_emulator::Ending::kCutShort) cut_last = true;
  }
  std::string_view written(stream.written());
  std::vector<int> answered;
  bool refused = false;
  while (!written.empty()) {
    std::string_view body;
    bool json = false;
    const int status = takeAnswer(written, body, json);
    if (status == 0) {
      if (cut_last) break;
      fuzz_support::Fail("malformed answer stream", base::Sprintf("%q", stream.written()));
    }
    if (refused) fuzz_support::Fail("an answer after the refusal", stream.written());
    if (status == 100) continue;
    if (json) {
      base::Result<nlohmann::json> parsed = base::ParseJSONTree<nlohmann::json>(body);
      if (!parsed || !parsed->is_object())
        fuzz_support::Fail("an answer that is no JSON object", body);
    }
    if (answered.size() == expected.size() && (status == 400 || status == 413 || status == 431)) {
      refused = true;
      continue;
    }
    answered.push_back(status);
  }
  if (answered != expected) {
    fuzz_support::Fail("the answers written are not those handled",
                       base::Sprintf("%v written, %v handled", answered, expected));
  }
  return 0;
}
