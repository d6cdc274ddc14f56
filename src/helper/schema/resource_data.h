// ResourceData: the view of one resource instance that provider code gets in every operation
// (configure, create, read, update, delete, import) and that the diff engine compares with.
//
// It merges, lowest first, the prior state, the configuration, the planned diff and what the
// provider sets during the call; reads see a `Set` at once. At the end of the call `State`
// assembles the new state from all of it. Provider code never touches flat maps.
//
//   std::string zone = d.Get("zone").string_value();
//   if (auto [ttl, ok] = d.GetOk("ttl"); ok) ...
//   (void)d.Set("fqdn", record.FQDN);
//   d.SetId(record.ID);
//
// Ownership: the schema map, state, diff and configuration are the caller's; they must outlive
// the ResourceData and not change while it is in use. One ResourceData serves one operation on
// one thread; its lazy set-up (`init`) is safe to reach from several, and the set layer is
// locked, as the field writer is.
//
// Reads of values that the sources cannot give (a state text that does not parse for its type,
// a failing default function) are programming errors: they throw base::ProgrammingError with the
// reader's message, which the protocol boundary turns into a diagnostic.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/format.h"
#include "helper/schema/attr_value.h"
#include "helper/schema/internal/field_reader_config.h"
#include "helper/schema/internal/field_reader_map.h"
#include "helper/schema/internal/field_reader_multi.h"
#include "helper/schema/internal/field_writer_map.h"
#include "helper/schema/internal/resource_differ.h"
#include "helper/schema/resource_timeout.h"
#include "helper/schema/schema.h"
#include "platform/platform.h"
#include "vantor/instance_diff.h"
#include "vantor/instance_state.h"
#include "vantor/resource_config.h"
#include "vantor/value.h"

namespace helper::schema {

// The environment variable that turns a failing Set into an abort of the operation.
inline constexpr std::string_view kPanicOnErrorEnv = "VN_SCHEMA_PANIC_ON_ERROR";

// A schema key that lets State keep set-layer entries the schema does not declare.
inline constexpr std::string_view kDynamicAttributesKey = "__has_dynamic_attributes";

// Read levels, as bit flags. The level bits name the highest level read; without getSourceExact
// the read merges every level from "state" up to it, with it the read sees that level alone.
enum getSource : uint8_t {
  getSourceState = 1,
  getSourceConfig = 2,
  getSourceDiff = 4,
  getSourceSet = 8,
  getSourceLevelMask = 15,
  getSourceExact = 16,
};
constexpr getSource operator|(getSource a, getSource b) {
  return static_cast<getSource>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
// The reader level that `s` names: "set" when the set bit is on, else "diff" from 4 up,
// "config" for 2 and 3, "state" below.
std::string_view getSourceLevel(getSource s);
// "%v" and "%s" print the names ("getSourceState", ...), other values "getSource(n)".
void GoFormat(std::string& out, getSource s, const base::FormatSpec& spec);
std::string GoTypeName(getSource);

class ResourceData final : public internal::resourceDiffer {
 public:
  using ConnInfoMap = std::map<std::string, std::string, std::less<>>;

  // A view over the prior `state` and the planned `diff` (either may be null) and, for the diff
  // engine, the configuration. `VN_SCHEMA_PANIC_ON_ERROR` is read from `env` when a Set fails, so
  // `env` must outlive the ResourceData.
  ResourceData(const SchemaMap& schema, const vantor::InstanceState* state,
               const vantor::InstanceDiff* diff, const vantor::ResourceConfig* config = nullptr,
               const platform::Environment& env = platform::ProcessEnvironment());
  ResourceData(const ResourceData&) = delete;
  ResourceData& operator=(const ResourceData&) = delete;

  // Provider code.

  // The value of `key` ("zone", "rule.0.port", "tags.env"): the zero value of its type when it
  // has none, null for a key the schema does not know.
  vantor::Value Get(std::string_view key) override;
  // The value, and whether it is set: it exists, is known and is not the zero value of its
  // type, so "", 0, false and empty collections report false.
  std::pair<vantor::Value, bool> GetOk(std::string_view key) override;
  // The value, and whether it exists and is known (zero values count as set).
  std::pair<vantor::Value, bool> GetOkExists(std::string_view key);
  // The prior value and the planned one (state against diff; values set in this call do not
  // count).
  std::pair<vantor::Value, vantor::Value> GetChange(std::string_view key) override;
  bool HasChange(std::string_view key) override;
  // Writes `value` at `key` in the set layer. Collections are set whole: "rule.0.port" fails
  // with "%s: can only set full list". Fails with the field writer's errors ("Invalid address
  // to set: %#v", conversion errors); when VN_SCHEMA_PANIC_ON_ERROR is set, the error aborts
  // the operation instead, by throwing base::ProgrammingError with its message.
  base::Status Set(std::string_view key, const AttrValue& value);

  // The instance identifier: from the new state once one is set up, else from the prior state
  // (its ID, or its "id" attribute); empty when there is no instance.
  std::string Id() const override;
  // Sets the identifier; the empty one marks the instance as gone (State gives null).
  void SetId(const std::string& id);
  // Connection information for provisioners; null when none was given.
  std::optional<ConnInfoMap> ConnInfo() const;
  void SetConnInfo(std::optional<ConnInfoMap> info);
  // The resource type name kept with the new state (set on import).
  void SetType(std::string name);

  // Partial mode: while it is on, State keeps the prior value of every top-level attribute
  // except those committed with SetPartial. Turning it off forgets the commitments.
  void Partial(bool on);
  void SetPartial(std::string_view key);

  void MarkNewResource() { isNew_ = true; }
  bool IsNewResource() const { return isNew_; }

  // The time limit of an operation ("create", "read", "update", "delete", in any letter case):
  // its own, else the default, else 20 minutes.
  std::chrono::nanoseconds Timeout(std::string_view key) const;

  // Stores `text` under the flat-map key `key` of the set layer, with no schema check.
  void UnsafeSetFieldRaw(const std::string& key, std::string text);

  // The new state, built anew on every call; null when the identifier is empty, or when the
  // attributes cannot be written back (logged as "[ERR] Error writing fields: %s").
  std::unique_ptr<vantor::InstanceState> State();

  // The framework.

  // What becomes the new state's Meta (the resource puts its schema version here).
  void setMeta(std::optional<vantor::Value::Map> meta) { meta_ = std::move(meta); }
  const std::optional<vantor::Value::Map>& meta() const { return meta_; }
  // The operation time limits; null when the resource declares none.
  void setTimeouts(const std::optional<ResourceTimeout>& timeouts) { timeouts_ = timeouts; }
  const std::optional<ResourceTimeout>& timeouts() const { return timeouts_; }

  // One read of `address` at `source`.
  internal::getResult get(const internal::FieldAddress& address, getSource source);
  // The same for a dotted key; the empty key reads the whole object.
  internal::getResult getRaw(std::string_view key, getSource source);
  // `key` read at the two levels.
  std::pair<internal::getResult, internal::getResult> getChange(std::string_view key,
                                                                getSource old_level,
                                                                getSource new_level);
  // The prior state (merged) against the configuration alone; never customized.
  internal::DiffChangeResult diffChange(std::string_view key) override;

 private:
  void init();
  // Every read checks the set-up: once it is done, that check is one load, not a call_once.
  void ensureInit() {
    if (initialized_.load(std::memory_order_acquire)) return;
    std::call_once(once_, [this] {
      init();
      initialized_.store(true, std::memory_order_release);
    });
  }

  // Reads of the attributes that most schemas consist of, top-level primitives, take the value
  // from each level by its key, without an address to resolve; what they give is what `get`
  // gives. The diff level reads by address only, so a read that it takes part in goes by `get`.
  // The schema of `key` when it names a top-level attribute of a primitive kind, else null.
  const Schema* topLevelPrimitive(std::string_view key) const;
  // Whether a read at `source` can go by key (after `ensureInit`).
  bool readsByKey(getSource source) const;
  internal::getResult getPrimitive(std::string_view key, const Schema& schema, getSource source);
  // The diffChange of the prior read `o` and the configured read `n`.
  static internal::DiffChangeResult diffChangeOf(internal::getResult o, internal::getResult n);

  const SchemaMap* schema_;
  const vantor::ResourceConfig* config_;
  const vantor::InstanceState* state_;
  const vantor::InstanceDiff* diff_;
  std::optional<vantor::Value::Map> meta_;
  std::optional<ResourceTimeout> timeouts_;
  // The flat maps that the state and set levels read (the prior attributes, the set layer's
  // live result), and their readers; set up by `init`.
  std::optional<internal::BasicMapReader> state_map_;
  std::optional<internal::BasicMapReader> set_map_;
  std::optional<internal::MapFieldReader> state_reader_;
  std::optional<internal::ConfigFieldReader> config_reader_;
  std::optional<internal::MapFieldReader> set_reader_;
  // The readers of the levels by position, lowest first: "state", "config", "diff" and "set",
  // as getSource's level bits name them (null where there is none).
  std::array<std::shared_ptr<internal::FieldReader>, 4> readers_;
  std::array<internal::FieldReaderLevel, 4> levels_;
  internal::MapFieldWriter setWriter_;
  // The prior state's identifier, "id" attribute and ephemeral state, which receive the new
  // identifier, connection info and type; null until `init`.
  std::unique_ptr<vantor::InstanceState> newState_;
  bool partial_ = false;
  std::optional<std::set<std::string, std::less<>>> partialMap_;
  std::once_flag once_;
  std::atomic<bool> initialized_ = false;
  bool isNew_ = false;
  const platform::Environment* env_;
};

// The ResourceData that a resource operation gets: `m` over the prior `state` and the planned
// `diff` (either may be null).
std::unique_ptr<ResourceData> Data(const SchemaMap& m, const vantor::InstanceState* state,
                                   const vantor::InstanceDiff* diff);

}  // namespace helper::schema
