#include "dyn-emulator/emulator.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/format.h"
#include "dyn-emulator/certificates.h"
#include "dyn-emulator/control_endpoint.h"
#include "dyn-emulator/https_server.h"

namespace dyn_emulator {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kApiPrefix = "/REST/";
constexpr std::string_view kControlPrefix = "/_emulator/";
constexpr int64_t kDefaultTTL = 3600;

std::string randomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    base::ThrowProgrammingError("the random source failed");
  }
  std::string out;
  for (unsigned char b : raw) out += base::Sprintf("%02x", b);
  return out;
}

// Passwords are kept only as a salted SHA-256 digest.
struct Credential {
  std::string salt;
  std::string digest;
};

std::string digestOf(const std::string& salt, const std::string& password) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  std::string input = salt + password;
  EVP_Digest(input.data(), input.size(), out, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(out), size);
}

bool sameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

json messageJson(const Message& m) {
  return {{"INFO", m.info},
          {"SOURCE", m.source},
          {"ERR_CD", m.error_code.empty() ? json(nullptr) : json(m.error_code)},
          {"LVL", m.level}};
}

json messagesJson(const std::vector<Message>& messages) {
  json list = json::array();
  for (const Message& m : messages) list.push_back(messageJson(m));
  return list;
}

Message info(std::string text) { return Message{std::move(text), "BLL", "", "INFO"}; }
Message failureMessage(std::string text, std::string code) {
  return Message{std::move(text), "BLL", std::move(code), "ERROR"};
}

// Percent-decodes one path segment; nullopt for a malformed escape.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = hex(text[i + 1]);
    int lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

struct CompiledMatch {
  std::string method;
  std::regex path;
  bool any_path = true;

  bool Matches(const std::string& request_method, std::string_view path_text) const {
    if (!method.empty() && !EqualsIgnoreCase(method, request_method)) return false;
    return any_path || std::regex_match(path_text.begin(), path_text.end(), path);
  }
};

base::Result<CompiledMatch> compileMatch(const RequestMatch& match) {
  CompiledMatch compiled;
  compiled.method = match.method;
  if (match.path.empty()) return compiled;
  try {
    compiled.path = std::regex(match.path, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    return base::Failf("invalid path pattern %q: %s", match.path, e.what());
  }
  compiled.any_path = false;
  return compiled;
}

struct ZoneState {
  int64_t serial = 1;
  int pending_changes = 0;
  int publish_count = 0;
  std::map<int64_t, StoredRecord> records;  // by identifier, so listings come in creation order
};

struct Session {
  std::string customer;
  std::string user;
  Clock::time_point last_used;
};

struct Job {
  int64_t id = 0;
  int remaining_incomplete = 0;
  bool fail = false;
  std::vector<Message> messages;
  std::optional<std::string> final_body;
  // The request to carry out when the job succeeds.
  std::string method;
  std::vector<std::string> segments;
  std::string body;
  std::string token;
  std::optional<HttpResponse> final;
};

// The record data the provider's supported types must carry; other types are stored as sent.
std::optional<std::string> checkRData(const std::string& type, json& rdata) {
  if (!rdata.is_object()) return "rdata: must be an object";
  auto requireText = [&](const char* key) -> std::optional<std::string> {
    auto it = rdata.find(key);
    if (it == rdata.end() || !it->is_string() || it->get<std::string>().empty()) {
      return base::Sprintf("%s: Missing or empty rdata field %q", type, key);
    }
    return std::nullopt;
  };
  if (type == "A" || type == "AAAA") {
    if (auto bad = requireText("address")) return bad;
    std::string address = rdata["address"];
    unsigned char buf[16];
    if (inet_pton(type == "A" ? AF_INET : AF_INET6, address.c_str(), buf) != 1) {
      return base::Sprintf("%s: Invalid address %q", type, address);
    }
    return std::nullopt;
  }
  if (type == "CNAME") return requireText("cname");
  if (type == "ALIAS") return requireText("alias");
  if (type == "NS") return requireText("nsdname");
  if (type == "SOA") return requireText("rname");
  if (type == "TXT" || type == "SPF") return requireText("txtdata");
  if (type == "MX") {
    if (auto bad = requireText("exchange")) return bad;
    auto it = rdata.find("preference");
    if (it != rdata.end() && it->is_string()) {
      std::string text = *it;
      if (!text.empty() && text.size() <= 5 &&
          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        *it = std::stoi(text);
      }
    }
    if (it == rdata.end() || !it->is_number_integer() || it->get<int64_t>() < 0 ||
        it->get<int64_t>() > 65535) {
      return "MX: Missing or invalid rdata field \"preference\"";
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The TTL of a record request: absent (nullopt in `ttl`), a decimal string or an integer.
std::optional<std::string> readTTL(const json& body, std::optional<int64_t>& ttl) {
  auto it = body.find("ttl");
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned() || (it->is_number_integer() && it->get<int64_t>() >= 0)) {
    ttl = it->get<int64_t>();
    return std::nullopt;
  }
  if (it->is_string()) {
    std::string text = *it;
    if (text.empty()) return std::nullopt;
    if (text.size() <= 10 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      ttl = std::stoll(text);
      return std::nullopt;
    }
  }
  return "ttl: Must be a non-negative integer";
}

bool inZone(const std::string& fqdn, const std::string& zone) {
  return fqdn == zone || (fqdn.size() > zone.size() && fqdn.ends_with(zone) &&
                          fqdn[fqdn.size() - zone.size() - 1] == '.');
}

std::string recordPath(const StoredRecord& r) {
  return base::Sprintf("/REST/%sRecord/%s/%s/%s", r.type, r.zone, r.fqdn, r.id);
}

json recordJson(const StoredRecord& r) {
  return {{"fqdn", r.fqdn},        {"record_id", std::stoll(r.id)},
          {"record_type", r.type}, {"ttl", r.ttl},
          {"zone", r.zone},        {"rdata", r.rdata}};
}

}  // namespace

std::optional<std::string> LoggedRequest::Header(std::string_view name) const {
  const std::string* value = FindHeader(headers, name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(*value);
}

class Emulator::Impl {
 public:
  Impl(Emulator* owner, const Options& options) : owner_(owner), options_(options) {}

  base::Status Start();
  void Stop();
  HttpResponse Handle(const HttpRequest& request);

  // State, all guarded by mu_.
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, std::map<std::string, Credential>> customers_;
  std::map<std::string, Session> sessions_;
  std::map<std::string, ZoneState> zones_;
  std::map<int64_t, Job> jobs_;
  int64_t next_record_id_ = 1;
  int64_t next_job_id_ = 1;
  struct JobRule {
    CompiledMatch match;
    JobBehaviour job;
  };
  struct FaultRule {
    CompiledMatch match;
    FaultBehaviour fault;
  };
  std::vector<JobRule> job_rules_;
  std::vector<FaultRule> fault_rules_;
  std::optional<CompiledMatch> latency_match_;
  std::chrono::milliseconds latency_{0};
  std::vector<LoggedRequest> log_;
  uint64_t log_base_ = 0;  // sequence number of log_[0]

  Emulator* owner_;
  Options options_;
  std::string ca_file_;
  std::filesystem::path temp_dir_;
  std::string control_token_;
  std::unique_ptr<HttpsServer> server_;

  // Serving; mu_ is held by the callers of these.
  HttpResponse envelope(int http_status, const std::string& status, const json& data,
                        const std::vector<Message>& messages) {
    json body = {{"status", status},
                 {"data", data},
                 {"job_id", next_job_id_++},
                 {"msgs", messagesJson(messages)}};
    return JsonResponse(http_status, body);
  }
  HttpResponse failure(int http_status, std::string text, std::string code) {
    return envelope(http_status, "failure", json::object(),
                    {failureMessage(std::move(text), std::move(code))});
  }
  bool validSession(const std::string& token);
  HttpResponse serveApi(const std::string& method, const std::vector<std::string>& segments,
                        const std::string& body, const std::string& token);
  HttpResponse serveSession(const std::string& method, const std::string& body,
                            const std::string& token);
  HttpResponse serveZone(const std::string& method, const std::vector<std::string>& segments,
                         const std::string& body);
  HttpResponse serveAllRecord(const std::string& method, const std::vector<std::string>& segments);
  HttpResponse serveRecord(const std::string& method, const std::string& type,
                           const std::vector<std::string>& segments, const std::string& body);
  HttpResponse serveJobPoll(const std::vector<std::string>& segments);
  base::Result<std::string> addRecord(const std::string& zone, const std::string& fqdn,
                                      const std::string& type, json rdata, int64_t ttl);
};

base::Status Emulator::Impl::Start() {
  ServerIdentity identity;
  if (options_.cert_file.empty() != options_.key_file.empty()) {
    return base::Fail("a certificate file needs its key file, and a key file its certificate");
  }
  if (!options_.cert_file.empty()) {
    ASSIGN_OR_RETURN(identity,
                     LoadServerIdentity(options_.cert_file, options_.key_file, options_.ca_file));
    ca_file_ = options_.ca_file.empty() ? options_.cert_file : options_.ca_file;
  } else {
    ASSIGN_OR_RETURN(identity, MakeServerIdentity());
    ca_file_ = options_.ca_file;
    if (ca_file_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "dyn-emulator-XXXXXX");
      if (mkdtemp(pattern.data()) == nullptr) {
        return base::Failf("cannot make a temporary directory: %s", std::strerror(errno));
      }
      temp_dir_ = pattern;
      ca_file_ = (temp_dir_ / "ca.pem").string();
    }
    std::ofstream out(ca_file_, std::ios::binary | std::ios::trunc);
    out << identity.ca_pem;
    out.close();
    if (!out) return base::Failf("cannot write the CA certificate to %s", ca_file_);
  }
  control_token_ = options_.control_token.empty() ? randomHex(16) : options_.control_token;
  ASSIGN_OR_RETURN(server_, HttpsServer::Start(options_.port, identity,
                                               [this](const HttpRequest& r) { return Handle(r); }));
  return base::Ok();
}

void Emulator::Impl::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (server_) server_->Stop();
  if (!temp_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(temp_dir_, ignored);
    temp_dir_.clear();
  }
}

HttpResponse Emulator::Impl::Handle(const HttpRequest& request) {
  std::string_view path = pathOf(request.target);
  if (path.starts_with(kControlPrefix)) {
    const std::string* given = FindHeader(request.headers, "Emulator-Control-Token");
    if (given == nullptr || !sameSecret(*given, control_token_)) {
      return JsonResponse(403, {{"error", "missing or wrong Emulator-Control-Token"}});
    }
    return ServeControl(*owner_, request.method, std::string(path.substr(kControlPrefix.size())),
                        request.body);
  }

  std::unique_lock lock(mu_);
  uint64_t seq = log_base_ + log_.size();
  log_.push_back(LoggedRequest{request.method, request.target, request.headers, request.body, 0});
  auto finish = [&](HttpResponse response) {
    if (seq >= log_base_ && seq - log_base_ < log_.size()) {
      log_[seq - log_base_].status = response.status;
    }
    if (options_.log_to_stderr) {
      std::fprintf(stderr, "dyn-emulator: %s %s -> %d\n", request.method.c_str(),
                   request.target.c_str(), response.status);
    }
    return response;
  };

  if (latency_match_ && latency_.count() > 0 && latency_match_->Matches(request.method, path)) {
    auto until = Clock::now() + latency_;
    stop_cv_.wait_until(lock, until, [&] { return stopping_; });
  }

  for (auto it = fault_rules_.begin(); it != fault_rules_.end(); ++it) {
    if (!it->match.Matches(request.method, path)) continue;
    FaultBehaviour fault = it->fault;
    if (it->fault.times > 0) {
      --it->fault.times;
      if (it->fault.times == 0) fault_rules_.erase(it);
    }
    HttpResponse response;
    if (!fault.body.empty() || fault.empty_body) {
      response.status = fault.status;
      if (!fault.body.empty()) response.headers.emplace_back("Content-Type", "application/json");
      response.body = fault.body;
    } else {
      response =
          failure(fault.status, base::Sprintf("emulator: answering %d as asked", fault.status),
                  "SERVICE_UNAVAILABLE");
    }
    response.truncate_body = fault.truncate_body;
    return finish(response);
  }

  if (!path.starts_with(kApiPrefix)) {
    return finish(failure(404, "Not found: the API lives below /REST/", "NOT_FOUND"));
  }
  std::vector<std::string> segments;
  std::string_view rest = path.substr(kApiPrefix.size());
  for (;;) {
    size_t slash = rest.find('/');
    auto segment = percentDecode(rest.substr(0, slash));
    if (!segment) return finish(failure(400, "Malformed percent-encoding in path", "INVALID_DATA"));
    segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  const std::string* auth_token = FindHeader(request.headers, "Auth-Token");
  std::string token = auth_token == nullptr ? "" : *auth_token;

  bool is_login = segments.size() == 1 && segments[0] == "Session" && request.method == "POST";
  if (segments[0] != "Job") {
    for (auto it = job_rules_.begin(); it != job_rules_.end(); ++it) {
      if (!it->match.Matches(request.method, path)) continue;
      if (!is_login && !validSession(token)) break;  // answered 401 below
      Job job;
      job.id = next_job_id_++;
      job.remaining_incomplete = it->job.incomplete_polls;
      job.fail = it->job.fail;
      job.messages = it->job.messages;
      job.final_body = it->job.final_body;
      job.method = request.method;
      job.segments = segments;
      job.body = request.body;
      job.token = token;
      bool absolute = it->job.absolute_location;
      if (it->job.times > 0) {
        --it->job.times;
        if (it->job.times == 0) job_rules_.erase(it);
      }
      std::string location = absolute ? base::Sprintf("%s/Job/%d", owner_->BaseURL(), job.id)
                                      : base::Sprintf("/REST/Job/%d", job.id);
      HttpResponse response = JsonResponse(307, {{"status", "incomplete"},
                                                 {"data", nullptr},
                                                 {"job_id", job.id},
                                                 {"msgs", json::array()}});
      response.headers.emplace_back("Location", location);
      jobs_.emplace(job.id, std::move(job));
      return finish(response);
    }
  }
  return finish(serveApi(request.method, segments, request.body, token));
}

bool Emulator::Impl::validSession(const std::string& token) {
  auto it = sessions_.find(token);
  if (token.empty() || it == sessions_.end()) return false;
  auto now = Clock::now();
  if (now - it->second.last_used > options_.session_idle_timeout) {
    sessions_.erase(it);
    return false;
  }
  it->second.last_used = now;
  return true;
}

HttpResponse Emulator::Impl::serveApi(const std::string& method,
                                      const std::vector<std::string>& segments,
                                      const std::string& body, const std::string& token) {
  const std::string& head = segments[0];
  if (head == "Session" && segments.size() == 1) return serveSession(method, body, token);
  if (!validSession(token)) {
    return envelope(401, "failure", json::object(),
                    {failureMessage("login: Bad or expired credentials", "INVALID_DATA"),
                     info("login: There was a problem with your credentials")});
  }
  if (head == "Job") return serveJobPoll(segments);
  if (head == "Zone") return serveZone(method, segments, body);
  if (head == "AllRecord") return serveAllRecord(method, segments);
  if (head.size() > 6 && head.ends_with("Record")) {
    std::string type = head.substr(0, head.size() - 6);
    if (std::all_of(type.begin(), type.end(),
                    [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
      return serveRecord(method, type, segments, body);
    }
  }
  return failure(404, base::Sprintf("No such resource: %s", head), "NOT_FOUND");
}

HttpResponse Emulator::Impl::serveSession(const std::string& method, const std::string& body,
                                          const std::string& token) {
  if (method == "POST") {
    json request = json::parse(body, nullptr, /*allow_exceptions=*/false);
    auto text = [&](const char* key) -> std::string {
      if (!request.is_object()) return "";
      auto it = request.find(key);
      return it != request.end() && it->is_string() ? it->get<std::string>() : "";
    };
    std::string customer = text("customer_name");
    std::string user = text("user_name");
    std::string password = text("password");
    if (customer.empty() || user.empty() || password.empty()) {
      return envelope(400, "failure", json::object(),
                      {failureMessage("login: customer_name, user_name and password are required",
                                      "MISSING_DATA")});
    }
    auto c = customers_.find(customer);
    const Credential* credential = nullptr;
    if (c != customers_.end()) {
      auto u = c->second.find(user);
      if (u != c->second.end()) credential = &u->second;
    }
    if (credential == nullptr ||
        !sameSecret(digestOf(credential->salt, password), credential->digest)) {
      return envelope(401, "failure", json::object(),
                      {failureMessage("login: Credentials you entered did not match those in our "
                                      "database. Please try again",
                                      "INVALID_DATA"),
                       info("login: There was a problem with your credentials")});
    }
    std::string new_token = randomHex(20);
    sessions_[new_token] = Session{customer, user, Clock::now()};
    return envelope(200, "success", {{"token", new_token}, {"version", "3.7.20"}},
                    {info("login: Login successful")});
  }
  if (method != "GET" && method != "DELETE") {
    return failure(405, base::Sprintf("Session: method %s not allowed", method), "NOT_ALLOWED");
  }
  if (!validSession(token)) {
    return envelope(401, "failure", json::object(),
                    {failureMessage("login: Bad or expired credentials", "INVALID_DATA")});
  }
  if (method == "DELETE") {
    sessions_.erase(token);
    return envelope(200, "success", json::object(), {info("logout: Logout successful")});
  }
  return envelope(200, "success", json::object(), {info("isalive: User session is still active")});
}

HttpResponse Emulator::Impl::serveZone(const std::string& method,
                                       const std::vector<std::string>& segments,
                                       const std::string& body) {
  if (segments.size() != 2) return failure(404, "zone: No such zone", "NOT_FOUND");
  auto it = zones_.find(segments[1]);
  if (it == zones_.end()) return failure(404, "zone: No such zone", "NOT_FOUND");
  ZoneState& zone = it->second;
  auto zoneData = [&] {
    return json{{"zone", it->first},
                {"serial", zone.serial},
                {"serial_style", "increment"},
                {"zone_type", "Primary"}};
  };
  if (method == "GET") return envelope(200, "success", zoneData(), {info("get: Your zone")});
  if (method != "PUT") {
    return failure(405, base::Sprintf("zone: method %s not allowed", method), "NOT_ALLOWED");
  }
  json request = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!request.is_object() || !request.contains("publish") || !request["publish"].is_boolean()) {
    return failure(400, "zone: Expected {\"publish\": true}", "INVALID_DATA");
  }
  if (request["publish"].get<bool>()) {
    if (zone.pending_changes > 0) zone.serial++;
    zone.pending_changes = 0;
    zone.publish_count++;
  }
  return envelope(200, "success", zoneData(),
                  {info(base::Sprintf("publish: %s published", it->first))});
}

HttpResponse Emulator::Impl::serveAllRecord(const std::string& method,
                                            const std::vector<std::string>& segments) {
  if (method != "GET") {
    return failure(405, base::Sprintf("AllRecord: method %s not allowed", method), "NOT_ALLOWED");
  }
  if (segments.size() < 2 || segments.size() > 3) {
    return failure(404, "AllRecord: expected AllRecord/<zone>[/<fqdn>]", "NOT_FOUND");
  }
  auto it = zones_.find(segments[1]);
  if (it == zones_.end()) return failure(404, "zone: No such zone", "NOT_FOUND");
  json paths = json::array();
  for (const auto& [id, record] : it->second.records) {
    if (segments.size() == 3 && record.fqdn != segments[2]) continue;
    paths.push_back(recordPath(record));
  }
  return envelope(200, "success", paths, {info("get_tree: Here is your zone tree")});
}

// "<Type>Record/<zone>/<fqdn>" lists (GET) or creates (POST); with "/<id>" it reads, updates or
// deletes that record. An empty fqdn with an id (what a read right after a create sends) finds
// the record by its identifier alone; a non-empty one must be the record's own.
HttpResponse Emulator::Impl::serveRecord(const std::string& method, const std::string& type,
                                         const std::vector<std::string>& segments,
                                         const std::string& body) {
  if (segments.size() < 3 || segments.size() > 4) {
    return failure(404,
                   base::Sprintf("%sRecord: expected %sRecord/<zone>/<fqdn>[/<id>]", type, type),
                   "NOT_FOUND");
  }
  auto zone_it = zones_.find(segments[1]);
  if (zone_it == zones_.end()) return failure(404, "zone: No such zone", "NOT_FOUND");
  ZoneState& zone = zone_it->second;
  const std::string& fqdn = segments[2];

  json request;
  if (method == "POST" || method == "PUT") {
    request = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!request.is_object()) return failure(400, "Could not parse the JSON body", "INVALID_DATA");
  }

  if (segments.size() == 3) {
    if (method == "GET") {
      json paths = json::array();
      for (const auto& [id, record] : zone.records) {
        if (record.type == type && record.fqdn == fqdn) paths.push_back(recordPath(record));
      }
      return envelope(200, "success", paths, {info("detail: Found records")});
    }
    if (method != "POST") {
      return failure(405, base::Sprintf("%sRecord: method %s needs a record id", type, method),
                     "NOT_ALLOWED");
    }
    if (!inZone(fqdn, zone_it->first)) {
      return failure(400, base::Sprintf("node: %s is not in zone %s", fqdn, zone_it->first),
                     "INVALID_DATA");
    }
    json rdata = request.contains("rdata") ? request["rdata"] : json();
    if (auto bad = checkRData(type, rdata)) return failure(400, *bad, "INVALID_DATA");
    std::optional<int64_t> ttl;
    if (auto bad = readTTL(request, ttl)) return failure(400, *bad, "INVALID_DATA");
    auto id = addRecord(zone_it->first, fqdn, type, rdata, ttl.value_or(kDefaultTTL));
    if (!id) return failure(400, id.error().message(), "INVALID_DATA");
    return envelope(200, "success", recordJson(zone.records.at(std::stoll(*id))),
                    {info(base::Sprintf("add: Record added to %s", fqdn))});
  }

  const std::string& id_text = segments[3];
  auto notFound = [&] {
    return failure(404, base::Sprintf("%sRecord: No such record %s", type, id_text), "NOT_FOUND");
  };
  if (id_text.empty() || id_text.size() > 18 ||
      !std::all_of(id_text.begin(), id_text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return notFound();
  }
  auto record_it = zone.records.find(std::stoll(id_text));
  if (record_it == zone.records.end() || record_it->second.type != type ||
      (!fqdn.empty() && record_it->second.fqdn != fqdn)) {
    return notFound();
  }
  StoredRecord& record = record_it->second;
  if (method == "GET") {
    return envelope(200, "success", recordJson(record), {info("get: Found the record")});
  }
  if (method == "DELETE") {
    zone.records.erase(record_it);
    zone.pending_changes++;
    return envelope(200, "success", json::object(), {info("delete: Record will be deleted")});
  }
  if (method != "PUT") {
    return failure(405, base::Sprintf("%sRecord: method %s not allowed", type, method),
                   "NOT_ALLOWED");
  }
  json rdata = request.contains("rdata") ? request["rdata"] : record.rdata;
  if (auto bad = checkRData(type, rdata)) return failure(400, *bad, "INVALID_DATA");
  std::optional<int64_t> ttl;
  if (auto bad = readTTL(request, ttl)) return failure(400, *bad, "INVALID_DATA");
  record.rdata = std::move(rdata);
  if (ttl) record.ttl = *ttl;
  zone.pending_changes++;
  return envelope(200, "success", recordJson(record), {info("update: Record updated")});
}

HttpResponse Emulator::Impl::serveJobPoll(const std::vector<std::string>& segments) {
  auto notFound = [&] { return failure(404, "job: No such job", "NOT_FOUND"); };
  if (segments.size() != 2 || segments[1].empty() || segments[1].size() > 18 ||
      !std::all_of(segments[1].begin(), segments[1].end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return notFound();
  }
  auto it = jobs_.find(std::stoll(segments[1]));
  if (it == jobs_.end()) return notFound();
  Job& job = it->second;
  if (job.remaining_incomplete > 0) {
    job.remaining_incomplete--;
    return JsonResponse(
        200,
        {{"status", "incomplete"}, {"data", nullptr}, {"job_id", job.id}, {"msgs", json::array()}});
  }
  if (!job.final) {
    if (job.final_body) {
      HttpResponse response;
      response.headers.emplace_back("Content-Type", "application/json");
      response.body = *job.final_body;
      job.final = response;
    } else if (job.fail) {
      job.final = JsonResponse(200, {{"status", "failure"},
                                     {"data", json::object()},
                                     {"job_id", job.id},
                                     {"msgs", messagesJson(job.messages)}});
    } else {
      HttpResponse result = serveApi(job.method, job.segments, job.body, job.token);
      json answer = json::parse(result.body, nullptr, /*allow_exceptions=*/false);
      if (answer.is_object()) {
        answer["job_id"] = job.id;
        if (!job.messages.empty()) answer["msgs"] = messagesJson(job.messages);
        result.body = answer.dump();
      }
      job.final = result;
    }
  }
  return *job.final;
}

base::Result<std::string> Emulator::Impl::addRecord(const std::string& zone,
                                                    const std::string& fqdn,
                                                    const std::string& type, json rdata,
                                                    int64_t ttl) {
  auto it = zones_.find(zone);
  if (it == zones_.end()) return base::Failf("no zone %q", zone);
  if (!inZone(fqdn, zone)) return base::Failf("%q is not in zone %q", fqdn, zone);
  StoredRecord record;
  record.id = std::to_string(next_record_id_++);
  record.zone = zone;
  record.fqdn = fqdn;
  record.type = type;
  record.ttl = ttl;
  record.rdata = std::move(rdata);
  std::string id = record.id;
  it->second.records.emplace(std::stoll(id), std::move(record));
  it->second.pending_changes++;
  return id;
}

base::Result<std::unique_ptr<Emulator>> Emulator::Start(const Options& options) {
  std::unique_ptr<Emulator> emulator(new Emulator(nullptr));
  emulator->impl_ = std::make_unique<Impl>(emulator.get(), options);
  if (auto started = emulator->impl_->Start(); !started) {
    emulator->impl_->Stop();
    return base::Failf("dyn-emulator: %s", started.error().message());
  }
  return emulator;
}

Emulator::Emulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Emulator::~Emulator() { Stop(); }
void Emulator::Stop() { impl_->Stop(); }
int Emulator::Port() const { return impl_->server_->Port(); }
std::string Emulator::BaseURL() const { return base::Sprintf("https://127.0.0.1:%d/REST", Port()); }
std::string Emulator::CAFile() const { return impl_->ca_file_; }
std::string Emulator::ControlToken() const { return impl_->control_token_; }

void Emulator::AddUser(const std::string& customer, const std::string& user,
                       const std::string& password) {
  Credential credential;
  credential.salt = randomHex(16);
  credential.digest = digestOf(credential.salt, password);
  std::lock_guard lock(impl_->mu_);
  impl_->customers_[customer][user] = std::move(credential);
}

void Emulator::AddZone(const std::string& zone) {
  std::lock_guard lock(impl_->mu_);
  impl_->zones_.try_emplace(zone);
}

base::Result<std::string> Emulator::AddRecord(const std::string& zone, const std::string& fqdn,
                                              const std::string& type, const nlohmann::json& rdata,
                                              int64_t ttl) {
  std::lock_guard lock(impl_->mu_);
  return impl_->addRecord(zone, fqdn, type, rdata, ttl);
}

std::vector<StoredRecord> Emulator::Records(const std::string& zone) const {
  std::lock_guard lock(impl_->mu_);
  std::vector<StoredRecord> out;
  auto it = impl_->zones_.find(zone);
  if (it == impl_->zones_.end()) return out;
  for (const auto& [id, record] : it->second.records) out.push_back(record);
  return out;
}

std::optional<ZoneInfo> Emulator::Zone(const std::string& zone) const {
  std::lock_guard lock(impl_->mu_);
  auto it = impl_->zones_.find(zone);
  if (it == impl_->zones_.end()) return std::nullopt;
  return ZoneInfo{zone, it->second.serial, it->second.pending_changes, it->second.publish_count};
}

void Emulator::ExpireSessions() {
  std::lock_guard lock(impl_->mu_);
  impl_->sessions_.clear();
}

base::Status Emulator::AddJob(JobBehaviour job) {
  ASSIGN_OR_RETURN(CompiledMatch match, compileMatch(job.match));
  std::lock_guard lock(impl_->mu_);
  impl_->job_rules_.push_back({std::move(match), std::move(job)});
  return base::Ok();
}

base::Status Emulator::AddFault(FaultBehaviour fault) {
  ASSIGN_OR_RETURN(CompiledMatch match, compileMatch(fault.match));
  std::lock_guard lock(impl_->mu_);
  impl_->fault_rules_.push_back({std::move(match), std::move(fault)});
  return base::Ok();
}

base::Status Emulator::SetLatency(std::chrono::milliseconds delay, const RequestMatch& match) {
  ASSIGN_OR_RETURN(CompiledMatch compiled, compileMatch(match));
  std::lock_guard lock(impl_->mu_);
  impl_->latency_ = delay;
  impl_->latency_match_ = std::move(compiled);
  return base::Ok();
}

void Emulator::ClearBehaviours() {
  std::lock_guard lock(impl_->mu_);
  impl_->job_rules_.clear();
  impl_->fault_rules_.clear();
  impl_->latency_match_.reset();
  impl_->latency_ = std::chrono::milliseconds(0);
}

std::vector<LoggedRequest> Emulator::Requests() const {
  std::lock_guard lock(impl_->mu_);
  return impl_->log_;
}

void Emulator::ClearRequests() {
  std::lock_guard lock(impl_->mu_);
  impl_->log_base_ += impl_->log_.size();
  impl_->log_.clear();
}

int64_t Emulator::AcceptedConnections() const { return impl_->server_->AcceptedConnections(); }

}  // namespace dyn_emulator
