// The emulated API's data: customers and their users, sessions, zones with their published
// records and pending changesets, the rate limit's windows, and the jobs started by a job
// behaviour.
//
// Not thread-safe: the Emulator guards one State with its mutex, and every function here is
// called with that mutex held.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "dyn-emulator/emulator.h"
#include "dyn-emulator/https_server.h"

namespace dyn_emulator::internal {

using Clock = std::chrono::steady_clock;

// Passwords are kept only as a salted SHA-256 digest.
struct Credential {
  std::string salt;
  std::string digest;
};

// Records indexed by identifier (in creation order, as listings come) and by name, so that a
// record operation costs the same in a zone of ten records and of ten thousand.
class RecordSet {
 public:
  // The record with identifier `id`, or null.
  const StoredRecord* Find(int64_t id) const;
  // Adds `record`, or replaces the one with its identifier.
  void Put(StoredRecord record);
  void Erase(int64_t id);
  // The identifiers of the records at `fqdn`, ascending; null when there are none.
  const std::set<int64_t>* At(const std::string& fqdn) const;
  const std::map<int64_t, StoredRecord>& All() const { return by_id_; }

 private:
  std::map<int64_t, StoredRecord> by_id_;
  std::unordered_map<std::string, std::set<int64_t>> by_name_;
};

// Changes not yet published: a record made or changed, or nullopt for one deleted. `names`
// holds the fqdn of every identifier changed, a deleted one's included.
struct Changeset {
  std::map<int64_t, std::optional<StoredRecord>> changes;
  std::unordered_map<std::string, std::set<int64_t>> names;
};

struct ZoneState {
  int64_t serial = 1;
  int publish_count = 0;
  int64_t soa_id = 0;
  // The live zone.
  RecordSet published;
  // The pending changes by owner: a session's token, or "" for the zone-wide changeset.
  std::map<std::string, Changeset> changesets;

  // Pending changes of every owner.
  int PendingChanges() const;
};

// What a session sees of a zone: the published records with its own changeset applied.
class ZoneView {
 public:
  ZoneView(ZoneState& zone, const std::string& owner) : zone_(zone), owner_(owner) {}

  const StoredRecord* Find(int64_t id) const;
  // The identifiers at `fqdn` (every one when `fqdn` is null), ascending.
  std::vector<int64_t> IdsAt(const std::string* fqdn) const;
  void Put(StoredRecord record);
  void Erase(const StoredRecord& record);
  // Makes the owner's changes live; returns how many there were.
  int Publish();

 private:
  const Changeset* changeset() const;
  ZoneState& zone_;
  const std::string owner_;
};

struct Session {
  std::string customer;
  std::string user;
  Clock::time_point opened;
  Clock::time_point last_used;
  int64_t requests = 0;
};

struct RateWindow {
  int64_t counted = 0;
  Clock::time_point limited_until{};
};

// A request turned into a job: polled until it answers its final result.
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

struct State {
  std::map<std::string, std::map<std::string, Credential>> customers;
  std::map<std::string, Session> sessions;
  std::map<std::string, ZoneState> zones;
  std::map<int64_t, Job> jobs;
  std::map<std::string, RateWindow> rate_windows;  // by customer
  RateLimit rate_limit;
  SessionLimits session_limits;
  // Whether each session has a changeset of its own (the API's model) or all share the zone's.
  bool session_changesets = true;
  int64_t next_record_id = 1;
  // The records that come with a zone (its SOA) take identifiers of a range of their own, so
  // that the first record made through the API is 1.
  int64_t next_zone_record_id = 900000001;
  // An update moves the record to a new identifier, which its answer names.
  bool new_ids_on_update = false;
  // A create's or an update's answer names only the record's identifier, not the whole record.
  bool terse_answers = false;
  // Every answer carries a fresh "job_id", as the real API's do; jobs take theirs from here too.
  int64_t next_job_id = 1;

  // Adds the user, or gives an existing one a new password.
  void AddUser(const std::string& customer, const std::string& user, const std::string& password);
  // Whether `password` is the user's; compared in constant time.
  bool CheckPassword(const std::string& customer, const std::string& user,
                     const std::string& password) const;
  // A new session for the user; returns its token.
  std::string OpenSession(const std::string& customer, const std::string& user);
  // Whether `token` names a live session (within `session_limits`); a live one counts as used
  // now, a stale one is closed.
  bool ValidSession(const std::string& token);
  // Ends the session and drops its changesets.
  void CloseSession(const std::string& token);
  // The customer of the session `token`, if any, without counting it as used.
  std::optional<std::string> CustomerOf(const std::string& token) const;
  // Adds an empty zone with its SOA record, published; an existing zone stays as it is.
  void AddZone(const std::string& zone);
  // Adds a record to an existing zone, published at once; returns its identifier.
  base::Result<std::string> AddRecord(const std::string& zone, const std::string& fqdn,
                                      const std::string& type, nlohmann::json rdata, int64_t ttl);
  // The changeset owner of the session `token`.
  std::string OwnerOf(const std::string& token) const {
    return session_changesets ? token : std::string();
  }
};

// `bytes` random bytes as lower-case hexadecimal.
std::string RandomHex(size_t bytes);
// Compares two secrets in time that depends only on their length.
bool SameSecret(const std::string& a, const std::string& b);
// Whether `fqdn` is `zone` or a name below it.
bool InZone(const std::string& fqdn, const std::string& zone);

}  // namespace dyn_emulator::internal
