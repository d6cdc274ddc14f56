// Schema: the declaration of one attribute of a resource type, a data source or the provider
// configuration; a SchemaMap (attribute name -> Schema) declares all of them.
//
// Provider code builds schema maps once at start; afterwards they are only read, from any number
// of threads at once. Element schemas and resources are shared through pointers to const.
//
// Functions here return failures as values (an Error, or warnings and errors for validation).
// What can only come from an impossible declaration (an element of the wrong kind, an unknown
// type) throws base::ProgrammingError with the message quoted at each function; InternalValidate
// finds such declarations before any configuration is processed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "configs/configschema/block.h"
#include "helper/schema/value_type.h"
#include "platform/platform.h"
#include "vantor/resource_config.h"
#include "vantor/value.h"

namespace helper::schema {

struct Schema;
struct Resource;
class ResourceData;

using SchemaMap = std::map<std::string, Schema, std::less<>>;

// How a collection whose element is a Resource is offered to the host.
enum SchemaConfigMode : int {
  // Decided by the element kind and whether the attribute is computed-only.
  ConfigModeAuto = 0,
  // Always an attribute.
  ConfigModeAttribute = 1,
  // Always a nested block.
  ConfigModeBlock = 2,
};

// Warning texts and errors of a validation, in the order they were found.
struct ValidateResult {
  std::vector<std::string> Warnings;
  std::vector<base::Error> Errors;

  void Append(ValidateResult other);
  bool empty() const { return Warnings.empty() && Errors.empty(); }
};

// Computes a default when `Default` is null: (value, error); a null value means "no default".
using SchemaDefaultFunc = std::function<base::Result<vantor::Value>()>;
// Maps the configured value to the string kept in state.
using SchemaStateFunc = std::function<std::string(const vantor::Value&)>;
// Checks a configured primitive or map value; `key` is the attribute's dotted key.
using SchemaValidateFunc =
    std::function<ValidateResult(const vantor::Value& value, std::string_view key)>;
// The hash code of a set element; the element code is its absolute value in decimal.
using SchemaSetFunc = std::function<int64_t(const vantor::Value&)>;
// True when the change of the flat key `key` from `old_value` to `new_value` is insignificant.
using SchemaDiffSuppressFunc = std::function<bool(std::string_view key, std::string_view old_value,
                                                  std::string_view new_value, ResourceData*)>;

// The element of a list, set or map: nothing, a kind, an element schema or a nested block (a
// Resource). The last alternative, a field map, only appears in the typeObject schemas that the
// field readers make for nested block elements.
using SchemaElem = std::variant<std::monostate, ValueType, std::shared_ptr<const Schema>,
                                std::shared_ptr<const Resource>, std::shared_ptr<const SchemaMap>>;

struct Schema {
  ValueType Type = TypeInvalid;
  SchemaConfigMode ConfigMode = ConfigModeAuto;
  bool Optional = false;
  bool Required = false;
  SchemaDiffSuppressFunc DiffSuppressFunc;
  // Used when the attribute is not configured; absent means none.
  vantor::Value Default;
  SchemaDefaultFunc DefaultFunc;
  std::string Description;
  std::string InputDefault;
  bool Computed = false;
  bool ForceNew = false;
  SchemaStateFunc StateFunc;
  SchemaElem Elem;
  int MaxItems = 0;
  int MinItems = 0;
  bool PromoteSingle = false;
  // The hash function of a TypeSet's elements; by default derived from `Elem`.
  SchemaSetFunc Set;
  std::vector<std::string> ComputedWhen;
  std::vector<std::string> ConflictsWith;
  std::string Deprecated;
  std::string Removed;
  SchemaValidateFunc ValidateFunc;
  bool Sensitive = false;

  // `Default` when set; else the result of `DefaultFunc` ("error loading default: %s" when it
  // fails); else null.
  base::Result<vantor::Value> DefaultValue() const;
  // The zero value of `Type`; for TypeSet an empty set hashing with `Set`, or with the hash of
  // the Resource or Schema element. A set without either is a programming error ("invalid set
  // element type").
  vantor::Value ZeroValue() const;

  // The element, when it is of that alternative; null otherwise.
  const ValueType* ElemValueType() const { return std::get_if<ValueType>(&Elem); }
  const Schema* ElemSchema() const;
  const Resource* ElemResource() const;
  const SchemaMap* ObjectFields() const;
};

// A copy of `m` that shares no declaration with it: element schemas, nested resources and field
// maps are copied as well, each into an object of its own that is not itself const, so that the
// holder of the copy may change them (the custom diff's ForceNew does) without touching `m`.
SchemaMap DeepCopy(const SchemaMap& m);

// The source-like dump ("%#v", and "%v" alike): "*schema.Schema{Type:4, ConfigMode:0, ...}".
void GoFormat(std::string& out, const Schema& s, const base::FormatSpec& spec);
std::string GoTypeName(const Schema&);
void GoFormat(std::string& out, const SchemaElem& elem, const base::FormatSpec& spec);
std::string GoTypeName(const SchemaElem&);

// A default function reading the environment variable `name`: (its value, no error) when it is
// set and non-empty, else (`default_value`, no error). `env` must outlive the function.
SchemaDefaultFunc EnvDefaultFunc(std::string name, vantor::Value default_value,
                                 const platform::Environment& env = platform::ProcessEnvironment());

// The consistency of a schema map's declarations: nil, or the first broken rule of the first
// attribute (in name order) that breaks one. ConflictsWith paths resolve against `top`, or
// against `m` itself when `top` is null.
base::Status InternalValidate(const SchemaMap& m, const SchemaMap* top = nullptr);

// Validates a configuration against the whole schema map: the warnings and errors of every
// attribute.
ValidateResult Validate(const SchemaMap& m, const vantor::ResourceConfig& config);

// The configuration block the host sees for `m` (nested Resources become nested blocks or
// object-typed attributes as their ConfigMode says).
configs::configschema::Block CoreConfigSchema(const SchemaMap& m);

// Protocol-5 mode: set once when the host first fetches the schema, never reset. It changes
// integer validation, the configuration reader's unknown collections and the codes of unknown
// set elements. Thread-safe.
void SetProto5();
bool isProto5();

}  // namespace helper::schema
