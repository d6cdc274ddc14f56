#include "helper/plugin/internal/provider_defaults.h"

#include "base/format.h"
#include "helper/plugin/internal/rebuild.h"
#include "shims/config_value.h"
#include "values/convert.h"

namespace helper::plugin::internal {
namespace {

using ::plugin::convert::AppendProtoDiag;
using ::plugin::convert::ProtoDiagnostics;
using values::DataValue;

// The value a null attribute takes: itself when there is no default, the converted default, or
// nullopt after appending why there is none.
std::optional<DataValue> defaultFor(const std::string& name, const DataValue& null_value,
                                    const helper::schema::SchemaMap& schema,
                                    ProtoDiagnostics& diagnostics) {
  const auto found = schema.find(name);
  if (found == schema.end()) return null_value;
  const helper::schema::Schema& attribute = found->second;
  if (!attribute.Deprecated.empty() || !attribute.Removed.empty()) return null_value;

  base::Result<vantor::Value> default_value = attribute.DefaultValue();
  if (!default_value) {
    AppendProtoDiag(diagnostics, base::Error(base::Sprintf("error getting default for %q: %s", name,
                                                           default_value.error())));
    return std::nullopt;
  }
  if (default_value->IsAbsent()) return null_value;

  DataValue value = shims::DataValueFromConfigValue(*default_value);
  const values::DataType& type = null_value.type();
  if (type.IsBool() && value.type().IsString() && value.IsKnown() && !value.IsNull() &&
      value.AsString().empty()) {
    AppendProtoDiag(diagnostics, "provider set empty string as default value for bool " + name);
    value = DataValue::False();
  }
  base::Result<DataValue> converted = values::ConvertValue(value, type);
  if (!converted) {
    AppendProtoDiag(diagnostics, base::Error(base::Sprintf("error setting default for %q: %s", name,
                                                           converted.error())));
    return std::nullopt;
  }
  return *std::move(converted);
}

}  // namespace

std::optional<DataValue> FillProviderDefaults(const DataValue& config,
                                              const helper::schema::SchemaMap& schema,
                                              ProtoDiagnostics& diagnostics) {
  if (config.IsNull() || !config.IsKnown() || !config.type().IsObject()) return config;
  values::ValueEntries attributes;
  attributes.reserve(config.AsMapping().size());
  bool changed = false;
  for (const auto& [name, value] : config.AsMapping()) {
    if (!value.IsNull()) {
      attributes.emplace_back(name, value);
      continue;
    }
    std::optional<DataValue> filled = defaultFor(name, value, schema, diagnostics);
    if (!filled) return std::nullopt;
    changed = changed || !filled->IsNull();
    attributes.emplace_back(name, *std::move(filled));
  }
  if (!changed) return config;
  return internal::RebuildObject(config.type(), std::move(attributes));
}

}  // namespace helper::plugin::internal
