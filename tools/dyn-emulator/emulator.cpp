/*
 * Answers REST requests about DNS zones from state held in memory, reached through an HTTPS server
 * or directly through Serve. Both ways end in Impl::Handle, which sends control requests to
 * ServeControl and runs the others through log, latency, routes and stall. One mutex, mu_, guards
 * state, behaviours and log; the public methods take it themselves, so they must not be called
 * with it held unless they leave it alone, as BaseURL does. Start makes the TLS identity, then the
 * settings, then the server, and Stop wakes waiting requests before it stops the server.
 */
#include "dyn-emulator/emulator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "base/format.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "dyn-emulator/certificates.h"
#include "dyn-emulator/control_endpoint.h"
#include "dyn-emulator/https_server.h"
#include "dyn-emulator/internal/behaviours.h"
#include "dyn-emulator/internal/routes.h"
#include "dyn-emulator/internal/state.h"

// The emulator's glue: start-up and shutdown, the control endpoints, the request log and the
// latency, around the routes (internal/routes.h), the state they serve (internal/state.h) and
// the behaviours switched on at run time (internal/behaviours.h).

namespace dyn_emulator {
namespace {

constexpr std::string_view kControlPrefix = "/_emulator/";

// Without a '?' find gives npos and the whole target is kept; "/REST/Zone?x=1" gives "/REST/Zone".
// The view points into the target and must not outlive it.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

std::optional<std::string> LoggedRequest::Header(std::string_view name) const {
  const std::string* value = FindHeader(headers, name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(*value);
}

// Its members are public because the Emulator methods lock mu_ and work on them directly. api_
// keeps pointers to state_ and behaviours_, so an Impl must stay at the address where it was made.
// server_ comes last so that it is destroyed first, before the members its handler uses.
class Emulator::Impl {
 public:
  Impl(Emulator* owner, const Options& options) : owner_(owner), options_(options) {}

  base::Status Start();
  // What Start sets up besides the server.
  void Configure();
  void Stop();
  HttpResponse Handle(const HttpRequest& request);

  // Marks the answer to the request of sequence number `seq` as written.
  void answerWritten(uint64_t seq);

  mutable base::Mutex mu_;
  base::CondVar stop_cv_;
  mutable base::CondVar written_cv_;
  bool stopping_ GUARDED_BY(mu_) = false;
  internal::State state_ GUARDED_BY(mu_);
  internal::Behaviours behaviours_ GUARDED_BY(mu_);
  // Grows and is cleared together with written_, so an index means the same request in both.
  std::vector<LoggedRequest> log_ GUARDED_BY(mu_);
  // Whether the answer to log_[i] has been written whole.
  std::vector<bool> written_ GUARDED_BY(mu_);
  uint64_t log_base_ GUARDED_BY(mu_) = 0;  // sequence number of log_[0]

  Emulator* owner_;
  const Options options_;
  internal::Api api_{&state_, &behaviours_};
  std::string ca_file_;
  std::filesystem::path temp_dir_;
  std::string control_token_;
  std::unique_ptr<HttpsServer> server_;
};

base::Status Emulator::Impl::Start() {
  ServerIdentity identity;
  // True when exactly one of the two is given; both or neither are fine.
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
      // mkdtemp replaces the X characters in place, so afterwards pattern holds the real directory
      // name.
      std::string pattern = (std::filesystem::temp_directory_path() / "dyn-emulator-XXXXXX");
      if (mkdtemp(pattern.data()) == nullptr) {
        return base::Failf("cannot make a temporary directory: %s", std::strerror(errno));
      }
      // Set only for a directory made here, which Stop removes. A CA file path from the options
      // leaves it empty, so that file stays.
      temp_dir_ = pattern;
      ca_file_ = (temp_dir_ / "ca.pem").string();
    }
    std::ofstream out(ca_file_, std::ios::binary | std::ios::trunc);
    out << identity.ca_pem;
    // Closing flushes the buffer, so the test below also sees a write that fails only then.
    out.close();
    if (!out) return base::Failf("cannot write the CA certificate to %s", ca_file_);
  }
  // Must come before the server starts: a request may arrive at once, and Handle reads
  // control_token_ without the lock.
  Configure();
  ASSIGN_OR_RETURN(server_, HttpsServer::Start(options_.port, identity,
                                               [this](const HttpRequest& r) { return Handle(r); }));
  return base::Ok();
}

void Emulator::Impl::Configure() {
  base::MutexLock lock(mu_);
  state_.session_limits = options_.sessions;
  state_.rate_limit = options_.rate_limit;
  state_.session_changesets = options_.session_changesets;
  control_token_ =
      options_.control_token.empty() ? internal::RandomHex(16) : options_.control_token;
}

// May run more than once, since a failed Start calls it and the destructor calls it again: server_
// may be null, and temp_dir_ is cleared after its removal.
void Emulator::Impl::Stop() {
  {
    // Released before the server is stopped, because a Handle woken from its wait needs mu_ again
    // to finish.
    base::MutexLock lock(mu_);
    stopping_ = true;
  }
  stop_cv_.SignalAll();
  if (server_) server_->Stop();
  if (!temp_dir_.empty()) {
    // With an error_code remove_all reports a failure instead of throwing, which matters because
    // the destructor runs this.
    std::error_code ignored;
    std::filesystem::remove_all(temp_dir_, ignored);
    temp_dir_.clear();
  }
}

HttpResponse Emulator::Impl::Handle(const HttpRequest& request) {
  std::string_view path = pathOf(request.target);
  if (path.starts_with(kControlPrefix)) {
    // Handled before mu_ is taken, because ServeControl calls Emulator methods that lock it.
    // Control requests are therefore neither logged nor delayed.
    const std::string* given = FindHeader(request.headers, "Emulator-Control-Token");
    if (given == nullptr || !internal::SameSecret(*given, control_token_)) {
      return JsonResponse(403, {{"error", "missing or wrong Emulator-Control-Token"}});
    }
    return ServeControl(*owner_, request.method, std::string(path.substr(kControlPrefix.size())),
                        request.body);
  }

  base::MutexLock lock(mu_);
  const uint64_t seq = log_base_ + log_.size();
  // The status stays 0 until the answer is known, so a reader of the log can see a request that is
  // still waiting.
  log_.push_back(LoggedRequest{request.method, request.target, request.headers, request.body, 0});
  written_.push_back(false);
  const auto stopping = [this]() REQUIRES(mu_) { return stopping_; };
  // The wait gives up mu_, so other requests proceed meanwhile, and Stop ends it early.
  if (auto delay = behaviours_.LatencyFor(request.method, path); delay.count() > 0) {
    stop_cv_.WaitUntil(mu_, internal::Clock::now() + delay, stopping);
  }
  internal::Served served = api_.Serve(request, path, owner_->BaseURL());
  HttpResponse& response = served.response;
  const bool answered =
      response.ending == Ending::kComplete || response.ending == Ending::kCutShort;
  // ClearRequests may have run during the wait: with seq 4 and log_base_ now 5 the entry is gone
  // and the status is dropped.
  if (seq >= log_base_ && seq - log_base_ < log_.size()) {
    log_[seq - log_base_].status = answered ? response.status : 0;
  }
  // Waits after the status is logged, so the entry is complete while the answer is still held
  // back.
  if (served.stall.count() > 0) {
    stop_cv_.WaitUntil(mu_, internal::Clock::now() + served.stall, stopping);
  }
  if (options_.log_to_stderr) {
    std::fprintf(stderr, "dyn-emulator: %s %s -> %d\n", request.method.c_str(),
                 request.target.c_str(), answered ? response.status : 0);
  }
  // Captures the sequence number and not an index, which ClearRequests would make stale.
  response.written = [this, seq] { answerWritten(seq); };
  return response;
}

void Emulator::Impl::answerWritten(uint64_t seq) {
  {
    base::MutexLock lock(mu_);
    if (seq >= log_base_ && seq - log_base_ < written_.size()) written_[seq - log_base_] = true;
  }
  written_cv_.SignalAll();
}

base::Result<std::unique_ptr<Emulator>> Emulator::Start(const Options& options) {
  // Built in two steps because Impl needs the address of its owner.
  std::unique_ptr<Emulator> emulator(new Emulator(nullptr));
  emulator->impl_ = std::make_unique<Impl>(emulator.get(), options);
  if (auto started = emulator->impl_->Start(); !started) {
    emulator->impl_->Stop();
    return base::Failf("dyn-emulator: %s", started.error().message());
  }
  return emulator;
}

std::unique_ptr<Emulator> Emulator::InProcess(const Options& options) {
  std::unique_ptr<Emulator> emulator(new Emulator(nullptr));
  emulator->impl_ = std::make_unique<Impl>(emulator.get(), options);
  emulator->impl_->Configure();
  return emulator;
}

// The copy takes over token, state and behaviours, but has no server and starts with an empty log.
// Configure is not needed, since the limits are part of state_.
std::unique_ptr<Emulator> Emulator::CopyInProcess() const {
  std::unique_ptr<Emulator> copy(new Emulator(nullptr));
  copy->impl_ = std::make_unique<Impl>(copy.get(), impl_->options_);
  copy->impl_->control_token_ = impl_->control_token_;
  base::MutexLock lock(impl_->mu_);
  // The copy is no one else's yet; its lock is taken for the analysis' sake.
  base::MutexLock copy_lock(copy->impl_->mu_);
  copy->impl_->state_ = impl_->state_;
  copy->impl_->behaviours_ = impl_->behaviours_;
  return copy;
}

// An answer obtained here counts for WaitForAnswer only once the caller invokes its written
// callback.
HttpResponse Emulator::Serve(const HttpRequest& request) { return impl_->Handle(request); }

Emulator::Emulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Emulator::~Emulator() { Stop(); }
void Emulator::Stop() { impl_->Stop(); }
int Emulator::Port() const {
  return impl_->server_ ? impl_->server_->Port() : impl_->options_.port;
}
std::string Emulator::BaseURL() const { return base::Sprintf("https://127.0.0.1:%d/REST", Port()); }
std::string Emulator::CAFile() const { return impl_->ca_file_; }
std::string Emulator::ControlToken() const { return impl_->control_token_; }

void Emulator::AddUser(const std::string& customer, const std::string& user,
                       const std::string& password) {
  base::MutexLock lock(impl_->mu_);
  impl_->state_.AddUser(customer, user, password);
}

void Emulator::AddZone(const std::string& zone) {
  base::MutexLock lock(impl_->mu_);
  impl_->state_.AddZone(zone);
}

base::Result<std::string> Emulator::AddRecord(const std::string& zone, const std::string& fqdn,
                                              const std::string& type, const nlohmann::json& rdata,
                                              int64_t ttl) {
  base::MutexLock lock(impl_->mu_);
  return impl_->state_.AddRecord(zone, fqdn, type, rdata, ttl);
}

// Drops pending changes and published records at once, leaving the SOA record, serial and publish
// count alone. An unknown zone is ignored.
void Emulator::ClearRecords(const std::string& zone) {
  base::MutexLock lock(impl_->mu_);
  auto it = impl_->state_.zones.find(zone);
  if (it == impl_->state_.zones.end()) return;
  internal::ZoneState& state = it->second;
  state.changesets.clear();
  // Collected first so that nothing is erased from the container while it is walked.
  std::vector<int64_t> ids;
  for (const auto& [id, record] : state.published.All()) {
    if (id != state.soa_id) ids.push_back(id);
  }
  for (const int64_t id : ids) state.published.Erase(id);
}

// Lays the pending changes of every changeset over the published records. With 1 and 2 published,
// and a changeset that deletes 2 and adds 3, the result is 1 and 3, in order of id. The map's
// pointers lead into state_, so records are copied out before the lock goes.
std::vector<StoredRecord> Emulator::Records(const std::string& zone) const {
  base::MutexLock lock(impl_->mu_);
  auto it = impl_->state_.zones.find(zone);
  if (it == impl_->state_.zones.end()) return {};
  std::map<int64_t, const StoredRecord*> records;
  for (const auto& [id, record] : it->second.published.All()) records[id] = &record;
  for (const auto& [owner, changeset] : it->second.changesets) {
    for (const auto& [id, change] : changeset.changes) {
      // An empty change stands for a deletion.
      if (change) {
        records[id] = &*change;
      } else {
        records.erase(id);
      }
    }
  }
  std::vector<StoredRecord> out;
  for (const auto& [id, record] : records) {
    if (record->type != "SOA") out.push_back(*record);
  }
  return out;
}

std::vector<StoredRecord> Emulator::PublishedRecords(const std::string& zone) const {
  base::MutexLock lock(impl_->mu_);
  std::vector<StoredRecord> out;
  auto it = impl_->state_.zones.find(zone);
  if (it == impl_->state_.zones.end()) return out;
  for (const auto& [id, record] : it->second.published.All()) {
    if (record.type != "SOA") out.push_back(record);
  }
  return out;
}

std::optional<ZoneInfo> Emulator::Zone(const std::string& zone) const {
  base::MutexLock lock(impl_->mu_);
  auto it = impl_->state_.zones.find(zone);
  if (it == impl_->state_.zones.end()) return std::nullopt;
  return ZoneInfo{zone, it->second.serial, it->second.PendingChanges(), it->second.publish_count};
}

void Emulator::ExpireSessions() {
  base::MutexLock lock(impl_->mu_);
  // Tokens are copied first, so that CloseSession may change the session map.
  std::vector<std::string> tokens;
  for (const auto& [token, session] : impl_->state_.sessions) tokens.push_back(token);
  for (const std::string& token : tokens) impl_->state_.CloseSession(token);
}

void Emulator::SetSessionLimits(SessionLimits limits) {
  base::MutexLock lock(impl_->mu_);
  impl_->state_.session_limits = limits;
}

void Emulator::SetRateLimit(RateLimit limit) {
  base::MutexLock lock(impl_->mu_);
  impl_->state_.rate_limit = limit;
  // Counting starts afresh under the new limit, but limited_until is kept, so a 429 period already
  // running goes on.
  for (auto& [customer, window] : impl_->state_.rate_windows) window.counted = 0;
}

void Emulator::LimitRequests(const std::string& customer, std::chrono::seconds duration) {
  base::MutexLock lock(impl_->mu_);
  // Creates the window of a customer not seen before. A new duration replaces the old end, so it
  // can also shorten it; 0 moves the end to now.
  impl_->state_.rate_windows[customer].limited_until = internal::Clock::now() + duration;
}

void Emulator::SetNewIdsOnUpdate(bool on) {
  base::MutexLock lock(impl_->mu_);
  impl_->state_.new_ids_on_update = on;
}

void Emulator::SetTerseAnswers(bool on) {
  base::MutexLock lock(impl_->mu_);
  impl_->state_.terse_answers = on;
}

base::Status Emulator::AddJob(JobBehaviour job) {
  // Compiled before locking and before job is moved from; a match that does not compile returns
  // its error with nothing added. AddFault and SetLatency work the same way.
  ASSIGN_OR_RETURN(internal::CompiledMatch match, internal::CompileMatch(job.match));
  base::MutexLock lock(impl_->mu_);
  impl_->behaviours_.AddJob(std::move(match), std::move(job));
  return base::Ok();
}

base::Status Emulator::AddFault(FaultBehaviour fault) {
  ASSIGN_OR_RETURN(internal::CompiledMatch match, internal::CompileMatch(fault.match));
  base::MutexLock lock(impl_->mu_);
  impl_->behaviours_.AddFault(std::move(match), std::move(fault));
  return base::Ok();
}

base::Status Emulator::SetLatency(std::chrono::milliseconds delay, const RequestMatch& match) {
  ASSIGN_OR_RETURN(internal::CompiledMatch compiled, internal::CompileMatch(match));
  base::MutexLock lock(impl_->mu_);
  impl_->behaviours_.SetLatency(delay, std::move(compiled));
  return base::Ok();
}

void Emulator::ClearBehaviours() {
  base::MutexLock lock(impl_->mu_);
  impl_->behaviours_.Clear();
}

std::vector<LoggedRequest> Emulator::Requests() const {
  base::MutexLock lock(impl_->mu_);
  return impl_->log_;
}

// Checks the whole log each time an answer is written, so one written before the call counts too,
// unless ClearRequests removed it. match runs with mu_ held and must not call Emulator methods
// that lock it.
bool Emulator::WaitForAnswer(const std::function<bool(const LoggedRequest&)>& match,
                             std::chrono::milliseconds timeout) const {
  Impl& impl = *impl_;
  base::MutexLock lock(impl.mu_);
  return impl.written_cv_.WaitFor(impl.mu_, timeout, [&]() REQUIRES(impl.mu_) {
    for (size_t i = 0; i < impl.log_.size(); ++i) {
      if (impl.written_[i] && match(impl.log_[i])) return true;
    }
    return false;
  });
}

void Emulator::ClearRequests() {
  base::MutexLock lock(impl_->mu_);
  // Must precede the clear, as it needs the old size. After three requests the base goes from 0 to
  // 3, and the next request gets number 3 at index 0.
  impl_->log_base_ += impl_->log_.size();
  impl_->log_.clear();
  impl_->written_.clear();
}

int64_t Emulator::AcceptedConnections() const {
  return impl_->server_ ? impl_->server_->AcceptedConnections() : 0;
}

}  // namespace dyn_emulator
