#include "helper/schema/diff.h"

#include <algorithm>
#include <map>
#include <string>

#include "base/format.h"
#include "helper/schema/internal/decode.h"
#include "helper/schema/resource.h"
#include "helper/schema/resource_data.h"
#include "helper/schema/set.h"

using helper::schema::internal::DiffChangeResult;
using helper::schema::internal::resourceDiffer;

namespace helper::schema {

using helper::schema::internal::WeakDecodeString;
namespace {

using vantor::AttrDiffMap;
using vantor::ResourceAttrDiff;
using vantor::Value;

std::shared_ptr<ResourceAttrDiff> change(std::string old, std::string planned) {
  auto d = std::make_shared<ResourceAttrDiff>();
  d->Old = std::move(old);
  d->New = std::move(planned);
  return d;
}

void record(AttrDiffMap& result, std::string key, std::shared_ptr<ResourceAttrDiff> d) {
  result.insert_or_assign(std::move(key), std::move(d));
}

// The schema of a collection's count entry: an int that is computed, and forces replacement,
// when the collection does.
Schema countSchema(const Schema& collection) {
  Schema s;
  s.Type = TypeInt;
  s.Computed = collection.Computed;
  s.ForceNew = collection.ForceNew;
  return s;
}

// The elements of a list value (a set gives its elements in code order; null none).
const Value::List& listOf(const Value& v, Value& holder) {
  if (v.IsList()) return v.list();
  if (const Set* s = Set::From(v)) {
    holder = Value::FromList(s->List());
    return holder.list();
  }
  if (!v.IsAbsent()) base::ThrowProgrammingError(base::Sprintf("not a list: %#v", v));
  static const Value::List kEmpty;
  return kEmpty;
}

// The Set of a set value; null gives the schema's empty set.
const Set& setOf(const Value& v, const Schema& schema, Value& holder) {
  if (v.IsAbsent()) holder = schema.ZeroValue();
  const Set* s = Set::From(v.IsAbsent() ? holder : v);
  if (s == nullptr) base::ThrowProgrammingError(base::Sprintf("not a set: %#v", v));
  return *s;
}

// The weak conversion of a map value to strings; null is the empty map.
base::Result<std::map<std::string, std::string, std::less<>>> stringMap(std::string_view key,
                                                                        const Value& v) {
  std::map<std::string, std::string, std::less<>> out;
  if (v.IsAbsent()) return out;
  if (!v.IsMap()) {
    return base::Failf("%s: expected type 'map[string]string', got unconvertible type '%T'", key,
                       v);
  }
  for (const auto& [k, item] : v.map()) {
    auto text = WeakDecodeString(item);
    if (!text) return base::Failf("%s: %s", key, text.error());
    out.emplace(k, std::move(*text));
  }
  return out;
}

// A list or set element the diff can compare: a nested block, an element schema or a kind.
bool hasElement(const Schema& schema) {
  return schema.ElemResource() != nullptr || schema.ElemSchema() != nullptr ||
         schema.ElemValueType() != nullptr;
}

// Diffs the elements at `positions` of the list or set `key`: every field of a nested block
// element, or the element itself under the collection's ForceNew.
base::Status diffElements(std::string_view key, const Schema& schema,
                          const std::vector<std::string>& positions, AttrDiffMap& result,
                          resourceDiffer& differ, bool all) {
  if (positions.empty()) return base::Ok();
  if (const Resource* r = schema.ElemResource()) {
    for (const std::string& p : positions) {
      const std::string prefix = std::string(key) + "." + p + ".";
      for (const auto& [field, fieldSchema] : r->Schema) {
        RETURN_IF_ERROR(diff(prefix + field, fieldSchema, result, differ, all));
      }
    }
    return base::Ok();
  }
  if (!hasElement(schema)) return base::Failf("%s: unknown element type (internal)", key);
  Schema element;
  if (const Schema* e = schema.ElemSchema()) {
    element = *e;
  } else {
    element.Type = *schema.ElemValueType();
  }
  element.ForceNew = schema.ForceNew;
  for (const std::string& p : positions) {
    RETURN_IF_ERROR(diff(std::string(key) + "." + p, element, result, differ, all));
  }
  return base::Ok();
}

base::Status diffAll(const SchemaMap& m, AttrDiffMap& result, resourceDiffer& differ) {
  for (const auto& [key, schema] : m) RETURN_IF_ERROR(diff(key, schema, result, differ, false));
  return base::Ok();
}

// The prior state's value of the flat key `key`; "" when it has none.
std::string priorValue(const vantor::InstanceState& state, const std::string& key) {
  if (!state.Attributes) return {};
  auto it = state.Attributes->find(key);
  return it != state.Attributes->end() ? it->second : std::string();
}

void removeNullEntries(AttrDiffMap& attributes) {
  std::erase_if(attributes, [](const auto& entry) { return entry.second == nullptr; });
}

// Lets `customize` adjust `result`, then diffs again every key it touched, now with its values.
base::Status customizeDiff(const SchemaMap& m, const vantor::ResourceConfig& config,
                           const vantor::InstanceState* state, const CustomizeDiffFunc& customize,
                           const std::any& meta, vantor::InstanceDiff& result) {
  // A tainted instance is replaced as it is configured.
  if (result.DestroyTainted || !customize) return base::Ok();
  ResourceDiff rd(m, config, state, result);
  RETURN_IF_ERROR(customize(rd, meta));
  for (const std::string& key : rd.UpdatedKeys()) {
    auto it = rd.schemaMap().find(key);
    if (it == rd.schemaMap().end()) continue;
    RETURN_IF_ERROR(diff(key, it->second, result.Attributes, rd, false));
  }
  return base::Ok();
}

}  // namespace

std::shared_ptr<ResourceAttrDiff> finalizeDiff(const Schema& s, std::shared_ptr<ResourceAttrDiff> d,
                                               bool customized) {
  if (d == nullptr) return d;
  if (s.Type == TypeBool) {
    for (std::string* v : {&d->Old, &d->New}) {
      if (*v == "0") {
        *v = "false";
      } else if (*v == "1") {
        *v = "true";
      }
    }
  }
  if (s.Computed && !d->NewRemoved && d->New.empty()) d->NewComputed = true;
  // A change, or a value not known yet, may be a change: either replaces the instance.
  if (s.ForceNew) d->RequiresNew = d->Old != d->New || d->NewComputed;
  if (d->NewRemoved) return d;
  if (s.Computed) {
    // Nothing configured over a prior value: the provider keeps what it computed. A custom diff
    // function's empty value, though, is what it asked for.
    if (!customized && !d->Old.empty() && d->New.empty()) return nullptr;
    if (d->New.empty() && !d->NewComputed) d->NewComputed = true;
  }
  if (s.Sensitive) d->Sensitive = true;
  return d;
}

base::Status diff(std::string_view key, const Schema& schema, AttrDiffMap& result,
                  resourceDiffer& differ, bool all) {
  const auto by_type = [&](AttrDiffMap& into) -> base::Status {
    switch (schema.Type) {
      case TypeBool:
      case TypeInt:
      case TypeFloat:
      case TypeString:
        return diffString(key, schema, into, differ, all);
      case TypeList:
        return diffList(key, schema, into, differ, all);
      case TypeMap:
        return diffMap(key, schema, into, differ, all);
      case TypeSet:
        return diffSet(key, schema, into, differ, all);
      default:
        return base::Failf("%s: unknown type %#v", key, schema.Type);
    }
  };
  // Suppression compares configuration with state, which only a ResourceData differ gives.
  auto* data = schema.DiffSuppressFunc ? dynamic_cast<ResourceData*>(&differ) : nullptr;
  if (data == nullptr) return by_type(result);

  AttrDiffMap unsuppressed;
  base::Status status = by_type(unsuppressed);
  for (auto& [k, v] : unsuppressed) {
    if (v != nullptr && schema.DiffSuppressFunc(k, v->Old, v->New, data)) {
      if (!all) continue;
      // Inside a set element every key must stay, or the element would be incomplete: the
      // suppressed change becomes no change.
      v = change(v->Old, v->Old);
    }
    record(result, k, std::move(v));
  }
  return status;
}

base::Status diffString(std::string_view key, const Schema& schema, AttrDiffMap& result,
                        resourceDiffer& differ, bool all) {
  DiffChangeResult c = differ.diffChange(key);
  Value configured;
  if (schema.StateFunc && !c.New.IsAbsent()) {
    configured = c.New;
    c.New = Value::String(schema.StateFunc(c.New));
  }
  // A value no longer configured compares as its type's zero value.
  const bool dropped = c.New.IsAbsent() && !c.Old.IsAbsent();
  auto ns = dropped ? WeakDecodeString(ZeroValue(schema.Type)) : WeakDecodeString(c.New);
  auto os = WeakDecodeString(c.Old);
  if (!os) return base::Failf("%s: %s", key, os.error());
  if (!ns) return base::Failf("%s: %s", key, ns.error());

  if (*os == *ns && !all && !c.Computed) {
    // The same value. Only an attribute that is computed, with no value yet on an instance
    // not created yet, still has something to plan.
    if (!os->empty() || !differ.Id().empty()) return base::Ok();
    if (!schema.Computed) return base::Ok();
  }

  const bool removed = !c.Old.IsAbsent() && c.New.IsAbsent() && !c.Computed;
  // The provider keeps a computed value that is no longer configured.
  if (removed && schema.Computed) return base::Ok();

  auto d = change(std::move(*os), std::move(*ns));
  d->NewExtra = std::move(configured);
  d->NewRemoved = removed;
  d->NewComputed = c.Computed;
  record(result, std::string(key), finalizeDiff(schema, std::move(d), c.Customized));
  return base::Ok();
}

base::Status diffList(std::string_view key, const Schema& schema, AttrDiffMap& result,
                      resourceDiffer& differ, bool all) {
  DiffChangeResult c = differ.diffChange(key);
  const bool computedList = c.Computed;
  if (computedList) c.New = Value();
  const bool nSet = !c.New.IsAbsent();
  // Not configured, but computed: the provider keeps the list.
  if (!c.Old.IsAbsent() && !nSet && !computedList && schema.Computed) return base::Ok();

  Value old_holder;
  Value new_holder;
  const Value::List& os = listOf(c.Old, old_holder);
  const Value::List& vs = listOf(c.New, new_holder);
  if (!all && nSet && os == vs) return base::Ok();

  const size_t oldLen = os.size();
  const size_t newLen = vs.size();
  std::string oldStr = std::to_string(oldLen);
  const std::string countKey = std::string(key) + ".#";

  if (computedList) {
    auto d = change(std::move(oldStr), "");
    d->NewComputed = true;
    d->RequiresNew = schema.ForceNew;
    record(result, countKey, std::move(d));
    return base::Ok();
  }

  const bool computed = oldLen == 0 && newLen == 0 && schema.Computed;
  if (oldLen != newLen || computed || all) {
    // An empty computed list gets a count that is not known yet.
    std::string new_str = computed ? "" : std::to_string(newLen);
    if (computed) oldStr.clear();
    record(result, countKey,
           finalizeDiff(countSchema(schema), change(std::move(oldStr), std::move(new_str)),
                        c.Customized));
  }

  if (!hasElement(schema)) return base::Failf("%s: unknown element type (internal)", key);
  std::vector<std::string> positions(std::max(oldLen, newLen));
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = std::to_string(i);
  return diffElements(key, schema, positions, result, differ, all);
}

base::Status diffMap(std::string_view key, const Schema& schema, AttrDiffMap& result,
                     resourceDiffer& differ, bool all) {
  const DiffChangeResult c = differ.diffChange(key);
  ASSIGN_OR_RETURN(auto state_map, stringMap(key, c.Old));
  ASSIGN_OR_RETURN(auto config_map, stringMap(key, c.New));
  state_map.erase("%");
  config_map.erase("%");

  const size_t oldLen = state_map.size();
  const size_t newLen = config_map.size();
  // A computed map that is no longer configured keeps its entries.
  const bool changed = oldLen != newLen && !(oldLen != 0 && newLen == 0 && schema.Computed);
  // Computed, and never computed before: a map that existed in the state, even empty, was.
  const bool computed = oldLen == 0 && newLen == 0 && schema.Computed && c.Old.IsAbsent();
  if (changed || computed || c.Computed) {
    Schema count = countSchema(schema);
    count.Computed = schema.Computed || c.Computed;
    const bool unknown = computed || c.Computed;
    record(result, std::string(key) + ".%",
           finalizeDiff(
               count,
               change(unknown ? "" : std::to_string(oldLen), unknown ? "" : std::to_string(newLen)),
               c.Customized));
  }

  if (c.New.IsAbsent() && schema.Computed) return base::Ok();

  const std::string prefix = std::string(key) + ".";
  for (auto& [k, v] : config_map) {
    auto old = state_map.find(k);
    const bool existed = old != state_map.end();
    std::string old_value = existed ? std::move(old->second) : std::string();
    if (existed) state_map.erase(old);
    if (existed && old_value == v && !all) continue;
    record(result, prefix + k, finalizeDiff(schema, change(std::move(old_value), v), c.Customized));
  }
  for (auto& [k, v] : state_map) {
    auto d = change(std::move(v), "");
    d->NewRemoved = true;
    record(result, prefix + k, finalizeDiff(schema, std::move(d), c.Customized));
  }
  return base::Ok();
}

base::Status diffSet(std::string_view key, const Schema& schema, AttrDiffMap& result,
                     resourceDiffer& differ, bool all) {
  DiffChangeResult c = differ.diffChange(key);
  const bool computedSet = c.Computed;
  if (computedSet) c.New = Value();
  const bool nSet = !c.New.IsAbsent();
  if (!c.Old.IsAbsent() && !nSet && !computedSet && schema.Computed) return base::Ok();

  Value old_holder;
  Value new_holder;
  const Set& os = setOf(c.Old, schema, old_holder);
  const Set& ns = setOf(c.New, schema, new_holder);
  // Codes, not values: an element with parts not known yet must not look changed.
  if (!all && nSet && os.HashEqual(ns)) return base::Ok();

  const std::string countKey = std::string(key) + ".#";
  const Schema count = countSchema(schema);

  if (computedSet || (schema.Computed && !nSet)) {
    auto [known, found] = differ.GetOk(countKey);
    const int64_t n = known.IsInt() ? known.int_value() : 0;
    if (found && n == 0 && !nSet && !computedSet) return base::Ok();
    // A count that was never there stays empty rather than reading as 0.
    auto d = change(found ? std::to_string(n) : std::string(), "");
    d->NewComputed = true;
    record(result, countKey, finalizeDiff(count, std::move(d), c.Customized));
    return base::Ok();
  }

  if (os.Len() != ns.Len() || all) {
    record(result, countKey,
           finalizeDiff(count, change(std::to_string(os.Len()), std::to_string(ns.Len())),
                        c.Customized));
  }

  // The removed elements, then every new one, each diffed whole.
  std::vector<std::string> codes = os.Difference(ns).listCode();
  for (std::string& code : ns.listCode()) codes.push_back(std::move(code));
  return diffElements(key, schema, codes, result, differ, true);
}

base::Result<std::unique_ptr<vantor::InstanceDiff>> Diff(
    const SchemaMap& m, const vantor::InstanceState* state, const vantor::ResourceConfig& config,
    const CustomizeDiffFunc& customize, const std::any& meta, bool handleRequiresNew) {
  auto result = std::make_unique<vantor::InstanceDiff>();
  if (state != nullptr) result->DestroyTainted = state->Tainted;

  {
    ResourceData d(m, state, nullptr, &config);
    RETURN_IF_ERROR(diffAll(m, result->Attributes, d));
  }
  removeNullEntries(result->Attributes);
  RETURN_IF_ERROR(customizeDiff(m, config, state, customize, meta, *result));

  // Without a prior state the plan above already is the plan of a new instance.
  if (handleRequiresNew && state != nullptr && result->RequiresNew()) {
    // The instance will be replaced: plan it as a new one, keeping the prior values as the
    // old ones and the replacement marks where the first diff had them.
    auto fresh = std::make_unique<vantor::InstanceDiff>();
    fresh->DestroyTainted = result->DestroyTainted;
    {
      ResourceData d(m, nullptr, nullptr, &config);
      RETURN_IF_ERROR(diffAll(m, fresh->Attributes, d));
    }
    RETURN_IF_ERROR(customizeDiff(m, config, nullptr, customize, meta, *fresh));

    for (auto& [key, attr] : fresh->Attributes) {
      if (attr == nullptr) continue;
      attr->RequiresNew = false;
      if (state != nullptr) attr->Old = priorValue(*state, key);
    }
    for (auto& [key, attr] : result->Attributes) {
      if (attr == nullptr) continue;
      std::shared_ptr<ResourceAttrDiff>& carried = fresh->Attributes[key];
      if (carried == nullptr) carried = attr;
      if (attr->RequiresNew) carried->RequiresNew = true;
    }
    result = std::move(fresh);
  }

  // A null entry plans nothing; left in, it would make an empty diff look like a change.
  removeNullEntries(result->Attributes);
  if (result->Empty()) return std::unique_ptr<vantor::InstanceDiff>();
  return result;
}

}  // namespace helper::schema
