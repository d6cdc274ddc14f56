/*
 * Implements the behaviour behind schema declarations: access to the element variant, deep copies,
 * default and zero values, and a Go-like source text of schemas and resources. Copying and
 * formatting both recurse through Elem, from a schema to its element or to the fields of a nested
 * resource and down again, so a declaration must not contain itself. The formatters append to one
 * output string, and the verb 'T' makes them write just a type name. The process-wide proto5 flag
 * stands apart from all this.
 */
#include "helper/schema/schema.h"

#include <atomic>

#include "helper/schema/internal/serialize.h"
#include "helper/schema/resource.h"
#include "helper/schema/set.h"

using helper::schema::internal::HashResource;
using helper::schema::internal::HashSchema;

namespace helper::schema {
namespace {

// Read by every configuration read of every call, so it takes no lock: an atomic flag that only
// ever goes from false to true.
std::atomic<bool> proto5{false};

// A callable shows only whether it is set, as "(schema.SchemaSetFunc)(func)" or
// "(schema.SchemaSetFunc)(nil)", so the text holds no addresses. It is a template because each
// function type has its own signature.
template <class F>
void formatFunc(std::string& out, std::string_view type_name, const F& f) {
  out += '(';
  out += type_name;
  out += f ? ")(func)" : ")(nil)";
}

// `s` with its element copied too (see DeepCopy).
Schema deepCopy(const Schema& s) {
  // The memberwise copy still shares the element through its shared_ptr. The branches below give
  // the copy an element of its own, so changing it cannot reach the original; a plain ValueType or
  // a null pointer needs nothing more.
  Schema c = s;
  if (const auto* e = std::get_if<std::shared_ptr<const Schema>>(&s.Elem); e && *e) {
    c.Elem = std::make_shared<Schema>(deepCopy(**e));
  } else if (const auto* r = std::get_if<std::shared_ptr<const Resource>>(&s.Elem); r && *r) {
    // The nested resource is copied memberwise and only its Schema map is deepened; whatever its
    // other members share with the original stays shared.
    auto resource = std::make_shared<Resource>(**r);
    resource->Schema = DeepCopy((*r)->Schema);
    c.Elem = std::move(resource);
  } else if (const auto* f = std::get_if<std::shared_ptr<const SchemaMap>>(&s.Elem); f && *f) {
    c.Elem = std::make_shared<SchemaMap>(DeepCopy(**f));
  }
  return c;
}

}  // namespace

// Takes its argument by value so that the messages can be moved out, which also lets a result be
// appended to itself. Existing messages stay first, and the order of the added ones is kept.
void ValidateResult::Append(ValidateResult other) {
  for (auto& w : other.Warnings) Warnings.push_back(std::move(w));
  for (auto& e : other.Errors) Errors.push_back(std::move(e));
}

// Null means that Elem holds another kind of element or a null pointer. The result is borrowed
// from Elem and lives only as long as something still owns the element. The two accessors below
// work the same way.
const Schema* Schema::ElemSchema() const {
  const auto* p = std::get_if<std::shared_ptr<const Schema>>(&Elem);
  return p != nullptr ? p->get() : nullptr;
}

const Resource* Schema::ElemResource() const {
  const auto* p = std::get_if<std::shared_ptr<const Resource>>(&Elem);
  return p != nullptr ? p->get() : nullptr;
}

const SchemaMap* Schema::ObjectFields() const {
  const auto* p = std::get_if<std::shared_ptr<const SchemaMap>>(&Elem);
  return p != nullptr ? p->get() : nullptr;
}

base::Result<vantor::Value> Schema::DefaultValue() const {
  // A fixed Default wins, and DefaultFunc is then not called at all.
  if (!Default.IsAbsent()) return Default;
  if (DefaultFunc) {
    // Called anew on each request and not cached, so the result may differ from one call to the
    // next.
    auto v = DefaultFunc();
    if (!v) return base::Failf("error loading default: %s", v.error());
    return std::move(*v);
  }
  return vantor::Value();
}

vantor::Value Schema::ZeroValue() const {
  // Qualified because the member function hides the free function of the same name; the
  // unqualified name would not find the overload that takes a type.
  if (Type != TypeSet) return schema::ZeroValue(Type);
  SchemaSetFunc f = Set;
  // Even an empty set carries its hash function. The declared Set function comes first, then one
  // derived from the element. A set whose Elem is a plain ValueType or empty has nothing to derive
  // it from, so without a Set function it throws.
  if (!f) {
    if (const auto* r = std::get_if<std::shared_ptr<const Resource>>(&Elem)) {
      f = HashResource(*r);
    } else if (const auto* s = std::get_if<std::shared_ptr<const Schema>>(&Elem)) {
      f = HashSchema(*s);
    } else {
      base::ThrowProgrammingError("invalid set element type");
    }
  }
  return vantor::Value::FromSet(std::make_shared<const schema::Set>(std::move(f)));
}

// Recurses together with deepCopy, which calls back here for nested field maps. Functions are
// copied as values, so a reference captured by one of them still points at the same object in
// every copy.
SchemaMap DeepCopy(const SchemaMap& m) {
  SchemaMap copy;
  for (const auto& [name, s] : m) copy.emplace(name, deepCopy(s));
  return copy;
}

void GoFormat(std::string& out, const SchemaElem& elem, const base::FormatSpec& spec) {
  // Every verb but 'T' gives the source form, so the nested parts are asked for it whatever the
  // caller wrote; the other settings of `spec` are passed on unchanged.
  base::FormatSpec source = spec;
  source.verb = 'v';
  source.sharp = true;
  if (spec.verb == 'T') {
    base::AppendPadded(out, GoTypeName(elem), spec);
  } else if (const auto* t = std::get_if<ValueType>(&elem)) {
    GoFormat(out, *t, source);
  } else if (const auto* s = std::get_if<std::shared_ptr<const Schema>>(&elem)) {
    GoFormat(out, **s, source);
  } else if (const auto* r = std::get_if<std::shared_ptr<const Resource>>(&elem)) {
    GoFormat(out, **r, source);
  } else if (const auto* m = std::get_if<std::shared_ptr<const SchemaMap>>(&elem)) {
    out += base::Sprintf("%#v", **m);
  } else {
    out += "interface {}(nil)";
  }
}

std::string GoTypeName(const SchemaElem& elem) {
  // The cases are the positions of the alternatives in SchemaElem. Reordering that variant must be
  // matched here, as the compiler would not notice the mismatch.
  switch (elem.index()) {
    case 1:
      return "schema.ValueType";
    case 2:
      return "*schema.Schema";
    case 3:
      return "*schema.Resource";
    case 4:
      return "map[string]*schema.Schema";
    default:
      return "<nil>";
  }
}

// Fields are written by hand in a fixed order, with Type and ConfigMode as their numbers. Apart
// from 'T', the verb and flags make no difference to this level's own text.
void GoFormat(std::string& out, const Schema& s, const base::FormatSpec& spec) {
  if (spec.verb == 'T') {
    base::AppendPadded(out, GoTypeName(s), spec);
    return;
  }
  out += "*schema.Schema{Type:";
  out += std::to_string(static_cast<int>(s.Type));
  out += ", ConfigMode:" + std::to_string(static_cast<int>(s.ConfigMode));
  out += base::Sprintf(", Optional:%t, Required:%t, DiffSuppressFunc:", s.Optional, s.Required);
  formatFunc(out, "schema.SchemaDiffSuppressFunc", s.DiffSuppressFunc);
  out += ", Default:";
  out += s.Default.IsAbsent() ? std::string("interface {}(nil)") : base::Sprintf("%#v", s.Default);
  out += ", DefaultFunc:";
  formatFunc(out, "schema.SchemaDefaultFunc", s.DefaultFunc);
  out += base::Sprintf(", Description:%#v, InputDefault:%#v, Computed:%t, ForceNew:%t, StateFunc:",
                       s.Description, s.InputDefault, s.Computed, s.ForceNew);
  formatFunc(out, "schema.SchemaStateFunc", s.StateFunc);
  out += ", Elem:";
  // The verb cannot be 'T' here, so the element is written out with its contents and not just as a
  // type name.
  GoFormat(out, s.Elem, spec);
  out += base::Sprintf(", MaxItems:%d, MinItems:%d, PromoteSingle:%t, Set:", s.MaxItems, s.MinItems,
                       s.PromoteSingle);
  formatFunc(out, "schema.SchemaSetFunc", s.Set);
  out += base::Sprintf(
      ", ComputedWhen:%#v, ConflictsWith:%#v, Deprecated:%#v, Removed:%#v, "
      "ValidateFunc:",
      s.ComputedWhen, s.ConflictsWith, s.Deprecated, s.Removed);
  formatFunc(out, "schema.SchemaValidateFunc", s.ValidateFunc);
  out += base::Sprintf(", Sensitive:%t}", s.Sensitive);
}

std::string GoTypeName(const Schema&) { return "*schema.Schema"; }

void GoFormat(std::string& out, const Resource& r, const base::FormatSpec& spec) {
  if (spec.verb == 'T') {
    base::AppendPadded(out, GoTypeName(r), spec);
    return;
  }
  out += "&schema.Resource{Schema:";
  out += base::Sprintf("%#v, SchemaVersion:%d, MigrateState:", r.Schema, r.SchemaVersion);
  formatFunc(out, "schema.StateMigrateFunc", r.MigrateState);
  out += ", StateUpgraders:[]schema.StateUpgrader{";
  for (size_t i = 0; i < r.StateUpgraders.size(); ++i) {
    const StateUpgrader& u = r.StateUpgraders[i];
    if (i > 0) out += ", ";
    out += base::Sprintf("schema.StateUpgrader{Version:%d, Type:%#v, Upgrade:", u.Version, u.Type);
    formatFunc(out, "schema.StateUpgradeFunc", u.Upgrade);
    out += '}';
  }
  out += '}';
  // Writes the separator, the field name and whether the function is set; the order of the calls
  // below is the order of the fields in the text.
  const auto function = [&out](std::string_view field, std::string_view type_name, const auto& f) {
    out += base::Sprintf(", %s:", field);
    formatFunc(out, type_name, f);
  };
  function("Create", "schema.CreateFunc", r.Create);
  function("Read", "schema.ReadFunc", r.Read);
  function("Update", "schema.UpdateFunc", r.Update);
  function("Delete", "schema.DeleteFunc", r.Delete);
  function("Exists", "schema.ExistsFunc", r.Exists);
  function("CustomizeDiff", "schema.CustomizeDiffFunc", r.CustomizeDiff);
  // The first form leaves a brace open, which the block below closes after State; the null form is
  // complete as it is.
  out += r.Importer != nullptr ? ", Importer:&schema.ResourceImporter{State:"
                               : ", Importer:(*schema.ResourceImporter)(nil)";
  if (r.Importer != nullptr) {
    formatFunc(out, "schema.StateFunc", r.Importer->State);
    out += '}';
  }
  out += base::Sprintf(", DeprecationMessage:%#v, Timeouts:", r.DeprecationMessage);
  // Timeouts is the last field, so both endings also close the resource's own brace: the single
  // one here, and the second of the two in the final format.
  if (!r.Timeouts) {
    out += "(*schema.ResourceTimeout)(nil)}";
    return;
  }
  // Durations in nanoseconds; an unsupported operation has none.
  const auto duration = [](const ResourceTimeout::Duration& d) {
    return d ? std::to_string(d->count()) : std::string("(*time.Duration)(nil)");
  };
  const ResourceTimeout& t = *r.Timeouts;
  out += base::Sprintf(
      "&schema.ResourceTimeout{Create:%s, Read:%s, Update:%s, Delete:%s, Default:%s}}",
      duration(t.Create), duration(t.Read), duration(t.Update), duration(t.Delete),
      duration(t.Default));
}

std::string GoTypeName(const Resource&) { return "*schema.Resource"; }

// The variable is read each time the returned function runs, not when the schema is declared.
// `env` is held by reference and must outlive that function and its copies, including those in
// deep-copied schemas.
SchemaDefaultFunc EnvDefaultFunc(std::string name, vantor::Value default_value,
                                 const platform::Environment& env) {
  return [name = std::move(name), default_value = std::move(default_value),
          &env]() -> base::Result<vantor::Value> {
    std::string v = env.Get(name);
    // A variable set to an empty text counts as unset and gives the default. A value that is found
    // is returned as a string, whatever the kind of `default_value`.
    if (!v.empty()) return vantor::Value::String(std::move(v));
    // Copied, not moved, so that later calls still find it.
    return default_value;
  };
}

// Calling it again changes nothing. Reads made before the first call have seen false, so it must
// come before the reads that depend on it.
void SetProto5() { proto5.store(true); }

bool isProto5() { return proto5.load(); }

}  // namespace helper::schema
