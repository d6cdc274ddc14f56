/*
 * Works out the time limits of a resource's operations and carries them through the meta maps of
 * diffs and states. ConfigDecode starts from the resource's declaration and lets the configuration
 * replace only durations that are set there. The encoders then store the result as integer
 * nanoseconds, and the decoders read it back through DefaultTimeout. All of them reach the members
 * through Field, whose result they dereference unchecked, so a key added to kTimeoutKeys needs a
 * branch in Field too.
 */
#include "helper/schema/resource_timeout.h"

#include <cmath>
#include <cstdint>

#include "base/format.h"
#include "helper/logging/plain_logger.h"
#include "helper/schema/internal/decode.h"
#include "helper/schema/internal/duration.h"
#include "helper/schema/resource.h"
#include "vantor/flatmap.h"

namespace helper::schema {

using helper::schema::internal::ParseFloat;
using helper::schema::internal::ParseInt;
namespace {

using vantor::Value;

// The configured "timeouts" entries to apply: the block's map, the first of a list of maps, or
// none. Fails on shapes a timeouts block cannot have.
base::Result<const Value*> configuredTimeouts(const Value& raw) {
  switch (raw.kind()) {
    case Value::Kind::kMap:
      return &raw;
    case Value::Kind::kList: {
      // Every item must be a map, although only the first one is used: a map followed by a string
      // fails, while two maps give the first.
      for (const Value& item : raw.list()) {
        if (!item.IsMap()) {
          helper::logging::Printf("[ERROR] Invalid timeout structure: %#v", raw);
          return base::Fail("Invalid Timeout structure found");
        }
      }
      // Tested before front(), which an empty list does not have; an empty list counts as no
      // block.
      if (raw.list().empty()) return nullptr;
      return &raw.list().front();
    }
    case Value::Kind::kString:
      // Not known yet: the declared defaults apply.
      if (raw.string_value() == vantor::UnknownVariableValue) return nullptr;
      helper::logging::Printf("[ERROR] Invalid timeout value: %q", raw.string_value());
      return base::Fail("Invalid Timeout value found");
    default:
      helper::logging::Printf("[ERROR] Invalid timeout structure: %#v", raw);
      return base::Fail("Invalid Timeout structure found");
  }
}

bool isTimeoutKey(std::string_view key) {
  for (std::string_view k : kTimeoutKeys) {
    if (k == key) return true;
  }
  return false;
}

void encode(const ResourceTimeout& t, std::optional<Value::Map>& meta) {
  Value::Map m;
  for (std::string_view key : kTimeoutKeys) {
    if (const auto& d = *t.Field(key)) m.emplace(key, Value::Int(d->count()));
  }
  // Default comes after the keys' own durations and try_emplace keeps what is there. With Create
  // at 5 s and Default at 20 s, "create" is stored as 5000000000 and the other four keys as
  // 20000000000.
  if (t.Default) {
    for (std::string_view key : kTimeoutKeys)
      m.try_emplace(std::string(key), Value::Int(t.Default->count()));
  }
  // With nothing to store, the meta map stays as it was: it is not created, and an earlier
  // timeouts entry is kept.
  if (m.empty()) return;
  if (!meta) meta.emplace();
  // Replaces an earlier timeouts entry as a whole; its keys are not merged with the new ones.
  meta->insert_or_assign(std::string(vantor::kTimeoutsKey), Value::FromMap(std::move(m)));
}

base::Status decode(ResourceTimeout& t, const std::optional<Value::Map>& meta) {
  if (!meta) return base::Ok();
  auto it = meta->find(vantor::kTimeoutsKey);
  if (it == meta->end()) return base::Ok();
  const Value& times = it->second;
  // The meta map comes back from the host: it may hold anything.
  if (!times.IsMap()) return base::Failf("Invalid timeouts in meta: %#v", times);
  for (std::string_view key : kTimeoutKeys) {
    // A key that is present always sets its duration, to 0 when the value is not a usable number.
    // Since encode fills the gaps from Default, limits with only Default set come back with all
    // five set.
    if (const Value* v = times.Find(key)) *t.Field(key) = DefaultTimeout(*v);
  }
  return base::Ok();
}

}  // namespace

ResourceTimeout::Duration* ResourceTimeout::Field(std::string_view key) {
  // The lookup lives in the const overload alone. Casting const away is valid because this
  // overload runs only on a non-const object.
  return const_cast<Duration*>(std::as_const(*this).Field(key));
}

const ResourceTimeout::Duration* ResourceTimeout::Field(std::string_view key) const {
  if (key == kTimeoutCreate) return &Create;
  if (key == kTimeoutRead) return &Read;
  if (key == kTimeoutUpdate) return &Update;
  if (key == kTimeoutDelete) return &Delete;
  if (key == kTimeoutDefault) return &Default;
  return nullptr;
}

// Entries are applied one at a time, so after a failure this object holds the declared values plus
// the entries handled before it.
base::Status ResourceTimeout::ConfigDecode(const Resource& resource,
                                           const vantor::ResourceConfig& config) {
  // A copy: configured values never change the declaration.
  if (resource.Timeouts) *this = *resource.Timeouts;

  auto raw = config.Config.find(kTimeoutsConfigKey);
  if (raw == config.Config.end()) return base::Ok();
  ASSIGN_OR_RETURN(const Value* entries, configuredTimeouts(raw->second));
  if (entries == nullptr) return base::Ok();

  for (const auto& [key, value] : entries->map()) {
    if (!isTimeoutKey(key))
      return base::Failf("Unsupported Timeout configuration key found (%s)", key);
    // An absent value leaves the declared duration alone, and is accepted even for a key that the
    // resource does not declare.
    if (value.IsAbsent()) continue;
    if (!value.IsString()) {
      return base::Failf("Error parsing %q timeout: %s", key,
                         base::Sprintf("expected a duration text, got %T", value));
    }
    auto parsed = internal::ParseDuration(value.string_value());
    if (!parsed) return base::Failf("Error parsing %q timeout: %s", key, parsed.error());
    // Not null, because isTimeoutKey has accepted the key.
    Duration* field = Field(key);
    // Being set is what marks a key as declared. A resource that declares only Default therefore
    // rejects "create", and Default does not stand in for it.
    if (!*field) return base::Failf("Timeout Key (%s) is not supported", key);
    *field = *parsed;
  }
  return base::Ok();
}

void ResourceTimeout::DiffEncode(vantor::InstanceDiff& diff) const { encode(*this, diff.Meta); }

void ResourceTimeout::StateEncode(vantor::InstanceState& state) const { encode(*this, state.Meta); }

base::Status ResourceTimeout::DiffDecode(const vantor::InstanceDiff& diff) {
  return decode(*this, diff.Meta);
}

base::Status ResourceTimeout::StateDecode(const vantor::InstanceState& state) {
  return decode(*this, state.Meta);
}

std::chrono::nanoseconds DefaultTimeout(const vantor::Value& value) {
  // The upper bound is 2^63, one above the largest int64, hence >=; -2^63 itself fits, hence the
  // strict < below. The cast drops the fraction towards zero: 1.9 gives 1 and -1.9 gives -1.
  const auto truncated = [](double f) -> std::optional<std::chrono::nanoseconds> {
    // The cast is undefined for what an int64 cannot hold.
    if (!std::isfinite(f) || f >= 9223372036854775808.0 || f < -9223372036854775808.0) {
      return std::nullopt;
    }
    return std::chrono::nanoseconds(static_cast<int64_t>(f));
  };
  // Stays empty until a conversion succeeds, which tells a stored 0, returned without a warning,
  // from a value that cannot be converted.
  std::optional<std::chrono::nanoseconds> d;
  switch (value.kind()) {
    case Value::Kind::kInt:
      d = std::chrono::nanoseconds(value.int_value());
      break;
    case Value::Kind::kFloat:
      d = truncated(value.float_value());
      break;
    case Value::Kind::kNumber:
      // Tried as an integer first because a double cannot hold every int64: 9007199254740993 would
      // turn into 9007199254740992.
      if (auto i = ParseInt(value.number_text())) {
        d = std::chrono::nanoseconds(*i);
      } else if (auto f = ParseFloat(value.number_text())) {
        d = truncated(*f);
      }
      break;
    default:
      break;
  }
  if (d) return *d;
  helper::logging::Printf("[WARN] Unknown type in DefaultTimeout: %#v", value);
  return std::chrono::nanoseconds(0);
}

}  // namespace helper::schema
