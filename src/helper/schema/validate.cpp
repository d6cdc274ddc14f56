// Validation of a configuration against a schema map. Every attribute is checked and all
// warnings and errors are collected; an attribute stops at its own first error only where the
// rest of its checks would repeat it.
#include "base/format.h"
#include "helper/schema/internal/decode.h"
#include "helper/schema/internal/field_reader.h"
#include "helper/schema/resource.h"
#include "helper/schema/schema.h"
#include "vantor/flatmap.h"

using helper::schema::internal::getValueType;

namespace helper::schema {

using helper::schema::internal::WeakDecode;
namespace {

using vantor::ResourceConfig;
using vantor::Value;

ValidateResult oneError(base::Error e) {
  ValidateResult r;
  r.Errors.push_back(std::move(e));
  return r;
}

// The kind of a configuration value as the "expected object" message names it.
std::string_view kindName(const std::optional<Value>& v) {
  if (!v) return "invalid";
  switch (v->kind()) {
    case Value::Kind::kAbsent:
      return "invalid";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kFloat:
      return "float64";
    case Value::Kind::kNumber:
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kList:
      return "slice";
    case Value::Kind::kMap:
      return "map";
    case Value::Kind::kSet:
      return "ptr";
  }
  return "invalid";
}

// Unknown is carried in band as one reserved string, so only a string can match. A list that holds
// that string is not itself unknown; isWhollyKnown looks for that case.
bool isUnknown(const Value& v) { return v.IsStringEqual(vantor::UnknownVariableValue); }

// Descends through lists and maps: {a: ["x", unknown]} is not wholly known, while an empty list or
// map is. A set value is not descended into and counts as known.
bool isWhollyKnown(const Value& v) {
  if (isUnknown(v)) return false;
  if (v.IsList()) {
    for (const Value& item : v.list()) {
      if (!isWhollyKnown(item)) return false;
    }
  } else if (v.IsMap()) {
    for (const auto& [key, item] : v.map()) {
      if (!isWhollyKnown(item)) return false;
    }
  }
  return true;
}

// Declared ahead because the checks are mutually recursive: validateObject calls validate per
// attribute, which calls validateType, and validateList then returns to validateObject or
// validateType for the elements.
ValidateResult validateObject(const std::string& k, const SchemaMap& m, const ResourceConfig& c);
ValidateResult validateType(const std::string& k, const Value& raw, const Schema& schema,
                            const ResourceConfig& c);

// Tries the conversion of each value to the element kind and throws the result away, so the
// caller's map stays as configured. The first value that fails, in key order, ends the check and
// is named in the error.
base::Status validateMapValues(const std::string& k, const Value::Map& m, const Schema& schema) {
  ASSIGN_OR_RETURN(ValueType t, getValueType(k, schema));
  for (const auto& [key, raw] : m) {
    auto converted = WeakDecode(raw, t);
    if (!converted) return base::Failf("%s (%s): %s", k, key, converted.error());
  }
  return base::Ok();
}

ValidateResult validateList(const std::string& k, const Value& input, const Schema& schema,
                            const ResourceConfig& c) {
  // Must come before the promotion below, which would turn an unknown string into a list of one
  // and hold that count against the limits.
  if (isUnknown(input)) return {};
  Value raw = input;
  // With PromoteSingle, "x" is handled as ["x"], so its element is checked under the key `k`.0.
  if (schema.PromoteSingle && !raw.IsList()) raw = Value::FromList({raw});
  if (!raw.IsList()) return oneError(base::Errorf("%s: should be a list", k));

  const auto count = static_cast<int64_t>(raw.list().size());
  // A limit of 0 means no limit. With MaxItems 1 and two declared elements this error is the whole
  // result; the elements themselves are not looked at.
  if (schema.MaxItems > 0 && count > schema.MaxItems) {
    return oneError(base::Errorf("%s: attribute supports %d item maximum, config has %d declared",
                                 k, schema.MaxItems, count));
  }
  if (schema.MinItems > 0 && count < schema.MinItems) {
    return oneError(
        base::Errorf("%s: attribute supports %d item as a minimum, config has %d declared", k,
                     schema.MinItems, count));
  }

  ValidateResult result;
  for (int64_t i = 0; i < count; ++i) {
    const std::string key = k + "." + std::to_string(i);
    // An interpolated list holds the raw elements; the configured value, when there is one,
    // is what the user sees.
    Value item = raw.list()[static_cast<size_t>(i)];
    if (auto got = c.Get(key)) item = *got;
    if (const Resource* r = schema.ElemResource()) {
      // Only the key is handed over: validateObject reads the object from `c` itself, so `item`
      // plays no part for nested resources.
      result.Append(validateObject(key, r->Schema, c));
    } else if (const Schema* e = schema.ElemSchema()) {
      result.Append(validateType(key, item, *e, c));
    }
  }
  return result;
}

ValidateResult validateMap(const std::string& k, const Value& raw, const Schema& schema,
                           const ResourceConfig& c) {
  if (isUnknown(raw)) return {};
  if (raw.IsString()) {
    auto got = c.Get(k);
    // The string counts as a literal, and so as an error, only if the configuration returns the
    // very same text for `k` and does not report the key as computed.
    if (got && got->IsStringEqual(raw.string_value()) && !c.IsComputed(k)) {
      return oneError(base::Errorf("%s: should be a map", k));
    }
    return {};  // an interpolation not resolved yet
  }
  if (raw.IsMap()) {
    if (auto s = validateMapValues(k, raw.map(), schema); !s) return oneError(s.error());
    // Runs only after every value has proved convertible, and gets the map as configured, not the
    // converted values.
    if (schema.ValidateFunc) return schema.ValidateFunc(raw, k);
    return {};
  }
  if (raw.IsList()) {
    // A full pass over the shapes comes first because the loops after it call map() on each item
    // without asking again.
    for (const Value& item : raw.list()) {
      if (!item.IsMap()) return oneError(base::Errorf("%s: should be a map", k));
    }
    for (const Value& item : raw.list()) {
      if (auto s = validateMapValues(k, item.map(), schema); !s) return oneError(s.error());
    }
    if (schema.ValidateFunc) {
      Value::Map merged;
      for (const Value& item : raw.list()) {
        // Later maps win, so [{a: 1, b: 2}, {a: 3}] reaches ValidateFunc as {a: 3, b: 2}.
        for (const auto& [key, v] : item.map()) merged.insert_or_assign(key, v);
      }
      return schema.ValidateFunc(Value::FromMap(std::move(merged)), k);
    }
    return {};
  }
  return oneError(base::Errorf("%s: should be a map", k));
}

ValidateResult validatePrimitive(const std::string& k, const Value& raw, const Schema& schema,
                                 const ResourceConfig& c) {
  // The shape is tested before IsComputed, so a map or list is rejected even where the key is
  // still computed.
  if (raw.IsMap()) return oneError(base::Errorf("%s must be a single value, not a map", k));
  if (raw.IsList()) return oneError(base::Errorf("%s must be a single value, not a list", k));
  if (c.IsComputed(k)) return {};

  Value decoded;
  if (schema.Type == TypeInt && isProto5()) {
    // Protocol 5 gives whole numbers as ints; anything else was not a whole number.
    if (!raw.IsInt()) {
      return oneError(base::Errorf("%s: must be a whole number, got %v", k, raw));
    }
    decoded = raw;
  } else {
    auto converted = WeakDecode(raw, schema.Type);
    if (!converted) return oneError(base::Errorf("%s: %s", k, converted.error()));
    decoded = std::move(*converted);
  }
  // ValidateFunc sees the decoded value, so a callback may rely on the declared type whatever form
  // the configuration used.
  if (schema.ValidateFunc) return schema.ValidateFunc(decoded, k);
  return {};
}

ValidateResult validateType(const std::string& k, const Value& raw, const Schema& schema,
                            const ResourceConfig& c) {
  ValidateResult result;
  // A set is still a plain list at this point, so duplicates count towards MaxItems: ["a", "a"]
  // has two elements.
  switch (schema.Type) {
    case TypeList:
    case TypeSet:
      result = validateList(k, raw, schema, c);
      break;
    case TypeMap:
      result = validateMap(k, raw, schema, c);
      break;
    default:
      result = validatePrimitive(k, raw, schema, c);
  }
  // Both notices are added to what the type check found rather than replacing it. An attribute
  // without a value never gets here and so raises neither.
  if (!schema.Deprecated.empty()) {
    result.Warnings.push_back(base::Sprintf("%q: [DEPRECATED] %s", k, schema.Deprecated));
  }
  if (!schema.Removed.empty()) {
    result.Errors.push_back(base::Errorf("%q: [REMOVED] %s", k, schema.Removed));
  }
  return result;
}

ValidateResult validate(const std::string& k, const Schema& schema, const ResourceConfig& c) {
  std::optional<Value> got = c.Get(k);
  bool found = got.has_value();
  Value raw = found ? *got : Value();
  // Only DefaultFunc is consulted, not `Default`. Its value then passes through the same checks as
  // a configured one, and a null result leaves the attribute unset, so Required still fails.
  if (!found && schema.DefaultFunc) {
    auto d = schema.DefaultFunc();
    if (!d) return oneError(base::Errorf("%q, error loading default: %s", k, d.error()));
    raw = std::move(*d);
    found = !raw.IsAbsent();
  }
  if (!found) {
    if (schema.Required) return oneError(base::Errorf("%q: required field is not set", k));
    return {};
  }
  // An attribute that is neither Required nor Optional takes no value from the configuration, nor
  // one from DefaultFunc.
  if (!schema.Required && !schema.Optional) {
    return oneError(base::Errorf("%q: this field cannot be set", k));
  }
  // An unknown value is checked once it is known.
  if (!isWhollyKnown(raw)) return {};

  for (const std::string& other : schema.ConflictsWith) {
    auto v = c.Get(other);
    // An unknown value on the other side is not held to be a conflict yet. Only the paths listed
    // by this schema are tried, so the other attribute reports the clash only if it lists this
    // one.
    if (v && !isUnknown(*v)) return oneError(base::Errorf("%q: conflicts with %s", k, other));
  }
  return validateType(k, raw, schema, c);
}

ValidateResult validateObject(const std::string& k, const SchemaMap& m, const ResourceConfig& c) {
  std::optional<Value> raw = c.Get(k);
  const bool is_map = raw && raw->IsMap();
  // A computed object passes without being a map; its declared attributes are still validated
  // below, but there are no keys to compare with the schema.
  if (!is_map && !c.IsComputed(k)) {
    return oneError(base::Errorf("%s: expected object, got %s", k, kindName(raw)));
  }

  ValidateResult result;
  for (const auto& [name, s] : m) {
    // Builds the dotted key: "disk.0" and "size" give "disk.0.size", while the empty root key
    // gives plain "size" without a leading dot.
    result.Append(validate(k.empty() ? name : k + "." + name, s, c));
  }
  if (is_map) {
    for (const auto& [key, v] : raw->map()) {
      // "timeouts" is let through at every nesting level, declared or not. Any other undeclared
      // key adds one error each, and the loop goes on.
      if (key == "timeouts" || m.contains(key)) continue;
      result.Errors.push_back(base::Errorf("%s: invalid or unknown key: %s", k, key));
    }
  }
  return result;
}

}  // namespace

ValidateResult Validate(const SchemaMap& m, const ResourceConfig& config) {
  // The empty key stands for the configuration as a whole, so it must read as a map or be
  // computed.
  return validateObject("", m, config);
}

}  // namespace helper::schema
