// A local HTTPS stand-in for the Dyn Managed DNS REST API, for tests and for running the
// provider without a Dyn account.
//
// It answers the endpoints the provider uses below "/REST": "Session" (login, check, logout),
// "Zone/<zone>" (read, publish), "AllRecord/<zone>[/<fqdn>]" (listings in the API's path form),
// "<Type>Record/<zone>/<fqdn>[/<id>]" (create, list, read, update, delete) and "Job/<id>" (the
// polling target of a 307 job redirect). Every answer is the API's JSON envelope ("status",
// "data", "job_id", "msgs"); every request but a login needs a live session token in
// "Auth-Token" (401 otherwise). Zones are shared by all customers. A record request with an id
// and an empty fqdn segment finds the record by its id; a non-empty fqdn must be the record's
// own. Record data of every type the API has is checked for its keys and stored in the API's
// form (internal/rdata.h): numbers are answered as JSON integers and taken as integers or
// digits; a type the API does not have is not found. Changes made through a session are pending in
// that session's changeset until it publishes the zone: the session sees them, other sessions and
// the published zone do not, and a session that ends or goes stale drops them (optionally one
// changeset per zone for all sessions). Every zone has an SOA record, which can be read and
// updated only. Session tokens can be made to go stale after a number of requests or seconds,
// and the account-wide rate limit answers 429 to every request of the customer for a while.
// Its state lives in memory only.
//
// Behaviours can be switched on while it runs: answer matching requests with a 307 job, answer
// them with a fault (a canned status and body such as 429 or 5xx, an answer cut short, a reset
// connection, a stall), delay them. Requests are matched by one of the endpoints the provider
// calls, by method and path pattern, or both. Every request is recorded.
//
// Thread-safety: every method may be called from any thread while requests are being served.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "dyn-emulator/http_message.h"

namespace dyn_emulator {

// When session tokens go stale. Zero: no limit of that kind.
struct SessionLimits {
  // A token that has not been used for this long.
  std::chrono::seconds idle{3600};
  // A token that has served this many requests.
  int64_t max_requests = 0;
  // A token this old.
  std::chrono::seconds max_age{0};
};

// The account-wide rate limit: after every `every` requests of one customer, all of that
// customer's requests are answered 429 for `seconds`. Zero `every`: only windows switched on by
// hand.
struct RateLimit {
  int64_t every = 0;
  std::chrono::seconds seconds{0};
  // Whether a 429 carries "Retry-After" (the API documents none).
  bool retry_after = false;
};

struct Options {
  // TCP port on 127.0.0.1; 0 lets the system choose one.
  int port = 0;
  // PEM files of a server certificate and its key. When both are empty the emulator makes its
  // own CA and a server certificate for 127.0.0.1 and localhost signed by it.
  std::string cert_file;
  std::string key_file;
  // Where the CA certificate that clients should trust is written (generated certificates) or
  // found (given certificates; defaults to `cert_file`). Empty with generated certificates: a
  // fresh private temporary directory, removed again when the emulator stops.
  std::string ca_file;
  // Secret that callers of the control endpoints ("/_emulator/...") must send in the header
  // "Emulator-Control-Token". Empty: a random one is made; see ControlToken().
  std::string control_token;
  // When a session token goes stale (it then answers 401 and its changeset is dropped).
  SessionLimits sessions;
  // The account-wide rate limit; none by default.
  RateLimit rate_limit;
  // Whether each session has a changeset of its own, as the API has (the default), or all
  // sessions share one changeset per zone ("--changesets=zone").
  bool session_changesets = true;
  // Echo one line per request on standard error: method, target and status only, never the
  // headers or bodies that carry tokens and passwords.
  bool log_to_stderr = false;
};

// One entry of an answer's "msgs" list. A null "ERR_CD" (as the real API sends for
// informational messages) is written when `error_code` is empty.
struct Message {
  std::string info;
  std::string source = "BLL";
  std::string error_code;
  std::string level = "INFO";
};

// The endpoints the provider calls, each one method on one form of path.
enum class Endpoint {
  kAny,
  kSession,       // any method on "Session" (login, check, logout)
  kRecordCreate,  // POST "<Type>Record/<zone>/<fqdn>"
  kRecordRead,    // GET "<Type>Record/<zone>/<fqdn>/<id>"
  kRecordUpdate,  // PUT "<Type>Record/<zone>/<fqdn>/<id>"
  kRecordDelete,  // DELETE "<Type>Record/<zone>/<fqdn>/<id>"
  kPublish,       // PUT "Zone/<zone>"
  kListing,       // GET "AllRecord/<zone>[/<fqdn>]"
  kJob,           // GET "Job/<id>", the polls of a job
};

// The endpoint of a name as the command line and the control endpoint write it ("session",
// "record-create", "record-read", "record-update", "record-delete", "publish", "listing",
// "job"), or nullopt.
std::optional<Endpoint> EndpointNamed(std::string_view name);
// The endpoint a request goes to; kAny for one outside the list.
Endpoint EndpointOf(std::string_view method, std::string_view path);

// Which requests a behaviour applies to: those that pass every check given.
struct RequestMatch {
  // HTTP method, for example "PUT"; empty matches every method.
  std::string method;
  // ECMAScript regular expression that must match the whole request path as sent (still
  // percent-encoded, without the query), for example "/REST/ARecord/.*". Empty matches all.
  std::string path;
  Endpoint endpoint = Endpoint::kAny;
};

// Turns matching requests into jobs: the request is answered with 307 and a "Location" of the
// job, and polls of that location answer "incomplete" `incomplete_polls` times before the final
// answer. On "success" the original request is carried out at that point and the final answer
// is what it would have answered then (its "msgs" replaced by `messages` when those are given);
// on "failure" it is never carried out and the final answer is a failure with `messages`.
// Polls of "Job/<id>" need the session token, as every request but a login does; they are never
// turned into jobs themselves.
struct JobBehaviour {
  RequestMatch match;
  int incomplete_polls = 0;
  bool fail = false;
  std::vector<Message> messages;
  // Send an absolute URL (base URL + "/Job/<id>") as "Location" instead of "/REST/Job/<id>".
  bool absolute_location = false;
  // When set, the final poll answers exactly this body instead (for undecodable answers).
  std::optional<std::string> final_body;
  // How many requests the behaviour takes before it retires; negative: without end.
  int times = -1;
};

enum class FaultKind {
  // Answer `status` with `body`; an empty body becomes a failure envelope naming the status,
  // unless `empty_body` is set.
  kStatus,
  // Declare the answer's full length, send half of its body and close: an unreadable answer.
  kCutShort,
  // Close the connection with a TCP reset instead of answering.
  kReset,
  // Send nothing for `stall`, then close the connection without an answer.
  kStall,
};

// The name of a fault kind as the command line and the control endpoint write it ("status",
// "cut", "reset", "stall"), or nullopt.
std::optional<FaultKind> FaultKindNamed(std::string_view name);

// Spoils the answers of matching requests. Without `carry_out` the request is never carried
// out; with it, it is carried out first and the fault then spoils its real answer: a kStatus
// fault replaces it, a kCutShort fault sends half of it, and the others send none of it, as an
// API that did the work but whose answer was lost.
struct FaultBehaviour {
  RequestMatch match;
  int status = 500;
  std::string body;
  bool empty_body = false;
  // How many requests the fault spoils before it retires; negative: without end.
  int times = -1;
  FaultKind kind = FaultKind::kStatus;
  bool carry_out = false;
  std::chrono::milliseconds stall{0};
};

// One request as received, in arrival order.
struct LoggedRequest {
  std::string method;
  // The request target as sent, percent-encoding and query included.
  std::string target;
  // Header names as sent, in the order received; empty values are kept.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The HTTP status the emulator answered with; 0 when it sent no answer (a reset or a stall).
  int status = 0;

  // The value of the first header named `name` (compared without regard to case), if any.
  std::optional<std::string> Header(std::string_view name) const;
};

// A record as the emulator holds it.
struct StoredRecord {
  std::string id;
  std::string zone;
  std::string fqdn;
  std::string type;
  int64_t ttl = 0;
  nlohmann::json rdata = nlohmann::json::object();

  friend bool operator==(const StoredRecord&, const StoredRecord&) = default;
};

struct ZoneInfo {
  std::string name;
  int64_t serial = 0;
  // Changes not yet published, in every changeset.
  int pending_changes = 0;
  int publish_count = 0;
};

// The running emulator. Owns its listener and serving threads; the destructor stops it.
class Emulator {
 public:
  // Binds 127.0.0.1 and starts serving. Fails with a message naming the cause when the port is
  // taken, the certificate files cannot be read or the CA file cannot be written.
  static base::Result<std::unique_ptr<Emulator>> Start(const Options& options = {});
  // An emulator that listens nowhere, for callers that bring the requests themselves (the fuzz
  // target reads them from bytes in memory) and hand them to Serve. Its base URL names
  // `options.port`; it has no CA file and accepts no connection.
  static std::unique_ptr<Emulator> InProcess(const Options& options = {});
  // An emulator as InProcess makes one, with this one's options, control token, users, zones,
  // records, sessions, jobs and behaviours (each with the uses it has left) and an empty request
  // log; this one is left as it is. A fuzz target sets one up once and serves each input on a
  // copy, which costs less than setting up another.
  std::unique_ptr<Emulator> CopyInProcess() const;
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Stops serving and waits for the serving threads. Idempotent.
  void Stop();

  int Port() const;
  // "https://127.0.0.1:PORT/REST".
  std::string BaseURL() const;
  std::string CAFile() const;
  std::string ControlToken() const;

  // Seeding. A user belongs to a customer; logins must name both. Adding an existing user
  // replaces the password.
  void AddUser(const std::string& customer, const std::string& user, const std::string& password);
  // Adds a zone with its SOA record (the only record it has then), published.
  void AddZone(const std::string& zone);
  // Adds a record as if created through the API and published (the zone must exist); returns
  // its identifier.
  base::Result<std::string> AddRecord(const std::string& zone, const std::string& fqdn,
                                      const std::string& type, const nlohmann::json& rdata,
                                      int64_t ttl = 3600);
  // Removes every record of the zone but its SOA, published and pending alike.
  void ClearRecords(const std::string& zone);
  // Inspection of the state, the zone's SOA record left out: the records with every session's
  // pending changes applied (what the sessions that made them see), and the published ones
  // (what the zone serves).
  std::vector<StoredRecord> Records(const std::string& zone) const;
  std::vector<StoredRecord> PublishedRecords(const std::string& zone) const;
  std::optional<ZoneInfo> Zone(const std::string& zone) const;
  // Makes every current session token stale, dropping the sessions' changesets.
  void ExpireSessions();
  // From now on, session tokens go stale as `limits` says.
  void SetSessionLimits(SessionLimits limits);
  // From now on, the account-wide rate limit is `limit`; requests are counted from here.
  void SetRateLimit(RateLimit limit);
  // Answers every request of `customer` with 429 for `duration`, starting now.
  void LimitRequests(const std::string& customer, std::chrono::seconds duration);
  // When on, every update moves the record to a new identifier, which the answer names.
  void SetNewIdsOnUpdate(bool on);
  // When on, a create's or an update's answer holds only the record's "record_id" in its
  // "data", for clients that must then read the record back.
  void SetTerseAnswers(bool on);

  // Behaviours, consulted in the order added: faults first, then jobs. Each fails only when
  // its path pattern is not a valid regular expression.
  base::Status AddJob(JobBehaviour job);
  base::Status AddFault(FaultBehaviour fault);
  // Delays every request that `match` selects (every request by default) by `delay` before it
  // is served. A zero delay removes the latency.
  base::Status SetLatency(std::chrono::milliseconds delay, const RequestMatch& match = {});
  // Removes all job and fault behaviours and the latency.
  void ClearBehaviours();

  // The request log (control requests excluded).
  std::vector<LoggedRequest> Requests() const;
  // Waits until the answer to a logged request that `match` selects has been written whole to
  // its connection, so that a test can act once the client has it, without sleeping; false
  // when none was within `timeout`. `match` is called with the emulator's lock held.
  bool WaitForAnswer(const std::function<bool(const LoggedRequest&)>& match,
                     std::chrono::milliseconds timeout) const;
  void ClearRequests();
  // TLS connections accepted since start.
  int64_t AcceptedConnections() const;

  // The answer to `request` as the server gives it, behaviours and the request log included. A
  // stall or latency behaviour holds the calling thread as it holds a connection's.
  HttpResponse Serve(const HttpRequest& request);

 private:
  class Impl;
  explicit Emulator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dyn_emulator
