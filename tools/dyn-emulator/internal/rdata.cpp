/*
 * Checks record data against a table of record types and rewrites it in one stored form.
 * NormalizeRData finds the type's row and walks its keys in order, taking each value from the
 * request, then from the prior record, then from the key's fallback. Values from the first two
 * sources pass through normalizeValue, which turns numbers into integers and refuses bad text or
 * addresses. The table is built on first use and not changed afterwards, so adding a type or a key
 * means editing its row and no other code.
 */
#include "dyn-emulator/internal/rdata.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <arpa/inet.h>

#include "base/format.h"
#include "base/parse_int.h"

namespace dyn_emulator::internal {
namespace {

using json = nlohmann::json;

enum class Kind {
  kText,      // a string
  kIPv4,      // a string holding an IPv4 address
  kIPv6,      // a string holding an IPv6 address
  kNumber,    // an integer from `low` to `high`
  kMnemonic,  // an integer like kNumber, or a mnemonic word (DNSSEC algorithms, CERT types)
};

// One key of a record type and the rule for its value. `low` and `high` are inclusive and matter
// for the two numeric kinds alone. The field order counts, because the helpers below and the
// address rows fill it by position.
struct Key {
  const char* name;
  Kind kind = Kind::kText;
  int64_t low = 0;
  int64_t high = 0;
  bool required = true;
  // For a key that is not required: what it holds when left out; null for nothing.
  json fallback = nullptr;
  // A required text may be the empty string (NAPTR's flags, services and regexp).
  bool may_be_empty = false;
};

struct RecordType {
  const char* type;
  std::vector<Key> keys;  // in presentation order
};

constexpr int64_t k8 = 255;
constexpr int64_t k16 = 65535;
constexpr int64_t k32 = 4294967295;

Key text(const char* name) { return Key{name}; }
// A `high` of 0 admits just the value 0, as for the version of LOC.
Key number(const char* name, int64_t high) { return Key{name, Kind::kNumber, 0, high}; }
Key mnemonic(const char* name, int64_t high) { return Key{name, Kind::kMnemonic, 0, high}; }
// With no fallback given, a key that is left out stays absent from the stored data instead of
// being stored as null.
Key optional(Key key, json fallback = nullptr) {
  key.required = false;
  key.fallback = std::move(fallback);
  return key;
}
// The key stays required: "" is accepted, but leaving the key out is still refused.
Key emptyAllowed(Key key) {
  key.may_be_empty = true;
  return key;
}

std::vector<Key> dnsKey() {
  return {number("flags", k16), number("protocol", k8), mnemonic("algorithm", k8),
          text("public_key")};
}
std::vector<Key> delegationSigner() {
  return {number("keytag", k16), number("algorithm", k8), number("digtype", k8), text("digest")};
}

const std::vector<RecordType>& recordTypes() {
  static const std::vector<RecordType> types = {
      {"A", {{"address", Kind::kIPv4}}},
      {"AAAA", {{"address", Kind::kIPv6}}},
      {"ALIAS", {text("alias")}},
      {"CAA", {optional(number("flags", k8), 0), optional(text("tag")), optional(text("value"))}},
      {"CDNSKEY", dnsKey()},
      {"CDS", delegationSigner()},
      {"CERT",
       {mnemonic("format", k16), number("tag", k16), mnemonic("algorithm", k8),
        text("certificate")}},
      {"CNAME", {text("cname")}},
      {"CSYNC", {number("soa_serial", k32), number("flags", k16), text("types")}},
      {"DHCID", {text("digest")}},
      {"DNAME", {text("dname")}},
      {"DNSKEY", dnsKey()},
      {"DS", delegationSigner()},
      {"IPSECKEY",
       {number("precedence", k8), number("gatetype", 3), number("algorithm", k8), text("gateway"),
        text("public_key")}},
      {"KEY", dnsKey()},
      {"KX", {number("preference", k16), text("exchange")}},
      {"LOC",
       {text("latitude"), text("longitude"), text("altitude"), optional(text("size"), "1"),
        optional(text("horiz_pre"), "10000"), optional(text("vert_pre"), "10"),
        optional(number("version", 0), 0)}},
      {"MX", {number("preference", k16), text("exchange")}},
      {"NAPTR",
       {number("order", k16), number("preference", k16), emptyAllowed(text("flags")),
        emptyAllowed(text("services")), emptyAllowed(text("regexp")), text("replacement")}},
      {"NS", {text("nsdname")}},
      {"NSAP", {text("nsap")}},
      {"PTR", {text("ptrdname")}},
      {"PX", {number("preference", k16), text("map822"), text("mapx400")}},
      {"RP", {text("mbox"), text("txtdname")}},
      // Only the name of the zone's responsible person is the caller's; the rest comes with the
      // zone, and an update may change it.
      {"SOA",
       {optional(text("mname")), text("rname"), optional(number("serial", k32)),
        optional(number("refresh", k32)), optional(number("retry", k32)),
        optional(number("expire", k32)), optional(number("minimum", k32))}},
      {"SPF", {text("txtdata")}},
      {"SRV",
       {number("priority", k16), number("weight", k16), number("port", k16), text("target")}},
      {"SSHFP", {number("algorithm", k8), number("fptype", k8), text("fingerprint")}},
      {"TLSA",
       {number("cert_usage", k8), number("selector", k8), number("match_type", k8),
        text("certificate")}},
      {"TXT", {text("txtdata")}},
  };
  return types;
}

const RecordType* typeNamed(std::string_view type) {
  // The comparison is exact, so "MX" is found and "mx" is not.
  for (const RecordType& t : recordTypes()) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

// The value of a number written with digits only: no sign, within 64 bits.
std::optional<int64_t> digitsValue(std::string_view text) {
  // Testing the first character turns away "-1" and "+1" before the parser sees them, whatever
  // signs it may accept.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  auto n = base::ParseInteger(text);
  return n ? std::optional<int64_t>(*n) : std::nullopt;
}

bool isAddress(int family, const std::string& text) {
  // Sixteen bytes hold an IPv6 address, the larger of the two results; an IPv4 address fills four.
  // The bytes are not used, only the verdict.
  unsigned char buf[16];
  return inet_pton(family, text.c_str(), buf) == 1;
}

// `value` in the stored form of `key`, or the API's message for a value it refuses.
std::optional<std::string> normalizeValue(std::string_view type, const Key& key, json& value) {
  const auto invalid = [&] {
    return base::Sprintf("%s: Invalid rdata field %q: %s", type, key.name, value.dump());
  };
  if (key.kind == Kind::kNumber || key.kind == Kind::kMnemonic) {
    std::optional<int64_t> n;
    // Tested before the signed case because the library counts unsigned numbers as integers too. A
    // value above INT64_MAX would turn negative on conversion, so it leaves `n` unset and is
    // refused below.
    if (value.is_number_unsigned()) {
      if (value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) n = value.get<int64_t>();
    } else if (value.is_number_integer()) {
      n = value.get<int64_t>();
    } else if (value.is_string()) {
      n = digitsValue(value.get_ref<const std::string&>());
      // Reached when the string is not a number: "RSASHA256" is kept for an algorithm key, without
      // a check against known words. "300" does parse, so it goes on to the range check and fails
      // against a limit of 255.
      if (!n && key.kind == Kind::kMnemonic && !value.get_ref<const std::string&>().empty()) {
        return std::nullopt;  // a mnemonic, kept as written
      }
    }
    // `n` is still unset for fractions, booleans, null, arrays, objects and strings that are not
    // numbers, so all of these are refused here. The string "10" passes for an MX preference and
    // is stored as the integer 10.
    if (!n || *n < key.low || *n > key.high) return invalid();
    value = *n;
    return std::nullopt;
  }
  if (!value.is_string()) return invalid();
  const std::string& s = value.get_ref<const std::string&>();
  if (s.empty() && !key.may_be_empty) {
    return base::Sprintf("%s: Missing or empty rdata field %q", type, key.name);
  }
  if (key.kind == Kind::kIPv4 && !isAddress(AF_INET, s)) {
    return base::Sprintf("%s: Invalid address %q", type, s);
  }
  if (key.kind == Kind::kIPv6 && !isAddress(AF_INET6, s)) {
    return base::Sprintf("%s: Invalid address %q", type, s);
  }
  return std::nullopt;
}

}  // namespace

bool KnownRecordType(std::string_view type) { return typeNamed(type) != nullptr; }

std::optional<std::string> NormalizeRData(std::string_view type, json& rdata, const json* prior) {
  if (!rdata.is_object()) return "rdata: must be an object";
  const RecordType* t = typeNamed(type);
  if (t == nullptr) return base::Sprintf("No such record type: %s", type);
  // The result is built apart from `rdata`, so a refusal halfway through leaves the caller's data
  // as it was. Keys the type lacks are dropped simply by not being copied.
  json stored = json::object();
  for (const Key& key : t->keys) {
    auto given = rdata.find(key.name);
    json value;
    // An explicit null counts as left out and falls through to the prior value or the fallback.
    if (given != rdata.end() && !given->is_null()) {
      value = *given;
    } else if (prior != nullptr && prior->is_object() && prior->contains(key.name)) {
      // `prior` is const, and indexing a const object by an absent key is undefined in the
      // library, hence the contains test before it.
      value = (*prior)[key.name];
    } else if (!key.required) {
      // A CAA record sent without flags and tag gets flags 0 from its fallback and has no tag key
      // at all.
      if (!key.fallback.is_null()) stored[key.name] = key.fallback;
      continue;
    } else {
      return base::Sprintf("%s: Missing or empty rdata field %q", type, key.name);
    }
    // Values taken from `prior` are checked again as well, so the stored form holds whichever
    // source a value came from.
    if (auto bad = normalizeValue(type, key, value)) return bad;
    stored[key.name] = std::move(value);
  }
  rdata = std::move(stored);
  return std::nullopt;
}

}  // namespace dyn_emulator::internal
