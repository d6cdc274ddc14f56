// The emulated API's data: customers and their users, sessions, zones with their records, and
// the jobs started by a job behaviour.
//
// Not thread-safe: the Emulator guards one State with its mutex, and every function here is
// called with that mutex held.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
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
  int64_t next_record_id = 1;
  // An update moves the record to a new identifier, which its answer names.
  bool new_ids_on_update = false;
  // Every answer carries a fresh "job_id", as the real API's do; jobs take theirs from here too.
  int64_t next_job_id = 1;

  // Adds the user, or gives an existing one a new password.
  void AddUser(const std::string& customer, const std::string& user, const std::string& password);
  // Whether `password` is the user's; compared in constant time.
  bool CheckPassword(const std::string& customer, const std::string& user,
                     const std::string& password) const;
  // A new session for the user; returns its token.
  std::string OpenSession(const std::string& customer, const std::string& user);
  // Whether `token` names a session used within `idle_timeout`; a live one counts as used now,
  // a stale one is closed.
  bool ValidSession(const std::string& token, std::chrono::seconds idle_timeout);
  // Adds a record to an existing zone; returns its identifier.
  base::Result<std::string> AddRecord(const std::string& zone, const std::string& fqdn,
                                      const std::string& type, nlohmann::json rdata, int64_t ttl);
};

// `bytes` random bytes as lower-case hexadecimal.
std::string RandomHex(size_t bytes);
// Compares two secrets in time that depends only on their length.
bool SameSecret(const std::string& a, const std::string& b);
// Whether `fqdn` is `zone` or a name below it.
bool InZone(const std::string& fqdn, const std::string& zone);

}  // namespace dyn_emulator::internal
