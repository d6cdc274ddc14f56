/*
 * Keeps the emulator's accounts, sessions and zones in memory, and layers unpublished edits over
 * live records. A zone's published records sit in a RecordSet, while edits collect in a changeset
 * filed under an owner, which is the session token or one key shared by all sessions. ZoneView
 * reads through that layer: a pending change hides the published record with the same identifier
 * until Publish merges it. Closing a session discards its own unpublished edits, whereas AddZone
 * and AddRecord write straight to the published set.
 */
#include "dyn-emulator/internal/state.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/format.h"

namespace dyn_emulator::internal {
namespace {

// Returns the 32 raw digest bytes, not hexadecimal. The length is passed explicitly because the
// bytes may include zeros. The salt goes first, in the text form in which it is stored.
std::string digestOf(const std::string& salt, const std::string& password) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  std::string input = salt + password;
  EVP_Digest(input.data(), input.size(), out, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(out), size);
}

}  // namespace

// Each byte becomes two digits, high half first, so 0xa7 gives "a7" and 20 bytes give a
// 40-character token. A failing random source throws rather than yielding a predictable value.
std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    base::ThrowProgrammingError("the random source failed");
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes);
  for (unsigned char b : raw) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

bool SameSecret(const std::string& a, const std::string& b) {
  // The size test must come first, since the comparison reads a.size() bytes from both strings.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool InZone(const std::string& fqdn, const std::string& zone) {
  // The dot test stops a mere suffix from matching. For zone "example.com", "a.example.com" has
  // its dot at index 13 - 11 - 1 = 1 and passes, while "badexample.com" has 'd' at index 2 and
  // fails.
  return fqdn == zone || (fqdn.size() > zone.size() && fqdn.ends_with(zone) &&
                          fqdn[fqdn.size() - zone.size() - 1] == '.');
}

void State::AddUser(const std::string& customer, const std::string& user,
                    const std::string& password) {
  Credential credential;
  // A fresh salt on every call means that setting the same password again still changes the stored
  // digest.
  credential.salt = RandomHex(16);
  credential.digest = digestOf(credential.salt, password);
  customers[customer][user] = std::move(credential);
}

bool State::CheckPassword(const std::string& customer, const std::string& user,
                          const std::string& password) const {
  auto c = customers.find(customer);
  if (c == customers.end()) return false;
  auto u = c->second.find(user);
  if (u == c->second.end()) return false;
  return SameSecret(digestOf(u->second.salt, password), u->second.digest);
}

const StoredRecord* RecordSet::Find(int64_t id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &it->second;
}

void RecordSet::Put(StoredRecord record) {
  const int64_t id = std::stoll(record.id);
  // The name is indexed before the record is moved from on the next line. The identifier must be
  // decimal text, or std::stoll throws.
  by_name_[record.fqdn].insert(id);
  by_id_.insert_or_assign(id, std::move(record));
}

void RecordSet::Erase(int64_t id) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return;
  // The name entry is looked up through the stored record, so by_id_ has to be erased last.
  // Dropping an emptied set is what lets At answer null for a name without records.
  auto name = by_name_.find(it->second.fqdn);
  name->second.erase(id);
  if (name->second.empty()) by_name_.erase(name);
  by_id_.erase(it);
}

const std::set<int64_t>* RecordSet::At(const std::string& fqdn) const {
  auto it = by_name_.find(fqdn);
  return it == by_name_.end() ? nullptr : &it->second;
}

int ZoneState::PendingChanges() const {
  int n = 0;
  // An identifier counts once per changeset however often it was edited, but twice if two owners
  // changed it.
  for (const auto& [owner, changeset] : changesets) n += static_cast<int>(changeset.changes.size());
  return n;
}

const Changeset* ZoneView::changeset() const {
  auto it = zone_.changesets.find(owner_);
  return it == zone_.changesets.end() ? nullptr : &it->second;
}

const StoredRecord* ZoneView::Find(int64_t id) const {
  if (const Changeset* pending = changeset()) {
    auto it = pending->changes.find(id);
    // An entry holding nullopt is a pending deletion, so the answer is null even though the
    // published record still exists.
    if (it != pending->changes.end()) return it->second ? &*it->second : nullptr;
  }
  return zone_.published.Find(id);
}

std::vector<int64_t> ZoneView::IdsAt(const std::string* fqdn) const {
  std::set<int64_t> ids;
  const Changeset* pending = changeset();
  if (fqdn == nullptr) {
    for (const auto& [id, record] : zone_.published.All()) ids.insert(id);
    if (pending != nullptr) {
      for (const auto& [id, change] : pending->changes) ids.insert(id);
    }
  } else {
    if (const std::set<int64_t>* at = zone_.published.At(*fqdn)) ids = *at;
    if (pending != nullptr) {
      if (auto it = pending->names.find(*fqdn); it != pending->names.end()) {
        ids.insert(it->second.begin(), it->second.end());
      }
    }
  }
  // The set has merged both sources without duplicates, but it may still hold identifiers deleted
  // in the changeset or moved to another name there. Looking each one up through Find drops them.
  std::vector<int64_t> live;
  for (const int64_t id : ids) {
    const StoredRecord* record = Find(id);
    if (record != nullptr && (fqdn == nullptr || record->fqdn == *fqdn)) live.push_back(id);
  }
  return live;
}

void ZoneView::Put(StoredRecord record) {
  Changeset& pending = zone_.changesets[owner_];
  const int64_t id = std::stoll(record.id);
  pending.names[record.fqdn].insert(id);
  pending.changes.insert_or_assign(id, std::move(record));
}

void ZoneView::Erase(const StoredRecord& record) {
  Changeset& pending = zone_.changesets[owner_];
  // `record` may be the very entry in `changes` that Find returned, so its identifier and name are
  // read before the entry is overwritten. The caller must not use the reference afterwards.
  const int64_t id = std::stoll(record.id);
  pending.names[record.fqdn].insert(id);
  pending.changes.insert_or_assign(id, std::nullopt);
}

int ZoneView::Publish() {
  auto it = zone_.changesets.find(owner_);
  if (it == zone_.changesets.end()) return 0;
  const int changes = static_cast<int>(it->second.changes.size());
  // A record both created and deleted before publishing still counts as one change, and its Erase
  // finds nothing to remove.
  for (auto& [id, change] : it->second.changes) {
    if (change) {
      zone_.published.Put(std::move(*change));
    } else {
      zone_.published.Erase(id);
    }
  }
  zone_.changesets.erase(it);
  return changes;
}

std::string State::OpenSession(const std::string& customer, const std::string& user) {
  std::string token = RandomHex(20);
  const auto now = Clock::now();
  sessions[token] = Session{customer, user, now, now, 0};
  return token;
}

bool State::ValidSession(const std::string& token) {
  auto it = sessions.find(token);
  if (token.empty() || it == sessions.end()) return false;
  const auto now = Clock::now();
  Session& session = it->second;
  // A zero max_requests or max_age switches that limit off, while the idle limit always applies.
  // With max_requests at 3, three calls succeed with counts 0, 1 and 2, and the fourth finds 3 and
  // closes the session.
  const bool stale =
      now - session.last_used > session_limits.idle ||
      (session_limits.max_requests > 0 && session.requests >= session_limits.max_requests) ||
      (session_limits.max_age.count() > 0 && now - session.opened >= session_limits.max_age);
  if (stale) {
    CloseSession(token);
    return false;
  }
  session.last_used = now;
  session.requests++;
  return true;
}

void State::CloseSession(const std::string& token) {
  sessions.erase(token);
  // With a shared changeset the edits do not belong to one session, so they survive its end.
  if (!session_changesets) return;
  for (auto& [name, zone] : zones) zone.changesets.erase(token);
}

std::optional<std::string> State::CustomerOf(const std::string& token) const {
  auto it = sessions.find(token);
  if (token.empty() || it == sessions.end()) return std::nullopt;
  return it->second.customer;
}

void State::AddZone(const std::string& zone) {
  auto [it, added] = zones.try_emplace(zone);
  if (!added) return;
  StoredRecord soa;
  // The identifier is kept in the zone too, so the SOA can be found without a search.
  it->second.soa_id = next_zone_record_id++;
  soa.id = std::to_string(it->second.soa_id);
  soa.zone = zone;
  soa.fqdn = zone;
  soa.type = "SOA";
  soa.ttl = 3600;
  soa.rdata = {{"mname", "ns1.p01.dynect.net"},
               {"rname", "hostmaster." + zone},
               {"serial", 1},
               {"refresh", 3600},
               {"retry", 600},
               {"expire", 604800},
               {"minimum", 1800}};
  it->second.published.Put(std::move(soa));
}

base::Result<std::string> State::AddRecord(const std::string& zone, const std::string& fqdn,
                                           const std::string& type, nlohmann::json rdata,
                                           int64_t ttl) {
  auto it = zones.find(zone);
  if (it == zones.end()) return base::Failf("no zone %q", zone);
  if (!InZone(fqdn, zone)) return base::Failf("%q is not in zone %q", fqdn, zone);
  // The number is taken only after both checks, so a refused record uses up no identifier.
  const int64_t id = next_record_id++;
  StoredRecord record;
  record.id = std::to_string(id);
  record.zone = zone;
  record.fqdn = fqdn;
  record.type = type;
  record.ttl = ttl;
  record.rdata = std::move(rdata);
  it->second.published.Put(std::move(record));
  return std::to_string(id);
}

}  // namespace dyn_emulator::internal
