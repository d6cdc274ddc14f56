/*
 * Answers the emulated REST API from in-memory state. Serve applies the rate limit, then any fault
 * that matches, then the request itself, which serveRequest splits into decoded path segments and
 * either parks as a job or passes to serveApi. serveApi checks the session and dispatches on the
 * first segment to the handlers for sessions, zones, records and job polls. Record changes go
 * through a ZoneView of the session's owner and reach the published zone when that owner
 * publishes. A parked job keeps its request, which runs through serveApi at the poll that
 * completes it.
 */
#include "dyn-emulator/internal/routes.h"

#include <algorithm>

#include "base/format.h"
#include "base/parse_int.h"
#include "dyn-emulator/internal/rdata.h"

namespace dyn_emulator::internal {
namespace {

using json = nlohmann::json;

constexpr std::string_view kApiPrefix = "/REST/";
constexpr int64_t kDefaultTTL = 3600;

// An empty error code is written as JSON null, not as an empty string.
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
    // Both hex digits must lie inside the text. For "%41" at i = 0, 2 is below the size 3 and
    // decoding goes on; for "%4", 2 reaches the size 2 and the escape is refused.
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
    // "%41" gives 4 * 16 + 1 = 65, the letter A. The result can be any byte, including NUL or one
    // that is not valid UTF-8.
    out += static_cast<char>(hi * 16 + lo);
    // Skips the two digits; the loop's own increment steps past the '%' position.
    i += 2;
  }
  return out;
}

// The value of a number the API writes with digits only (identifiers, TTLs, preferences): no
// sign, within 64 bits.
std::optional<int64_t> digitsValue(std::string_view text) {
  // Identifiers in paths come through here, so "-5" is turned away before parsing and its caller
  // answers that there is no such record or job.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  auto n = base::ParseInteger(text);
  return n ? std::optional<int64_t>(*n) : std::nullopt;
}

// The TTL of a record request: absent (nullopt in `ttl`), a decimal string or an integer.
std::optional<std::string> readTTL(const json& body, std::optional<int64_t>& ttl) {
  auto it = body.find("ttl");
  if (it == body.end() || it->is_null()) return std::nullopt;
  // Stored as a signed 64-bit number: an unsigned one above that range is refused, not wrapped.
  const bool fits = it->is_number_unsigned()
                        ? it->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)
                        : it->is_number_integer() && it->get<int64_t>() >= 0;
  if (fits) {
    ttl = it->get<int64_t>();
    return std::nullopt;
  }
  if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    // An empty string counts as no TTL given, just like null.
    if (text.empty()) return std::nullopt;
    if (auto n = digitsValue(text)) {
      ttl = n;
      return std::nullopt;
    }
  }
  return "ttl: Must be a non-negative integer";
}

std::string recordPath(const StoredRecord& r) {
  return base::Sprintf("/REST/%sRecord/%s/%s/%s", r.type, r.zone, r.fqdn, r.id);
}

json recordJson(const StoredRecord& r) {
  // The id is kept as text but answered as a JSON number. std::stoll throws for text that does not
  // start with a number, so stored ids must be decimal.
  return {{"fqdn", r.fqdn},        {"record_id", std::stoll(r.id)},
          {"record_type", r.type}, {"ttl", r.ttl},
          {"zone", r.zone},        {"rdata", r.rdata}};
}

}  // namespace

// Each envelope takes a number from the counter that startJob also uses, so an ordinary answer's
// job_id does not collide with the id of a parked job.
HttpResponse Api::envelope(int http_status, const std::string& status, const json& data,
                           const std::vector<Message>& messages) {
  json body = {{"status", status},
               {"data", data},
               {"job_id", state_.next_job_id++},
               {"msgs", messagesJson(messages)}};
  return JsonResponse(http_status, body);
}

HttpResponse Api::failure(int http_status, std::string text, std::string code) {
  return envelope(http_status, "failure", json::object(),
                  {failureMessage(std::move(text), std::move(code))});
}

bool Api::validSession(const std::string& token) { return state_.ValidSession(token); }

// Returns the 429 answer for a customer inside a limited period, or nullopt after counting the
// request. The request that reaches the limit is itself still served: with `every` at 3, the first
// three pass, the third opens the period, and those that follow are refused until it ends.
std::optional<HttpResponse> Api::rateLimited(const HttpRequest& request, std::string_view path) {
  const RateLimit& limit = state_.rate_limit;
  std::optional<std::string> customer =
      state_.CustomerOf(FindHeader(request.headers, "Auth-Token") == nullptr
                            ? ""
                            : *FindHeader(request.headers, "Auth-Token"));
  // A login carries no live token yet, so it is counted against the customer named in its body. A
  // request that yields no customer either way is not limited.
  if (!customer && path == "/REST/Session" && request.method == "POST") {
    json login = ParseJsonBody(request.body);
    if (login.is_object() && login.contains("customer_name") &&
        login["customer_name"].is_string()) {
      customer = login["customer_name"].get<std::string>();
    }
  }
  if (!customer) return std::nullopt;
  RateWindow& window = state_.rate_windows[*customer];
  const auto now = Clock::now();
  // Refused requests return before the counter is raised, so retrying during the period does not
  // bring the next one closer.
  if (now < window.limited_until) {
    HttpResponse response = failure(429, "Too many requests: the account's rate limit is exceeded",
                                    "RATE_LIMIT_EXCEEDED");
    if (limit.retry_after) {
      // Rounded up so that a client that waits exactly this long does not return too early: 1.2
      // seconds left is announced as 2.
      const auto left = std::chrono::ceil<std::chrono::seconds>(window.limited_until - now);
      response.headers.emplace_back("Retry-After", std::to_string(left.count()));
    }
    return response;
  }
  window.counted++;
  // Testing `every` first switches the limit off at 0 and avoids a division by zero.
  if (limit.every > 0 && window.counted % limit.every == 0) {
    window.limited_until = now + limit.seconds;
  }
  return std::nullopt;
}

// The order decides what is used up: a rate-limited request returns before TakeFault and so does
// not consume a fault, and a request that meets a fault is carried out only if that fault says so.
Served Api::Serve(const HttpRequest& request, std::string_view path, const std::string& base_url) {
  if (auto limited = rateLimited(request, path)) return Served{std::move(*limited)};
  if (auto fault = behaviours_.TakeFault(request.method, path)) {
    std::optional<HttpResponse> real;
    // The request takes its full effect on the state, and may even start a job, though the client
    // might not see the real answer.
    if (fault->carry_out) real = serveRequest(request, path, base_url);
    return faultAnswer(*fault, std::move(real));
  }
  return Served{serveRequest(request, path, base_url)};
}

HttpResponse Api::serveRequest(const HttpRequest& request, std::string_view path,
                               const std::string& base_url) {
  if (!path.starts_with(kApiPrefix)) {
    return failure(404, "Not found: the API lives below /REST/", "NOT_FOUND");
  }
  Segments segments;
  std::string_view rest = path.substr(kApiPrefix.size());
  // Splitting comes before decoding, so an encoded "%2F" stays inside its segment. Empty parts are
  // kept: "ARecord/example.com//7" has an empty third segment, which serveRecord relies on. The
  // loop pushes at least one segment, so segments[0] exists afterwards.
  for (;;) {
    size_t slash = rest.find('/');
    auto segment = percentDecode(rest.substr(0, slash));
    if (!segment) return failure(400, "Malformed percent-encoding in path", "INVALID_DATA");
    segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  const std::string* auth_token = FindHeader(request.headers, "Auth-Token");
  const std::string token = auth_token == nullptr ? "" : *auth_token;

  // Job polls are never turned into jobs themselves. A request without a live session is not
  // either: it is answered 401 below.
  if (segments[0] != "Job") {
    // A login has no session to show, so it needs its own exception to be eligible for a job.
    const bool is_login =
        segments.size() == 1 && segments[0] == "Session" && request.method == "POST";
    // The session test is passed as a callback, so a request that matches a job behaviour but may
    // not start one does not use it up.
    auto job =
        behaviours_.TakeJob(request.method, path, [&] { return is_login || validSession(token); });
    if (job) return startJob(*job, request, segments, token, base_url);
  }
  return serveApi(request.method, segments, request.body, token);
}

// Parks the request without carrying it out and answers with a 307 to the job's address. All that
// serveApi will need is copied into the job, because the HttpRequest does not outlive this call's
// caller by any rule here.
HttpResponse Api::startJob(const JobBehaviour& behaviour, const HttpRequest& request,
                           const Segments& segments, const std::string& token,
                           const std::string& base_url) {
  Job job;
  job.id = state_.next_job_id++;
  job.remaining_incomplete = behaviour.incomplete_polls;
  job.fail = behaviour.fail;
  job.messages = behaviour.messages;
  job.final_body = behaviour.final_body;
  job.method = request.method;
  job.segments = segments;
  job.body = request.body;
  job.token = token;
  const std::string location = behaviour.absolute_location
                                   ? base::Sprintf("%s/Job/%d", base_url, job.id)
                                   : base::Sprintf("/REST/Job/%d", job.id);
  HttpResponse response = JsonResponse(
      307,
      {{"status", "incomplete"}, {"data", nullptr}, {"job_id", job.id}, {"msgs", json::array()}});
  response.headers.emplace_back("Location", location);
  // Moved into the table last, since the location and the answer above still read from `job`.
  state_.jobs.emplace(job.id, std::move(job));
  return response;
}

// `real` is present when the fault let the request be carried out. Its answer is sent on for
// kCutShort alone; with the other kinds it is dropped, while its effects on the state remain.
Served Api::faultAnswer(const FaultBehaviour& fault, std::optional<HttpResponse> real) {
  Served served;
  HttpResponse& response = served.response;
  switch (fault.kind) {
    case FaultKind::kReset:
      response.ending = Ending::kReset;
      return served;
    case FaultKind::kStall:
      response.ending = Ending::kNoAnswer;
      served.stall = fault.stall;
      return served;
    case FaultKind::kCutShort:
      if (real) {
        response = std::move(*real);
        response.ending = Ending::kCutShort;
        return served;
      }
      // With no real answer to cut, the canned one below is built and marked as cut short at the
      // end.
      break;
    case FaultKind::kStatus:
      break;
  }
  // Three outcomes: a given body is sent as JSON, `empty_body` sends the bare status without a
  // Content-Type, and with neither a failure envelope is made up, which also takes a job number.
  if (!fault.body.empty() || fault.empty_body) {
    response.status = fault.status;
    if (!fault.body.empty()) response.headers.emplace_back("Content-Type", "application/json");
    response.body = fault.body;
  } else {
    response = failure(fault.status, base::Sprintf("emulator: answering %d as asked", fault.status),
                       "SERVICE_UNAVAILABLE");
  }
  if (fault.kind == FaultKind::kCutShort) response.ending = Ending::kCutShort;
  return served;
}

HttpResponse Api::serveApi(const std::string& method, const Segments& segments,
                           const std::string& body, const std::string& token) {
  const std::string& head = segments[0];
  // Handled before the session check because a login must work without a token; serveSession
  // checks the token itself for its other methods.
  if (head == "Session" && segments.size() == 1) return serveSession(method, body, token);
  if (!validSession(token)) {
    return envelope(401, "failure", json::object(),
                    {failureMessage("login: Bad or expired credentials", "INVALID_DATA"),
                     info("login: There was a problem with your credentials")});
  }
  // Changes are kept per owner, not per request, so this value picks the changeset that the zone
  // and record handlers see.
  const std::string owner = state_.OwnerOf(token);
  if (head == "Job") return serveJobPoll(segments);
  if (head == "Zone") return serveZone(method, segments, body, owner);
  if (head == "AllRecord") return serveAllRecord(method, segments, owner);
  // "MXRecord" has 8 characters, so its first 2 give the type "MX". The size test makes sure the
  // type is not empty, and an unknown type falls through to the 404 below.
  if (head.size() > 6 && head.ends_with("Record")) {
    std::string type = head.substr(0, head.size() - 6);
    if (KnownRecordType(type)) return serveRecord(method, type, segments, body, owner);
  }
  return failure(404, base::Sprintf("No such resource: %s", head), "NOT_FOUND");
}

HttpResponse Api::serveSession(const std::string& method, const std::string& body,
                               const std::string& token) {
  if (method == "POST") {
    json request = ParseJsonBody(body);
    // Gives "" for a body that is not an object and for a field that is absent or not a string, so
    // one emptiness test below covers every case.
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
    if (!state_.CheckPassword(customer, user, password)) {
      return envelope(401, "failure", json::object(),
                      {failureMessage("login: Credentials you entered did not match those in our "
                                      "database. Please try again",
                                      "INVALID_DATA"),
                       info("login: There was a problem with your credentials")});
    }
    const std::string new_token = state_.OpenSession(customer, user);
    return envelope(200, "success", {{"token", new_token}, {"version", "3.7.20"}},
                    {info("login: Login successful")});
  }
  if (method != "GET" && method != "DELETE") {
    return failure(405, base::Sprintf("Session: method %s not allowed", method), "NOT_ALLOWED");
  }
  // serveApi sends Session requests here before its own check, so this one guards both GET and
  // DELETE.
  if (!validSession(token)) {
    return envelope(401, "failure", json::object(),
                    {failureMessage("login: Bad or expired credentials", "INVALID_DATA")});
  }
  if (method == "DELETE") {
    state_.CloseSession(token);
    return envelope(200, "success", json::object(), {info("logout: Logout successful")});
  }
  return envelope(200, "success", json::object(), {info("isalive: User session is still active")});
}

HttpResponse Api::serveZone(const std::string& method, const Segments& segments,
                            const std::string& body, const std::string& owner) {
  // Exactly "Zone/<name>": a trailing slash adds an empty third segment and is answered 404.
  if (segments.size() != 2) return failure(404, "zone: No such zone", "NOT_FOUND");
  auto it = state_.zones.find(segments[1]);
  if (it == state_.zones.end()) return failure(404, "zone: No such zone", "NOT_FOUND");
  ZoneState& zone = it->second;
  // A lambda, so that the serial is read when the answer is built. After a publish that changed
  // something, the answer carries the new serial.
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
  json request = ParseJsonBody(body);
  if (!request.is_object() || !request.contains("publish") || !request["publish"].is_boolean()) {
    return failure(400, "zone: Expected {\"publish\": true}", "INVALID_DATA");
  }
  if (request["publish"].get<bool>()) {
    // The serial moves only if Publish reports changes: 5 becomes 6 however many records changed,
    // and stays 5 for an empty changeset. `publish_count` below rises in both cases.
    if (ZoneView(zone, owner).Publish() > 0) {
      zone.serial++;
      // Read after Publish, so that an SOA update just published is the base. Its serial is then
      // overwritten with the zone's own and stored straight into the published records, keeping
      // the two in step. The lookup is not tested for null: the zone must have its SOA record,
      // which is why the record handlers refuse to delete it.
      StoredRecord soa = *zone.published.Find(zone.soa_id);
      soa.rdata["serial"] = zone.serial;
      zone.published.Put(std::move(soa));
    }
    zone.publish_count++;
  }
  return envelope(200, "success", zoneData(),
                  {info(base::Sprintf("publish: %s published", it->first))});
}

HttpResponse Api::serveAllRecord(const std::string& method, const Segments& segments,
                                 const std::string& owner) {
  if (method != "GET") {
    return failure(405, base::Sprintf("AllRecord: method %s not allowed", method), "NOT_ALLOWED");
  }
  if (segments.size() < 2 || segments.size() > 3) {
    return failure(404, "AllRecord: expected AllRecord/<zone>[/<fqdn>]", "NOT_FOUND");
  }
  auto it = state_.zones.find(segments[1]);
  if (it == state_.zones.end()) return failure(404, "zone: No such zone", "NOT_FOUND");
  const ZoneView view(it->second, owner);
  json paths = json::array();
  // A null pointer is passed when the path names no fqdn, to ask for the whole zone.
  for (const int64_t id : view.IdsAt(segments.size() == 3 ? &segments[2] : nullptr)) {
    paths.push_back(recordPath(*view.Find(id)));
  }
  return envelope(200, "success", paths, {info("get_tree: Here is your zone tree")});
}

// "<Type>Record/<zone>/<fqdn>" lists (GET) or creates (POST); with "/<id>" it reads, updates or
// deletes that record. An empty fqdn with an id (what a read right after a create sends) finds
// the record by its identifier alone; a non-empty one must be the record's own. Changes go to
// the session's changeset; a zone's SOA record can be read and updated only.
HttpResponse Api::serveRecord(const std::string& method, const std::string& type,
                              const Segments& segments, const std::string& body,
                              const std::string& owner) {
  if (segments.size() < 3 || segments.size() > 4) {
    return failure(404,
                   base::Sprintf("%sRecord: expected %sRecord/<zone>/<fqdn>[/<id>]", type, type),
                   "NOT_FOUND");
  }
  auto zone_it = state_.zones.find(segments[1]);
  if (zone_it == state_.zones.end()) return failure(404, "zone: No such zone", "NOT_FOUND");
  ZoneView view(zone_it->second, owner);
  const RecordCall call{method, type, zone_it->first, segments[2], view};

  // Stays null for GET and DELETE, whose handlers do not look at it. For POST and PUT it is known
  // to be an object from here on.
  json request;
  if (method == "POST" || method == "PUT") {
    request = ParseJsonBody(body);
    if (!request.is_object()) return failure(400, "Could not parse the JSON body", "INVALID_DATA");
  }
  if (segments.size() == 3) return serveRecordNode(call, request);
  return serveRecordId(call, segments[3], request);
}

HttpResponse Api::serveRecordNode(const RecordCall& call, const json& request) {
  if (call.method == "GET") {
    json paths = json::array();
    // The ids come from the same view that looks them up, with no change in between, so the result
    // can be dereferenced.
    for (const int64_t id : call.view.IdsAt(&call.fqdn)) {
      const StoredRecord& record = *call.view.Find(id);
      if (record.type == call.type) paths.push_back(recordPath(record));
    }
    return envelope(200, "success", paths, {info("detail: Found records")});
  }
  if (call.method != "POST") {
    return failure(405,
                   base::Sprintf("%sRecord: method %s needs a record id", call.type, call.method),
                   "NOT_ALLOWED");
  }
  if (call.type == "SOA") {
    return failure(400, "SOARecord: A zone has exactly one SOA record; it can only be updated",
                   "OPERATION_FAILED");
  }
  if (!InZone(call.fqdn, call.zone)) {
    return failure(400, base::Sprintf("node: %s is not in zone %s", call.fqdn, call.zone),
                   "INVALID_DATA");
  }
  // A request without rdata yields null here, which NormalizeRData refuses because it is not an
  // object.
  json rdata = request.contains("rdata") ? request["rdata"] : json();
  if (auto bad = NormalizeRData(call.type, rdata)) return failure(400, *bad, "INVALID_DATA");
  std::optional<int64_t> ttl;
  if (auto bad = readTTL(request, ttl)) return failure(400, *bad, "INVALID_DATA");
  StoredRecord record;
  // Taken after all checks have passed, so a refused request uses up no record id.
  record.id = std::to_string(state_.next_record_id++);
  record.zone = call.zone;
  record.fqdn = call.fqdn;
  record.type = call.type;
  record.ttl = ttl.value_or(kDefaultTTL);
  record.rdata = std::move(rdata);
  // Built before the record is moved into the view, which leaves `record` unusable.
  const json answer = changeAnswer(record);
  call.view.Put(std::move(record));
  return envelope(200, "success", answer,
                  {info(base::Sprintf("add: Record added to %s", call.fqdn))});
}

HttpResponse Api::serveRecordId(const RecordCall& call, const std::string& id_text,
                                const json& request) {
  auto notFound = [&] {
    return failure(404, base::Sprintf("%sRecord: No such record %s", call.type, id_text),
                   "NOT_FOUND");
  };
  const std::optional<int64_t> id = digitsValue(id_text);
  if (!id) return notFound();
  const StoredRecord* found = call.view.Find(*id);
  // An id that exists under another type or another name is answered like an unknown one. Record 7
  // of type A is not found through MXRecord, whatever name the path gives.
  if (found == nullptr || found->type != call.type ||
      (!call.fqdn.empty() && found->fqdn != call.fqdn)) {
    return notFound();
  }
  if (call.method == "GET") {
    return envelope(200, "success", recordJson(*found), {info("get: Found the record")});
  }
  if (call.method == "DELETE") {
    if (call.type == "SOA") {
      return failure(400, "SOARecord: A zone's SOA record cannot be deleted", "OPERATION_FAILED");
    }
    call.view.Erase(*found);
    return envelope(200, "success", json::object(), {info("delete: Record will be deleted")});
  }
  if (call.method != "PUT") {
    return failure(405, base::Sprintf("%sRecord: method %s not allowed", call.type, call.method),
                   "NOT_ALLOWED");
  }
  return updateRecord(call, *found, request);
}

// Replaces the rdata, the TTL or both. For types other than SOA, a given rdata replaces the old
// one whole: a required key left out is refused, and an optional one returns to its fallback or
// disappears. With no rdata in the request, the stored one is used again.
HttpResponse Api::updateRecord(const RecordCall& call, const StoredRecord& found,
                               const json& request) {
  const bool soa = call.type == "SOA";
  json rdata = request.contains("rdata") ? request["rdata"] : found.rdata;
  // An SOA update names only what it changes; the rest of the zone's SOA stays.
  if (auto bad = NormalizeRData(call.type, rdata, soa ? &found.rdata : nullptr)) {
    return failure(400, *bad, "INVALID_DATA");
  }
  std::optional<int64_t> ttl;
  if (auto bad = readTTL(request, ttl)) return failure(400, *bad, "INVALID_DATA");
  // Works on a copy, so `found` stays as it is until the view is changed and is not read after
  // that.
  StoredRecord record = found;
  record.rdata = std::move(rdata);
  if (ttl) record.ttl = *ttl;
  // In this mode an update removes the old record and stores the new version under a fresh id. The
  // SOA keeps its id, because publishing finds it through the zone's `soa_id`.
  if (state_.new_ids_on_update && !soa) {
    call.view.Erase(record);
    record.id = std::to_string(state_.next_record_id++);
  }
  const json answer = changeAnswer(record);
  call.view.Put(std::move(record));
  return envelope(200, "success", answer, {info("update: Record updated")});
}

// Both forms carry the record id, which a client needs if the update gave the record a new one.
nlohmann::json Api::changeAnswer(const StoredRecord& record) const {
  if (state_.terse_answers) return {{"record_id", std::stoll(record.id)}};
  return recordJson(record);
}

HttpResponse Api::serveJobPoll(const Segments& segments) {
  auto notFound = [&] { return failure(404, "job: No such job", "NOT_FOUND"); };
  const std::optional<int64_t> id = segments.size() == 2 ? digitsValue(segments[1]) : std::nullopt;
  if (!id) return notFound();
  auto it = state_.jobs.find(*id);
  if (it == state_.jobs.end()) return notFound();
  Job& job = it->second;
  // With 2 incomplete polls configured, the first two are answered "incomplete" and count down to
  // 0; the third goes on to produce the result.
  if (job.remaining_incomplete > 0) {
    job.remaining_incomplete--;
    return JsonResponse(
        200,
        {{"status", "incomplete"}, {"data", nullptr}, {"job_id", job.id}, {"msgs", json::array()}});
  }
  // The result is kept with the job, so the parked request is carried out at most once and later
  // polls get the same answer. A fixed body takes precedence over a failure, and a failure over
  // carrying the request out.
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
      // Calls serveApi directly, so the request cannot be parked again or meet a fault of its own.
      // The session is checked at this moment: if it was closed after the job began, the job's
      // result is the 401 answer.
      HttpResponse result = serveApi(job.method, job.segments, job.body, job.token);
      json answer = ParseJsonBody(result.body);
      if (answer.is_object()) {
        // The envelope inside took a fresh number, so it is replaced by the id the client is
        // polling. Configured messages replace those of the real answer, while its HTTP status is
        // kept.
        answer["job_id"] = job.id;
        if (!job.messages.empty()) answer["msgs"] = messagesJson(job.messages);
        result.body = answer.dump();
      }
      job.final = result;
    }
  }
  return *job.final;
}

}  // namespace dyn_emulator::internal
