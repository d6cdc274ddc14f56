// The request routes of the emulated API below "/REST/": sessions, zones, record listings,
// records and job polls, with the behaviours (faults, jobs) applied first. Answers are the API's
// JSON envelope.
//
// Not thread-safe: an Api works on the State and Behaviours it is given, and the Emulator calls
// it with the mutex held that guards them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dyn-emulator/emulator.h"
#include "dyn-emulator/https_server.h"
#include "dyn-emulator/internal/behaviours.h"
#include "dyn-emulator/internal/state.h"

namespace dyn_emulator::internal {

// An answer, and how long the emulator holds it back first.
struct Served {
  HttpResponse response;
  std::chrono::milliseconds stall{0};
};

class Api {
 public:
  // "*state" and "*behaviours" must outlive the Api.
  Api(State* state, Behaviours* behaviours) : state_(*state), behaviours_(*behaviours) {}

  // The answer to `request`, whose path (the target without its query) is `path`, spoilt by
  // the first fault behaviour that matches it. A job's absolute "Location" starts with
  // `base_url`.
  Served Serve(const HttpRequest& request, std::string_view path, const std::string& base_url);

 private:
  using Segments = std::vector<std::string>;

  HttpResponse envelope(int http_status, const std::string& status, const nlohmann::json& data,
                        const std::vector<Message>& messages);
  HttpResponse failure(int http_status, std::string text, std::string code);
  // The answer the request gets as the emulated API, behaviours other than faults applied.
  HttpResponse serveRequest(const HttpRequest& request, std::string_view path,
                            const std::string& base_url);
  // `fault`'s answer; `real` is the request's own answer when it was carried out.
  Served faultAnswer(const FaultBehaviour& fault, std::optional<HttpResponse> real);
  HttpResponse startJob(const JobBehaviour& behaviour, const HttpRequest& request,
                        const Segments& segments, const std::string& token,
                        const std::string& base_url);
  bool validSession(const std::string& token);
  // The 429 answer while the account of the request is rate limited; counts the request
  // otherwise.
  std::optional<HttpResponse> rateLimited(const HttpRequest& request, std::string_view path);

  HttpResponse serveApi(const std::string& method, const Segments& segments,
                        const std::string& body, const std::string& token);
  HttpResponse serveSession(const std::string& method, const std::string& body,
                            const std::string& token);
  // `owner` is the changeset the request works on (State::OwnerOf).
  HttpResponse serveZone(const std::string& method, const Segments& segments,
                         const std::string& body, const std::string& owner);
  HttpResponse serveAllRecord(const std::string& method, const Segments& segments,
                              const std::string& owner);
  HttpResponse serveRecord(const std::string& method, const std::string& type,
                           const Segments& segments, const std::string& body,
                           const std::string& owner);
  // A request of one record type at a node of a zone, as the steps of serveRecord see it.
  struct RecordCall {
    const std::string& method;
    const std::string& type;
    const std::string& zone;
    const std::string& fqdn;
    ZoneView& view;
  };
  // <type>Record/<zone>/<fqdn>: the records of the type at the node (GET), or a new one (POST).
  HttpResponse serveRecordNode(const RecordCall& call, const nlohmann::json& request);
  // <type>Record/<zone>/<fqdn>/<id>: the record (GET), its deletion or its update (PUT).
  HttpResponse serveRecordId(const RecordCall& call, const std::string& id_text,
                             const nlohmann::json& request);
  HttpResponse updateRecord(const RecordCall& call, const StoredRecord& found,
                            const nlohmann::json& request);
  HttpResponse serveJobPoll(const Segments& segments);
  // The "data" of the answer to a create or an update of `record`.
  nlohmann::json changeAnswer(const StoredRecord& record) const;

  State& state_;
  Behaviours& behaviours_;
};

}  // namespace dyn_emulator::internal
