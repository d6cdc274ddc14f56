/*
 * Turns a JSON request into calls on an Emulator and the result back into JSON. ServeControl
 * parses the body into an object and passes it to serve, which picks a branch by method and path;
 * the larger branches have a helper that fills a struct from the body, checks its ranges and hands
 * it on. Nothing is kept here between requests: state and locking belong to the Emulator. Bad
 * input becomes a 400 in two ways, as a returned badRequest or as an exception caught in
 * ServeControl.
 */
#include "dyn-emulator/control_endpoint.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/format.h"

namespace dyn_emulator {
namespace {

using json = nlohmann::json;

// Takes the body by value to add "ok" to it. The body must be an object, since indexing a JSON
// array by a string key throws.
HttpResponse ok(json body = json::object()) {
  body["ok"] = true;
  return JsonResponse(200, body);
}

HttpResponse badRequest(const std::string& text) { return JsonResponse(400, {{"error", text}}); }

HttpResponse statusAnswer(const base::Status& status) {
  return status ? ok() : badRequest(status.error().message());
}

// Throws (answered 400 by ServeControl) for an endpoint name it does not know.
RequestMatch matchFrom(const json& body) {
  RequestMatch match{body.value("method", ""), body.value("path", "")};
  // The const operator[] must not be used for a key that is absent, hence the contains test. A
  // name that is no string makes get throw, which also ends as a 400.
  if (body.contains("endpoint")) {
    const std::string name = body["endpoint"].get<std::string>();
    const std::optional<Endpoint> endpoint = EndpointNamed(name);
    if (!endpoint) throw std::invalid_argument(base::Sprintf("no endpoint named %q", name));
    match.endpoint = *endpoint;
  }
  return match;
}

FaultKind faultKindFrom(const json& body) {
  // Wins over "kind": {"truncate_body": true, "kind": "reset"} gives kCutShort, and the kind is
  // not even looked up.
  if (body.value("truncate_body", false)) return FaultKind::kCutShort;
  const std::string name = body.value("kind", "status");
  const std::optional<FaultKind> kind = FaultKindNamed(name);
  if (!kind) throw std::invalid_argument(base::Sprintf("no fault kind named %q", name));
  return *kind;
}

std::vector<Message> messagesFrom(const json& body) {
  std::vector<Message> messages;
  // The range-for keeps the temporary that value returns alive for the whole loop. Without
  // "messages" it runs zero times; an element that is no object makes m.value throw.
  for (const json& m : body.value("messages", json::array())) {
    Message message;
    message.info = m.value("INFO", "");
    message.source = m.value("SOURCE", "BLL");
    // A null or numeric ERR_CD counts as an empty code, where m.value would throw for the wrong
    // type.
    message.error_code = m.contains("ERR_CD") && m["ERR_CD"].is_string() ? m["ERR_CD"] : "";
    message.level = m.value("LVL", "INFO");
    messages.push_back(std::move(message));
  }
  return messages;
}

json recordJson(const StoredRecord& r) {
  return {{"id", r.id},     {"zone", r.zone}, {"fqdn", r.fqdn},
          {"type", r.type}, {"ttl", r.ttl},   {"rdata", r.rdata}};
}

// GET zones/NAME: the zone's serial, changes, records and published records.
HttpResponse zoneAnswer(Emulator& emulator, const std::string& name) {
  // Asked first because Records and PublishedRecords return an empty list for an unknown zone,
  // which would look like a zone without records.
  auto zone = emulator.Zone(name);
  if (!zone) return JsonResponse(404, {{"error", base::Sprintf("no zone %q", name)}});
  json records = json::array();
  for (const StoredRecord& r : emulator.Records(name)) records.push_back(recordJson(r));
  json published = json::array();
  for (const StoredRecord& r : emulator.PublishedRecords(name)) published.push_back(recordJson(r));
  return ok({{"zone", zone->name},
             {"serial", zone->serial},
             {"pending_changes", zone->pending_changes},
             {"publish_count", zone->publish_count},
             {"records", records},
             {"published", published}});
}

// POST jobs: a job behaviour from the body.
HttpResponse addJob(Emulator& emulator, const json& body) {
  JobBehaviour job;
  job.match = matchFrom(body);
  job.incomplete_polls = body.value("incomplete_polls", 0);
  job.fail = body.value("fail", false);
  job.messages = messagesFrom(body);
  job.absolute_location = body.value("absolute_location", false);
  // Left untouched when absent; a value that is no string, null included, throws and no job is
  // added.
  if (body.contains("final_body")) job.final_body = body["final_body"].get<std::string>();
  job.times = body.value("times", -1);
  return statusAnswer(emulator.AddJob(std::move(job)));
}

// POST faults: a fault behaviour from the body.
HttpResponse addFault(Emulator& emulator, const json& body) {
  FaultBehaviour fault;
  fault.match = matchFrom(body);
  fault.status = body.value("status", 500);
  // Checked whatever the kind, so a "reset" fault with status 0 is refused too. 100 and 599
  // themselves pass.
  if (fault.status < 100 || fault.status > 599) return badRequest("status must be 100 to 599");
  fault.body = body.value("body", "");
  fault.empty_body = body.value("empty_body", false);
  fault.times = body.value("times", -1);
  fault.kind = faultKindFrom(body);
  fault.carry_out = body.value("carry_out", false);
  // The int64_t default also sets the type that is read, so a large number reaches the range check
  // without being narrowed to int.
  const int64_t stall_ms = body.value("stall_ms", int64_t{0});
  if (stall_ms < 0 || stall_ms > 600000) return badRequest("stall_ms must be 0 to 600000");
  fault.stall = std::chrono::milliseconds(stall_ms);
  return statusAnswer(emulator.AddFault(std::move(fault)));
}

// GET requests: the request log.
HttpResponse requestLog(Emulator& emulator) {
  json list = json::array();
  for (const LoggedRequest& r : emulator.Requests()) {
    json headers = json::array();
    // Pushed onto an array, the two strings become an inner array such as ["Accept", "text/html"],
    // so header order and repeated names survive, which an object would lose.
    for (const auto& [name, value] : r.headers) headers.push_back({name, value});
    list.push_back({{"method", r.method},
                    {"target", r.target},
                    {"headers", headers},
                    {"body", r.body},
                    {"status", r.status}});
  }
  return ok({{"requests", list}});
}

// PUT sessions: when session tokens go stale.
HttpResponse setSessionLimits(Emulator& emulator, const json& body) {
  SessionLimits limits;
  // Each PUT replaces the three limits together: {"max_requests": 5} also puts idle back to 3600
  // seconds and max_age to 0.
  limits.idle = std::chrono::seconds(body.value("idle_seconds", int64_t{3600}));
  limits.max_requests = body.value("max_requests", int64_t{0});
  limits.max_age = std::chrono::seconds(body.value("max_seconds", int64_t{0}));
  if (limits.idle.count() < 0 || limits.max_requests < 0 || limits.max_age.count() < 0) {
    return badRequest("session limits must not be negative");
  }
  emulator.SetSessionLimits(limits);
  return ok();
}

// PUT rate-limit: the account-wide 429s after every N requests.
HttpResponse setRateLimit(Emulator& emulator, const json& body) {
  RateLimit limit;
  limit.every = body.value("every", int64_t{0});
  limit.seconds = std::chrono::seconds(body.value("seconds", int64_t{0}));
  limit.retry_after = body.value("retry_after", false);
  if (limit.every < 0 || limit.seconds.count() < 0 || limit.seconds.count() > 3600) {
    return badRequest("every must not be negative, seconds 0 to 3600");
  }
  emulator.SetRateLimit(limit);
  return ok();
}

// POST rate-limit: 429s for one customer from now on.
HttpResponse limitRequests(Emulator& emulator, const json& body) {
  // at throws when the member is missing, so unlike the PUT form this one has no defaults.
  const int64_t seconds = body.at("seconds").get<int64_t>();
  if (seconds < 0 || seconds > 3600) return badRequest("seconds must be 0 to 3600");
  emulator.LimitRequests(body.at("customer").get<std::string>(), std::chrono::seconds(seconds));
  return ok();
}

// Expects the path without the control prefix and query, as in "zones/example.com". Paths other
// than "zones/" must match exactly, and a known path with another method falls through to the 404
// at the end. Members read with at are required; those read with value have a default.
HttpResponse serve(Emulator& emulator, const std::string& method, const std::string& path,
                   const json& body) {
  if (method == "POST" && path == "users") {
    emulator.AddUser(body.at("customer"), body.at("user"), body.at("password"));
    return ok();
  }
  if (method == "POST" && path == "zones") {
    emulator.AddZone(body.at("zone"));
    return ok();
  }
  if (method == "GET" && path.starts_with("zones/")) return zoneAnswer(emulator, path.substr(6));
  if (method == "POST" && path == "records") {
    auto id = emulator.AddRecord(body.at("zone"), body.at("fqdn"), body.at("type"),
                                 body.value("rdata", json::object()), body.value("ttl", 3600));
    if (!id) return badRequest(id.error().message());
    return ok({{"id", *id}});
  }
  if (method == "POST" && path == "jobs") return addJob(emulator, body);
  if (method == "POST" && path == "faults") return addFault(emulator, body);
  if (method == "PUT" && path == "latency") {
    int64_t ms = body.value("ms", int64_t{0});
    if (ms < 0 || ms > 600000) return badRequest("ms must be 0 to 600000");
    return statusAnswer(emulator.SetLatency(std::chrono::milliseconds(ms), matchFrom(body)));
  }
  if (method == "DELETE" && path == "behaviours") {
    emulator.ClearBehaviours();
    return ok();
  }
  if (method == "GET" && path == "requests") return requestLog(emulator);
  if (method == "DELETE" && path == "requests") {
    emulator.ClearRequests();
    return ok();
  }
  if (method == "PUT" && path == "sessions") return setSessionLimits(emulator, body);
  if (method == "PUT" && path == "rate-limit") return setRateLimit(emulator, body);
  if (method == "POST" && path == "rate-limit") return limitRequests(emulator, body);
  if (method == "PUT" && path == "update-ids") {
    emulator.SetNewIdsOnUpdate(body.at("new_ids").get<bool>());
    return ok();
  }
  if (method == "DELETE" && path == "sessions") {
    emulator.ExpireSessions();
    return ok();
  }
  if (method == "GET" && path == "stats") {
    // The request count starts again after DELETE requests and leaves out control requests, which
    // are not logged; the connection count is not reset by it.
    return ok({{"accepted_connections", emulator.AcceptedConnections()},
               {"requests", emulator.Requests().size()}});
  }
  return JsonResponse(404, {{"error", base::Sprintf("no control endpoint %s %s", method, path)}});
}

}  // namespace

HttpResponse ServeControl(Emulator& emulator, const std::string& method, const std::string& path,
                          const std::string& body) {
  json request = json::object();
  if (!body.empty()) {
    request = ParseJsonBody(body);
    // The handlers look members up by name, which value allows on objects only. An empty body
    // never gets here and stands for {}.
    if (!request.is_object()) return badRequest("the body must be a JSON object");
  }
  // Covers missing members and wrong types (json::exception) and unknown endpoint or fault names
  // (invalid_argument). The handlers read and convert members before they call the Emulator's
  // setters, so such a 400 leaves its state as it was.
  try {
    return serve(emulator, method, path, request);
  } catch (const json::exception& e) {
    return badRequest(e.what());
  } catch (const std::invalid_argument& e) {
    return badRequest(e.what());
  }
}

}  // namespace dyn_emulator
