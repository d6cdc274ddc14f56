/*
 * Layers an instance's prior state, its configuration, its planned diff and the writes of provider
 * code into one view of its attributes, and flattens that view into a new state. Reads and writes
 * call ensureInit first, because init builds the readers, ordered as in kLevelNames. A read merges
 * the levels from the state up to the requested one, or takes exactly one level. Set and SetId
 * write through setWriter_, whose live map backs the top level, so later reads see them and the
 * prior state stays untouched. State reads every schema attribute back through the same levels.
 */
#include "helper/schema/resource_data.h"

#include <cctype>

#include "helper/logging/plain_logger.h"
#include "helper/schema/internal/field_reader_config.h"
#include "helper/schema/internal/field_reader_diff.h"
#include "helper/schema/internal/field_reader_map.h"
#include "helper/schema/internal/get_result.h"

using helper::schema::internal::Address;
using helper::schema::internal::ConfigFieldReader;
using helper::schema::internal::DiffChangeResult;
using helper::schema::internal::DiffFieldReader;
using helper::schema::internal::FieldAddress;
using helper::schema::internal::FieldReadResult;
using helper::schema::internal::getResult;
using helper::schema::internal::MapFieldWriter;
using helper::schema::internal::MultiLevelFieldReader;
using helper::schema::internal::readFieldExact;
using helper::schema::internal::readFieldMerged;
using helper::schema::internal::splitAddress;

namespace helper::schema {
namespace {

using internal::finalizeResult;
using internal::isSetValue;
using internal::keyAddress;
using vantor::Value;

constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::minutes(20);

// The read levels, lowest first.
constexpr std::array<std::string_view, 4> kLevelNames = {"state", "config", "diff", "set"};

// The position in kLevelNames of the level that `s` names.
size_t levelPosition(getSource s) {
  // The mask leaves the level bits, so getSourceConfig | getSourceExact gives position 1, just as
  // getSourceConfig does. The tests run from the highest level down: a value with several level
  // bits takes the highest.
  const int level = s & getSourceLevelMask;
  if ((level & getSourceSet) != 0) return 3;
  if (level >= getSourceDiff) return 2;
  if (level >= getSourceConfig) return 1;
  return 0;
}

// Copies what the new state takes from the prior one: everything that Id, ConnInfo and State
// read of it (the identifier, the "id" attribute, and the ephemeral state), and nothing else.
// The prior state does not change while it is in use (the state reader reads it unlocked too).
void copyIdentity(vantor::InstanceState& to, const vantor::InstanceState& from) {
  // Id falls back to the "id" attribute when ID is empty, so both are needed here. The other
  // attributes stay behind because reads reach them through the state reader.
  to.ID = from.ID;
  if (from.Attributes) {
    to.Attributes.emplace();
    if (auto it = from.Attributes->find("id"); it != from.Attributes->end()) {
      to.Attributes->emplace(it->first, it->second);
    }
  }
  to.Ephemeral = from.Ephemeral;
}

// A pointer to `x` that shares nothing and owns nothing: for the readers that ResourceData
// keeps itself, handed to the layers that take shared ones.
template <class T>
std::shared_ptr<T> unowned(T& x) {
  // The aliasing constructor over an empty shared_ptr: the pointer is non-null but has no control
  // block, so nothing is deleted when the last copy goes. `x` must outlive every copy.
  return std::shared_ptr<T>(std::shared_ptr<void>(), &x);
}

// Used for a state without an attribute map. The state's map reader is handed the address, so the
// map has to live on after init returns; hence the static.
const vantor::Flatmap& emptyFlatmap() {
  static const vantor::Flatmap kEmpty;
  return kEmpty;
}

}  // namespace

std::string_view getSourceLevel(getSource s) { return kLevelNames[levelPosition(s)]; }

void GoFormat(std::string& out, getSource s, const base::FormatSpec& spec) {
  if (spec.verb == 'T') {
    base::AppendPadded(out, GoTypeName(s), spec);
    return;
  }
  if (spec.verb == 'd') {
    base::FormatInt(out, s, "schema.getSource", spec);
    return;
  }
  std::string name;
  switch (s) {
    case getSourceState:
      name = "getSourceState";
      break;
    case getSourceConfig:
      name = "getSourceConfig";
      break;
    case getSourceDiff:
      name = "getSourceDiff";
      break;
    case getSourceSet:
      name = "getSourceSet";
      break;
    case getSourceLevelMask:
      name = "getSourceLevelMask";
      break;
    case getSourceExact:
      name = "getSourceExact";
      break;
    // Combined values land here: getSourceConfig | getSourceExact has no name of its own and
    // prints as getSource(N), with N the decimal value.
    default:
      name = "getSource(" + std::to_string(static_cast<int>(s)) + ")";
  }
  base::FormatString(out, name, spec);
}

std::string GoTypeName(getSource) { return "schema.getSource"; }

// Keeps only the addresses of its arguments, so schema, state, diff, config and environment must
// all outlive the object. The readers are left to init, which lets Id and ConnInfo answer without
// building them.
ResourceData::ResourceData(const SchemaMap& schema, const vantor::InstanceState* state,
                           const vantor::InstanceDiff* diff, const vantor::ResourceConfig* config,
                           const platform::Environment& env)
    : schema_(&schema),
      config_(config),
      state_(state),
      diff_(diff),
      setWriter_(schema),
      env_(&env) {}

// Creates newState_ and one reader per input that is present; a missing input leaves its slot in
// readers_ null. The bindings below follow the order of kLevelNames, and the numeric positions
// used by levelPosition, readsByKey and getPrimitive rely on that order.
void ResourceData::init() {
  newState_ = std::make_unique<vantor::InstanceState>();
  if (state_ != nullptr) copyIdentity(*newState_, *state_);

  auto& [stateReader, configReader, diffReader, setReader] = readers_;
  if (state_ != nullptr) {
    const vantor::Flatmap& attributes = state_->Attributes ? *state_->Attributes : emptyFlatmap();
    stateReader =
        unowned(state_reader_.emplace(unowned(state_map_.emplace(&attributes)), *schema_));
  }
  if (config_ != nullptr) configReader = unowned(config_reader_.emplace(*config_, *schema_));
  // A diff describes changes only, so its reader gets a source with the state and config levels
  // beneath it. This block must come after those two readers are set, or the source would lack
  // them.
  if (diff_ != nullptr) {
    auto source = std::make_shared<MultiLevelFieldReader>();
    source->Levels = {"state", "config"};
    if (stateReader != nullptr) source->Readers.emplace("state", stateReader);
    if (configReader != nullptr) source->Readers.emplace("config", configReader);
    diffReader = std::make_shared<DiffFieldReader>(*diff_, source, *schema_);
  }
  // A view of the writer's live result, so that reads see later writes.
  setReader = unowned(set_reader_.emplace(unowned(set_map_.emplace(&setWriter_.Map())), *schema_));
  // levels_ holds plain pointers into readers_, so it is filled last, once every slot has its
  // final value.
  for (size_t i = 0; i < levels_.size(); ++i) levels_[i] = {kLevelNames[i], readers_[i].get()};
}

// The general read, for any address. A merged read passes the levels up to and including the
// requested one: getSourceDiff has position 2, so three levels go in. A failed read throws instead
// of returning an error.
getResult ResourceData::get(const FieldAddress& address, getSource source) {
  ensureInit();
  const size_t level = levelPosition(source);
  // Every level reads under the one schema map: the address is resolved once for all of them.
  auto result = (source & getSourceExact) != 0
                    ? readFieldExact(levels_[level], address)
                    : readFieldMerged(std::span(levels_).first(level + 1), address);
  if (!result) base::ThrowProgrammingError(result.error().message());
  return finalizeResult(address.Schemas(*schema_), std::move(*result));
}

// Gives the schema when `key` names a primitive attribute at the top of the schema, else null. A
// key with a dot, such as "rule.0.port", points inside a collection or block and needs a full
// address.
const Schema* ResourceData::topLevelPrimitive(std::string_view key) const {
  if (key.find('.') != std::string_view::npos) return nullptr;
  auto it = schema_->find(key);
  if (it == schema_->end() || !internal::isPrimitive(it->second.Type)) return nullptr;
  return &it->second;
}

// Whether getPrimitive can serve this read. It has no branch for the diff reader, so an exact diff
// read is excluded, and so is a merged read that would pass through an existing diff level. With a
// diff present, getSourceSet gives false but getSourceSet | getSourceExact gives true.
bool ResourceData::readsByKey(getSource source) const {
  const size_t level = levelPosition(source);
  if ((source & getSourceExact) != 0) return level != 2;
  return level < 2 || readers_[2] == nullptr;
}

// The shortcut for top-level primitives, which reads by key without building an address. Call it
// only after ensureInit and when readsByKey(source) holds.
getResult ResourceData::getPrimitive(std::string_view key, const Schema& schema, getSource source) {
  const size_t level = levelPosition(source);
  const bool exact = (source & getSourceExact) != 0;
  // As readFieldMerged and readFieldExact read the levels, and with their messages.
  FieldReadResult result;
  for (size_t i = exact ? level : 0; i <= level; ++i) {
    if (readers_[i] == nullptr) {
      if (!exact) continue;
      base::ThrowProgrammingError(base::Sprintf("Unknown reader level: %s", kLevelNames[i]));
    }
    base::Result<FieldReadResult> read = i == 1   ? config_reader_->ReadPrimitive(key, schema)
                                         : i == 0 ? state_reader_->ReadPrimitive(key, schema)
                                                  : set_reader_->ReadPrimitive(key, schema);
    if (!read) {
      base::ThrowProgrammingError(
          base::Sprintf("Error reading level %s: %s", kLevelNames[i], read.error()));
    }
    // In a merged read a higher level replaces a lower one only if it has the attribute: with "a"
    // in the state, nothing in the config and "b" written, the result is "b"; without the write it
    // stays "a". An exact read keeps its one result even when nothing exists there.
    if (exact || read->Exists) result = *std::move(read);
  }
  return finalizeResult(internal::SchemaPtr(internal::SchemaPtr(), &schema), std::move(result));
}

getResult ResourceData::getRaw(std::string_view key, getSource source) {
  if (const Schema* schema = topLevelPrimitive(key)) {
    ensureInit();
    if (readsByKey(source)) return getPrimitive(key, *schema, source);
  }
  const Address address = keyAddress(key);
  return get(FieldAddress(address, *schema_), source);
}

// Both sides take the same route: the shortcut applies only if both levels qualify, otherwise one
// resolved address serves both reads.
std::pair<getResult, getResult> ResourceData::getChange(std::string_view key, getSource old_level,
                                                        getSource new_level) {
  if (const Schema* schema = topLevelPrimitive(key)) {
    ensureInit();
    if (readsByKey(old_level) && readsByKey(new_level)) {
      getResult o = getPrimitive(key, *schema, old_level);
      getResult n = getPrimitive(key, *schema, new_level);
      return {std::move(o), std::move(n)};
    }
  }
  const Address segments = keyAddress(key);
  const FieldAddress address(segments, *schema_);
  getResult o = get(address, old_level);
  getResult n = get(address, new_level);
  return {std::move(o), std::move(n)};
}

vantor::Value ResourceData::Get(std::string_view key) { return GetOk(key).first; }

std::pair<vantor::Value, bool> ResourceData::GetOk(std::string_view key) {
  getResult r = getRaw(key, getSourceSet);
  const bool ok = isSetValue(r);
  return {std::move(r.Value), ok};
}

// Unlike GetOk, this does not apply isSetValue: a zero value that some level holds, such as 0 or
// false, still gives true, while a value not known yet gives false.
std::pair<vantor::Value, bool> ResourceData::GetOkExists(std::string_view key) {
  getResult r = getRaw(key, getSourceSet);
  return {std::move(r.Value), r.Exists && !r.Computed};
}

// Compares the prior state with the plan and stops below the set level, so values written with Set
// during the operation do not show up here or in HasChange.
std::pair<vantor::Value, vantor::Value> ResourceData::GetChange(std::string_view key) {
  auto [o, n] = getChange(key, getSourceState, getSourceDiff);
  return {std::move(o.Value), std::move(n.Value)};
}

bool ResourceData::HasChange(std::string_view key) {
  auto [o, n] = GetChange(key);
  // Sets compare by their own equality (codes and elements), which Value's equality uses.
  return o != n;
}

// The new side is the config level alone, so an attribute missing from the configuration reads as
// missing and does not fall back to the state. The exact read needs a config reader; without one
// it throws.
DiffChangeResult ResourceData::diffChange(std::string_view key) {
  constexpr getSource kOld = getSourceState;
  constexpr getSource kNew = getSourceConfig | getSourceExact;
  if (const Schema* schema = topLevelPrimitive(key)) {
    ensureInit();
    if (readsByKey(kOld) && readsByKey(kNew)) {
      return diffChangeOf(getPrimitive(key, *schema, kOld), getPrimitive(key, *schema, kNew));
    }
  }
  auto [o, n] = getChange(key, kOld, kNew);
  return diffChangeOf(std::move(o), std::move(n));
}

// A side that does not exist keeps its default value, which tells it apart from an existing zero.
// With "a" in the state and nothing in the config, Old is "a", New stays default and Changed is
// true.
DiffChangeResult ResourceData::diffChangeOf(getResult o, getResult n) {
  DiffChangeResult out;
  if (o.Exists) out.Old = std::move(o.Value);
  if (n.Exists) out.New = std::move(n.Value);
  out.Changed = out.Old != out.New;
  out.Computed = n.Computed;
  return out;
}

base::Status ResourceData::Set(std::string_view key, const AttrValue& value) {
  ensureInit();
  base::Status written = setWriter_.WriteField(splitAddress(key), value.value());
  // An aid for provider authors: the operation stops at the first bad write.
  if (!written && !env_->Get(kPanicOnErrorEnv).empty()) {
    base::ThrowProgrammingError(written.error().message());
  }
  return written;
}

// Before init the prior state answers directly; afterwards newState_ does, since SetId changes
// only that one.
std::string ResourceData::Id() const {
  const auto id_of = [](const vantor::InstanceState& s) -> std::string {
    if (!s.ID.empty() || !s.Attributes) return s.ID;
    auto it = s.Attributes->find("id");
    return it != s.Attributes->end() ? it->second : std::string();
  };
  if (newState_ != nullptr) return id_of(*newState_);
  if (state_ != nullptr) return id_of(*state_);
  return {};
}

// Updates all three places an ID is read from. SetId("") shows why: Id finds ID empty and looks at
// the "id" attribute, which must then be empty too for State to return null.
void ResourceData::SetId(const std::string& id) {
  ensureInit();
  newState_->ID = id;
  setWriter_.unsafeWriteField("id", id);
  // Else the prior "id" attribute would win over the new ID.
  if (!newState_->Attributes) newState_->Attributes.emplace();
  (*newState_->Attributes)["id"] = id;
}

std::optional<ResourceData::ConnInfoMap> ResourceData::ConnInfo() const {
  if (newState_ != nullptr) return newState_->Ephemeral.ConnInfo;
  if (state_ != nullptr) return state_->Ephemeral.ConnInfo;
  return std::nullopt;
}

// Only newState_ changes. It began with the prior ephemeral data, so replacing the connection info
// leaves the type name in place, and State copies the whole.
void ResourceData::SetConnInfo(std::optional<ConnInfoMap> info) {
  ensureInit();
  newState_->Ephemeral.ConnInfo = std::move(info);
}

void ResourceData::SetType(std::string name) {
  ensureInit();
  newState_->Ephemeral.Type = std::move(name);
}

// Keeps partialMap_ present whenever partial mode is on, which SetPartial and State depend on.
// Turning it on twice keeps the keys marked so far; turning it off forgets them.
void ResourceData::Partial(bool on) {
  partial_ = on;
  if (!on) {
    partialMap_.reset();
  } else if (!partialMap_) {
    partialMap_.emplace();
  }
}

// State looks up top-level attribute names, so a nested key marked here has no effect. Outside
// partial mode the call does nothing.
void ResourceData::SetPartial(std::string_view key) {
  if (partial_) partialMap_->emplace(key);
}

// Tries the operation's own limit, then the default one, then 20 minutes. With only a create limit
// of 5 minutes, "Create" gives 5 minutes and "delete" gives 20.
std::chrono::nanoseconds ResourceData::Timeout(std::string_view key) const {
  if (!timeouts_) return kDefaultTimeout;
  std::string lower(key);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "default" and unknown keys have no duration of their own here.
  if (lower != kTimeoutDefault) {
    if (const auto* d = timeouts_->Field(lower); d != nullptr && *d) return **d;
  }
  if (timeouts_->Default) return *timeouts_->Default;
  return kDefaultTimeout;
}

// State carries these entries over only when the schema contains kDynamicAttributesKey.
void ResourceData::UnsafeSetFieldRaw(const std::string& key, std::string text) {
  ensureInit();
  setWriter_.unsafeWriteField(key, std::move(text));
}

std::unique_ptr<vantor::InstanceState> ResourceData::State() {
  auto result = std::make_unique<vantor::InstanceState>();
  result->ID = Id();
  result->Meta = meta_;
  // No identifier: the instance does not exist.
  if (result->ID.empty()) return nullptr;

  // Must follow the assignment of Meta: the timeouts are stored in that map, and assigning it
  // later would drop them.
  if (timeouts_) timeouts_->StateEncode(*result);

  const bool dynamic = schema_->contains(kDynamicAttributesKey);
  if (dynamic) helper::logging::Printf("[INFO] Resource %s has dynamic attributes", result->ID);

  // Every attribute is read whole and written back, in the schema's order, through a fresh
  // writer, so the state holds exactly what the schema declares, in its canonical flat form.
  MapFieldWriter writer(*schema_);
  Address address(1);
  for (const auto& [key, unused] : *schema_) {
    getSource source = getSourceSet;
    // In partial mode an unmarked attribute keeps its prior value: with 1 in the state and 2
    // planned, 1 is recorded, so the next plan still sees the change.
    if (partial_ && !partialMap_->contains(key)) source = getSourceState;
    address.front() = key;
    const FieldAddress field(address, *schema_);
    const getResult r = get(field, source);
    // A value not known yet is left out like a missing one.
    if (!r.Exists || r.Computed) continue;
    const Value& value = r.ValueProcessed.IsAbsent() ? r.Value : r.ValueProcessed;
    if (auto written = writer.WriteResolved(address, field.Schemas(*schema_), value); !written) {
      helper::logging::Printf("[ERR] Error writing fields: %s", written.error());
      return nullptr;
    }
  }
  result->Attributes = writer.TakeMap();
  vantor::Flatmap& attributes = *result->Attributes;

  if (dynamic) {
    // Raw entries (UnsafeSetFieldRaw) survive, as long as they do not clash with the schema.
    for (const auto& [key, text] : setWriter_.Map()) attributes.try_emplace(key, text);
  }

  if (newState_ != nullptr) result->Ephemeral = newState_->Ephemeral;

  // A removed map leaves its bare name with an empty value behind.
  for (const auto& [key, s] : *schema_) {
    if (s.Type != TypeMap) continue;
    if (auto it = attributes.find(key); it != attributes.end() && it->second.empty()) {
      attributes.erase(it);
    }
  }

  // Set last so that the attribute agrees with ID, whatever the schema's own "id" or a raw entry
  // wrote.
  attributes["id"] = result->ID;
  if (state_ != nullptr) result->Tainted = state_->Tainted;
  return result;
}

// Passes no configuration, so merged reads skip that level. The result borrows all three
// arguments.
std::unique_ptr<ResourceData> Data(const SchemaMap& m, const vantor::InstanceState* state,
                                   const vantor::InstanceDiff* diff) {
  return std::make_unique<ResourceData>(m, state, diff);
}

}  // namespace helper::schema
