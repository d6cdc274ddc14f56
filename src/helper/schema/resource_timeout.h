// ResourceTimeout: the time limits of a resource's operations, as the resource declares them
// (which operations support one, with their defaults) and as a configuration's "timeouts" block
// sets them. They travel from the plan to the apply in the diff's meta map, and from one run to
// the next in the state's, under vantor::kTimeoutsKey: a map from timeout key to nanoseconds.
//
// A plain value: copy it freely; no method keeps a reference to its arguments.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "vantor/instance_diff.h"
#include "vantor/instance_state.h"
#include "vantor/resource_config.h"
#include "vantor/value.h"

namespace helper::schema {

struct Resource;

inline constexpr std::string_view kTimeoutCreate = "create";
inline constexpr std::string_view kTimeoutRead = "read";
inline constexpr std::string_view kTimeoutUpdate = "update";
inline constexpr std::string_view kTimeoutDelete = "delete";
inline constexpr std::string_view kTimeoutDefault = "default";
// The five timeout keys, in their order.
inline constexpr std::array<std::string_view, 5> kTimeoutKeys = {
    kTimeoutCreate, kTimeoutRead, kTimeoutUpdate, kTimeoutDelete, kTimeoutDefault};
// The configuration block that sets them.
inline constexpr std::string_view kTimeoutsConfigKey = "timeouts";

struct ResourceTimeout {
  using Duration = std::optional<std::chrono::nanoseconds>;

  // Each is null when the operation has no time limit of its own (in a declaration: when the
  // resource does not support one).
  // (The initializers let designated initializers name only some of them without warnings.)
  Duration Create = std::nullopt;
  Duration Read = std::nullopt;
  Duration Update = std::nullopt;
  Duration Delete = std::nullopt;
  Duration Default = std::nullopt;

  // The duration of a timeout key, or null for any other key.
  Duration* Field(std::string_view key);
  const Duration* Field(std::string_view key) const;

  // Starts from the resource's declared timeouts (when it declares any) and applies the
  // configuration's "timeouts" block. A block that is not known yet keeps the declared values.
  // Fails with "Invalid Timeout value found" (a plain string), "Invalid Timeout structure found",
  // "Unsupported Timeout configuration key found (%s)", "Error parsing %q timeout: %s" or
  // "Timeout Key (%s) is not supported" (a key the resource does not declare).
  base::Status ConfigDecode(const Resource& resource, const vantor::ResourceConfig& config);

  // Stores the set durations, in nanoseconds, under the timeouts key of the target's meta map
  // (created when absent); a set `Default` also fills every key still missing. Nothing is stored
  // when no duration is set.
  void DiffEncode(vantor::InstanceDiff& diff) const;
  void StateEncode(vantor::InstanceState& state) const;

  // Reads back what the encoders stored; keys that are missing leave their durations as they
  // are, and so does a meta map without the timeouts key. Fails with
  // "Invalid timeouts in meta: %#v" when the entry is not a map.
  base::Status DiffDecode(const vantor::InstanceDiff& diff);
  base::Status StateDecode(const vantor::InstanceState& state);

  friend bool operator==(const ResourceTimeout&, const ResourceTimeout&) = default;
};

// The duration that a meta map holds: an integer is nanoseconds, a float is truncated to them.
// Anything else (or a number no duration can hold) logs "[WARN] Unknown type in DefaultTimeout:
// %#v" and gives 0.
std::chrono::nanoseconds DefaultTimeout(const vantor::Value& value);

}  // namespace helper::schema
