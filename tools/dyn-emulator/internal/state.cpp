/*
 * Keeps the emulator's users, sessions and records in plain maps. AddUser stores a fresh random
 * salt with the digest of salt and password, and CheckPassword repeats that digest with the stored
 * salt to compare. OpenSession hands out a random token, which ValidSession later looks up, renews
 * or drops. AddRecord files a record under a zone that must already exist and counts it as a
 * pending change.
 */
#include "dyn-emulator/internal/state.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/format.h"

namespace dyn_emulator::internal {
namespace {

std::string digestOf(const std::string& salt, const std::string& password) {
  // The buffer has room for OpenSSL's largest digest; SHA-256 fills 32 bytes and `size` says so.
  // The result is raw bytes, not hexadecimal.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  std::string input = salt + password;
  EVP_Digest(input.data(), input.size(), out, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(out), size);
}

}  // namespace

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    base::ThrowProgrammingError("the random source failed");
  }
  std::string out;
  for (unsigned char b : raw) out += base::Sprintf("%02x", b);
  return out;
}

bool SameSecret(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp reads the same number of bytes from both, so unequal lengths must be ruled out
  // first.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool InZone(const std::string& fqdn, const std::string& zone) {
  // The dot check keeps "badexample.com" out of "example.com", while "a.example.com" has its dot
  // at 13 - 11 - 1 = 1 and passes. Case matters.
  return fqdn == zone || (fqdn.size() > zone.size() && fqdn.ends_with(zone) &&
                          fqdn[fqdn.size() - zone.size() - 1] == '.');
}

void State::AddUser(const std::string& customer, const std::string& user,
                    const std::string& password) {
  Credential credential;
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

std::string State::OpenSession(const std::string& customer, const std::string& user) {
  std::string token = RandomHex(20);
  sessions[token] = Session{customer, user, Clock::now()};
  return token;
}

bool State::ValidSession(const std::string& token, std::chrono::seconds idle_timeout) {
  auto it = sessions.find(token);
  if (token.empty() || it == sessions.end()) return false;
  auto now = Clock::now();
  // A session idle for exactly the timeout still counts as live.
  if (now - it->second.last_used > idle_timeout) {
    sessions.erase(it);
    return false;
  }
  it->second.last_used = now;
  return true;
}

base::Result<std::string> State::AddRecord(const std::string& zone, const std::string& fqdn,
                                           const std::string& type, nlohmann::json rdata,
                                           int64_t ttl) {
  auto it = zones.find(zone);
  if (it == zones.end()) return base::Failf("no zone %q", zone);
  if (!InZone(fqdn, zone)) return base::Failf("%q is not in zone %q", fqdn, zone);
  // The identifier is taken only after both checks, so a refused record uses up no number.
  const int64_t id = next_record_id++;
  StoredRecord record;
  record.id = std::to_string(id);
  record.zone = zone;
  record.fqdn = fqdn;
  record.type = type;
  record.ttl = ttl;
  record.rdata = std::move(rdata);
  it->second.records.emplace(id, std::move(record));
  it->second.pending_changes++;
  return std::to_string(id);
}

}  // namespace dyn_emulator::internal
