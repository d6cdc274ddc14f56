// InternalValidate of a schema map: the rules a declaration must keep, checked in a fixed order
// per attribute so that a provider author sees the most basic fault first.

#include "base/format.h"
#include "helper/schema/internal/decode.h"
#include "helper/schema/resource.h"
#include "helper/schema/schema.h"

namespace helper::schema {

using helper::schema::internal::IsDecimalInteger;
namespace {

// Compares plain ASCII ranges, so the result does not depend on the locale. A digit may come
// first.
bool isValidFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Keeps empty parts: "a..b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into `s`, which must outlive them.
std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Follows `key` from the top-level schema down to the attribute it names, then checks that this
// attribute may take part in a conflict. For "rule.0.name" it finds "rule", enters the schema of
// its elements, skips the index and finds "name" there.
base::Status checkConflictsWith(const std::string& k, const std::string& key,
                                const SchemaMap& top) {
  const SchemaMap* sm = &top;
  const Schema* target = nullptr;
  for (std::string_view part : splitDots(key)) {
    if (IsDecimalInteger(part)) continue;
    auto it = sm->find(part);
    if (it == sm->end()) {
      return base::Failf("%s: ConflictsWith references unknown attribute (%s)", k, key);
    }
    target = &it->second;
    if (const Resource* sub = target->ElemResource()) sm = &sub->Schema;
  }
  // Happens when all parts were skipped as indexes, as with the key "0".
  if (target == nullptr) {
    return base::Failf("%s: ConflictsWith cannot find target attribute (%s), sm: %#v", k, key, *sm);
  }
  // A required attribute is set in every valid configuration, so a conflict with it could never be
  // avoided.
  if (target->Required) {
    return base::Failf("%s: ConflictsWith cannot contain Required attribute (%s)", k, key);
  }
  if (!target->ComputedWhen.empty()) {
    return base::Failf("%s: ConflictsWith cannot contain Computed(When) attribute (%s)", k, key);
  }
  return base::Ok();
}

base::Status internalValidate(const SchemaMap& m, const SchemaMap& top, bool attrs_only) {
  for (const auto& [k, v] : m) {
    if (v.Type == TypeInvalid) return base::Failf("%s: Type must be specified", k);
    if (v.Optional && v.Required) {
      return base::Failf("%s: Optional or Required must be set, not both", k);
    }
    if (v.Required && v.Computed) {
      return base::Failf("%s: Cannot be both Required and Computed", k);
    }
    if (!v.Required && !v.Optional && !v.Computed) {
      return base::Failf("%s: One of optional, required, or computed must be set", k);
    }

    const bool computed_only = v.Computed && !v.Optional;
    switch (v.ConfigMode) {
      case ConfigModeBlock:
        if (v.ElemResource() == nullptr) {
          return base::Failf(
              "%s: ConfigMode of block is allowed only when Elem is *schema.Resource", k);
        }
        if (attrs_only) {
          return base::Failf(
              "%s: ConfigMode of block cannot be used in child of schema with ConfigMode of "
              "attribute",
              k);
        }
        if (computed_only) {
          return base::Failf("%s: ConfigMode of block cannot be used for computed schema", k);
        }
        break;
      case ConfigModeAttribute:
        break;
      case ConfigModeAuto:
        if (v.ElemResource() != nullptr && attrs_only) {
          return base::Failf(
              "%s: in *schema.Resource with ConfigMode of attribute, so must also have "
              "ConfigMode of attribute",
              k);
        }
        break;
      default:
        return base::Failf("%s: invalid ConfigMode value", k);
    }

    if (v.Computed && !v.Default.IsAbsent()) {
      return base::Failf("%s: Default must be nil if computed", k);
    }
    if (v.Required && !v.Default.IsAbsent()) {
      return base::Failf("%s: Default cannot be set with Required", k);
    }
    if (!v.ComputedWhen.empty() && !v.Computed) {
      return base::Failf("%s: ComputedWhen can only be set with Computed", k);
    }
    if (!v.ConflictsWith.empty() && v.Required) {
      return base::Failf("%s: ConflictsWith cannot be set with Required", k);
    }
    for (const std::string& key : v.ConflictsWith) {
      RETURN_IF_ERROR(checkConflictsWith(k, key, top));
    }

    if (v.Type == TypeList || v.Type == TypeSet) {
      if (std::holds_alternative<std::monostate>(v.Elem)) {
        return base::Failf("%s: Elem must be set for lists", k);
      }
      if (!v.Default.IsAbsent()) {
        return base::Failf("%s: Default is not valid for lists or sets", k);
      }
      if (v.Type != TypeSet && v.Set) {
        return base::Failf("%s: Set can only be set for TypeSet", k);
      }
      if (const Resource* r = v.ElemResource()) {
        RETURN_IF_ERROR(
            internalValidate(r->Schema, top, attrs_only || v.ConfigMode == ConfigModeAttribute));
      } else if (const Schema* e = v.ElemSchema()) {
        if (e->Computed || e->Optional || e->Required) {
          return base::Failf("%s: Elem must have only Type set", k);
        }
      }
    } else if (v.MaxItems > 0 || v.MinItems > 0) {
      return base::Failf("%s: MaxItems and MinItems are only supported on lists or sets", k);
    }

    if (computed_only) {
      if (v.ValidateFunc) {
        return base::Failf(
            "%s: ValidateFunc is for validating user input, there's nothing to validate on "
            "computed-only field",
            k);
      }
      if (v.DiffSuppressFunc) {
        return base::Failf(
            "%s: DiffSuppressFunc is for suppressing differences between config and state "
            "representation. There is no config for computed-only field, nothing to compare.",
            k);
      }
    }

    if (v.ValidateFunc && (v.Type == TypeList || v.Type == TypeSet)) {
      return base::Failf("%s: ValidateFunc is not yet supported on lists or sets.", k);
    }

    if (v.Deprecated.empty() && v.Removed.empty() && !isValidFieldName(k)) {
      return base::Failf(
          "%s: Field name may only contain lowercase alphanumeric characters & underscores.", k);
    }
  }
  return base::Ok();
}

}  // namespace

// Without `top`, `m` is itself the root for ConflictsWith keys. A caller checking a nested map
// passes the root so that those paths still resolve.
base::Status InternalValidate(const SchemaMap& m, const SchemaMap* top) {
  return internalValidate(m, top != nullptr ? *top : m, false);
}

}  // namespace helper::schema
