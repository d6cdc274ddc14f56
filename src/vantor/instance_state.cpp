/*
 * Copies, moves, stores and reads back the state of one resource instance, and turns its
 * attributes into a typed value. The copy and move operations lock first, then share two helpers
 * that transfer the fields and leave the mutex alone. ToJSON and FromJSON go through the generic
 * Value tree. The mutex is not recursive: a thread that holds it through Lock must not call init,
 * DeepCopy or ToJSON on the same state, nor copy or move it.
 */
#include "vantor/instance_state.h"

#include "base/format.h"
#include "shims/flatmap.h"

namespace vantor {
namespace {

// Copies every field but the mutex; the caller holds the locks it needs.
void copyFields(InstanceState& to, const InstanceState& from) {
  to.ID = from.ID;
  to.Attributes = from.Attributes;
  to.Ephemeral = from.Ephemeral;
  to.Meta = from.Meta;
  to.Tainted = from.Tainted;
}

// A map present in the source stays present with unspecified contents, because a moved-from
// optional remains engaged. Tainted keeps its value there.
void moveFields(InstanceState& to, InstanceState& from) {
  to.ID = std::move(from.ID);
  to.Attributes = std::move(from.Attributes);
  to.Ephemeral = std::move(from.Ephemeral);
  to.Meta = std::move(from.Meta);
  to.Tainted = from.Tainted;
}

}  // namespace

// The fields are assigned in the body, since member initializers would read the source before its
// lock is held. The new object needs no lock, as no other thread can see it yet.
InstanceState::InstanceState(const InstanceState& other) {
  std::lock_guard lock(other.mu_);
  copyFields(*this, other);
}

InstanceState& InstanceState::operator=(const InstanceState& other) {
  // Must come before the lock: scoped_lock would otherwise get the same mutex twice, which is
  // undefined.
  if (this == &other) return *this;
  // Locks both with deadlock avoidance, so a = b in one thread and b = a in another cannot block
  // each other.
  std::scoped_lock lock(mu_, other.mu_);
  copyFields(*this, other);
  return *this;
}

InstanceState::InstanceState(InstanceState&& other) noexcept {
  std::lock_guard lock(other.mu_);
  moveFields(*this, other);
}

InstanceState& InstanceState::operator=(InstanceState&& other) noexcept {
  if (this == &other) return *this;
  std::scoped_lock lock(mu_, other.mu_);
  moveFields(*this, other);
  return *this;
}

void InstanceState::init() {
  std::lock_guard lock(mu_);
  if (!Attributes) Attributes.emplace();
  if (!Meta) Meta.emplace();
  if (!Ephemeral.ConnInfo) Ephemeral.ConnInfo.emplace();
}

std::unique_ptr<InstanceState> InstanceState::DeepCopy() const {
  auto copy = std::make_unique<InstanceState>();
  std::lock_guard lock(mu_);
  copyFields(*copy, *this);
  // copyFields leaves the nested nodes of Meta shared with the source, so each value is replaced
  // by its own deep copy.
  if (copy->Meta) {
    for (auto& [key, value] : *copy->Meta) value = value.DeepCopy();
  }
  return copy;
}

base::Result<values::DataValue> InstanceState::AttrsAsObjectValue(const values::DataType& type) {
  if (!Attributes) Attributes.emplace();
  // ID wins over a differing attribute: with ID "x" and Attributes["id"] "y" the decoder sees "x".
  // An empty ID leaves an existing "id" entry alone.
  if (!ID.empty()) (*Attributes)["id"] = ID;
  return shims::DataValueFromFlatmap(&*Attributes, type);
}

base::Result<values::DataValue> InstanceState::AttrsAsObjectValue(InstanceState* state,
                                                                  const values::DataType& type) {
  if (state != nullptr) return state->AttrsAsObjectValue(type);
  const Flatmap empty;
  return shims::DataValueFromFlatmap(&empty, type);
}

std::string InstanceState::ToJSON() const {
  std::lock_guard lock(mu_);
  Value::Map out;
  out.emplace("id", Value::String(ID));
  if (Attributes) {
    Value::Map attributes;
    for (const auto& [key, value] : *Attributes) attributes.emplace(key, Value::String(value));
    out.emplace("attributes", Value::FromMap(std::move(attributes)));
  } else {
    out.emplace("attributes", Value());
  }
  out.emplace("meta", Meta ? Value::FromMap(*Meta) : Value());
  out.emplace("tainted", Value::Bool(Tainted));
  return Value::FromMap(std::move(out)).DumpJSON();
}

base::Result<InstanceState> InstanceState::FromJSON(std::string_view text) {
  auto invalid = [](std::string_view why) {
    return base::Failf("invalid instance state: %s", why);
  };
  // The generic decoder: every number in the meta map becomes a float.
  auto parsed = Value::ParseJSON(text);
  if (!parsed) return invalid(parsed.error().message());
  if (!parsed->IsMap()) return invalid("not an object");
  InstanceState state;
  // A missing member and an explicit null count the same, here and for the members below: the
  // field keeps its default, so Attributes and Meta stay nullopt.
  if (const Value* id = parsed->Find("id"); id != nullptr && !id->IsAbsent()) {
    if (!id->IsString()) return invalid("\"id\" is not a string");
    state.ID = id->string_value();
  }
  if (const Value* attrs = parsed->Find("attributes"); attrs != nullptr && !attrs->IsAbsent()) {
    if (!attrs->IsMap()) return invalid("\"attributes\" is not an object");
    Flatmap attributes;
    for (const auto& [key, value] : attrs->map()) {
      if (!value.IsString()) return invalid(base::Sprintf("attribute %q is not a string", key));
      attributes.emplace(key, value.string_value());
    }
    state.Attributes = std::move(attributes);
  }
  if (const Value* meta = parsed->Find("meta"); meta != nullptr && !meta->IsAbsent()) {
    if (!meta->IsMap()) return invalid("\"meta\" is not an object");
    state.Meta = meta->map();
  }
  if (const Value* tainted = parsed->Find("tainted"); tainted != nullptr && !tainted->IsAbsent()) {
    if (!tainted->IsBool()) return invalid("\"tainted\" is not a bool");
    state.Tainted = tainted->bool_value();
  }
  return state;
}

}  // namespace vantor
