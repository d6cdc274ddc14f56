// InstanceState: the stored state of one resource instance, its attributes as a flat map
// (vantor/flatmap.h) plus framework metadata; and EphemeralState, the data that is never stored.
//
// The fields are public, as the framework reads and writes them directly while one call works
// on a state of its own. The mutex guards the object where states are shared: `init`,
// `DeepCopy`, the copy and move operations and `Lock`/`Unlock` take it; nothing else does.
// An absent map (nullopt) is distinct from an empty one: a state without attributes converts
// to a null value, with empty attributes to an object (`AttrsAsObjectValue` creates them).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "values/data_type.h"
#include "values/data_value.h"
#include "vantor/flatmap.h"
#include "vantor/value.h"

namespace vantor {

// The meta key under which the framework keeps the resource schema version.
inline constexpr std::string_view kSchemaVersionKey = "schema_version";
// The meta key of the timeouts map.
inline constexpr std::string_view kTimeoutsKey = "e2bfb730-ecaa-11e6-8f88-34363bc7c4c0";

struct EphemeralState {
  // Connection information for provisioners.
  std::optional<std::map<std::string, std::string, std::less<>>> ConnInfo;
  // The resource type name, set on import.
  std::string Type;
};

class InstanceState {
 public:
  InstanceState() = default;
  // Copying takes the source's lock (and the target's, for assignment); the copy has its own
  // mutex. Values in `Meta` share their immutable nodes; use DeepCopy to share none.
  InstanceState(const InstanceState& other);
  InstanceState& operator=(const InstanceState& other);
  InstanceState(InstanceState&& other) noexcept;
  InstanceState& operator=(InstanceState&& other) noexcept;

  // Creates `Attributes`, `Meta` and `Ephemeral.ConnInfo` as empty maps where they are absent.
  void init();

  // A full copy made under this state's lock: maps and nested values are copied, set payloads
  // in `Meta` cloned.
  std::unique_ptr<InstanceState> DeepCopy() const;

  // The attributes as a value of the object type `type`. Creates `Attributes` when absent and
  // writes a non-empty `ID` into Attributes["id"] (so this modifies the state), then decodes the
  // flat map; fails with the decoder's message ("invalid value for %q in state: %s", ...).
  base::Result<values::DataValue> AttrsAsObjectValue(const values::DataType& type);
  // The same for a state that may be null; a null state reads as an empty one.
  static base::Result<values::DataValue> AttrsAsObjectValue(InstanceState* state,
                                                            const values::DataType& type);

  void Lock() const { mu_.lock(); }
  void Unlock() const { mu_.unlock(); }

  // The stored form, a JSON object with "id", "attributes", "meta" and "tainted"; `Ephemeral`
  // is not stored and an absent map is null. FromJSON reads meta numbers as floats, as the
  // generic decoder does, and fails with "invalid instance state: %s" (the parser's message or
  // the member of the wrong shape) for other documents.
  std::string ToJSON() const;
  static base::Result<InstanceState> FromJSON(std::string_view text);

  // The instance identifier; empty means that there is no instance.
  std::string ID;
  std::optional<Flatmap> Attributes;
  EphemeralState Ephemeral;
  std::optional<Value::Map> Meta;
  // The instance must be replaced.
  bool Tainted = false;

 private:
  mutable std::mutex mu_;
};

}  // namespace vantor
