#include "helper/plugin/internal/validate_config_nulls.h"

#include "plugin/convert/attribute_path.h"

namespace helper::plugin::internal {
namespace {

using ::plugin::convert::ProtoDiagnostics;
using values::DataValue;
using values::ElementStep;
using values::ValuePath;

void appendNullElement(ProtoDiagnostics& diagnostics, const ValuePath& path) {
  vnplugin5::Diagnostic* diagnostic = diagnostics.Add();
  diagnostic->set_severity(vnplugin5::Diagnostic::ERROR);
  diagnostic->set_summary("Null value found in list");
  diagnostic->set_detail("Null values are not allowed for this attribute value.");
  *diagnostic->mutable_attribute() = ::plugin::convert::PathToAttributePath(path);
}

// `path` is extended while descending and restored before returning.
void findNulls(const DataValue& value, ValuePath& path, ProtoDiagnostics& diagnostics) {
  if (value.IsNull() || !value.IsKnown()) return;
  const values::DataType& type = value.type();
  if (type.IsList() || type.IsSet() || type.IsTuple()) {
    value.ForEachElement([&](const DataValue& key, const DataValue& element) {
      if (element.IsNull()) {
        if (type.IsSet()) {
          appendNullElement(diagnostics, path);
        } else {
          path.PushBack(ElementStep{key});
          appendNullElement(diagnostics, path);
          path.PopBack();
        }
        return;
      }
      path.PushBack(ElementStep{key});
      findNulls(element, path, diagnostics);
      path.PopBack();
    });
  } else if (type.IsMap()) {
    for (const auto& [key, element] : value.AsMapping()) {
      path.PushBack(ElementStep::Key(key));
      findNulls(element, path, diagnostics);
      path.PopBack();
    }
  } else if (type.IsObject()) {
    for (const auto& [name, attribute] : value.AsMapping()) {
      path.PushBack(values::AttributeStep{name});
      findNulls(attribute, path, diagnostics);
      path.PopBack();
    }
  }
}

}  // namespace

ProtoDiagnostics validateConfigNulls(const DataValue& value, const ValuePath& path) {
  ProtoDiagnostics diagnostics;
  ValuePath walk = path;
  findNulls(value, walk, diagnostics);
  return diagnostics;
}

}  // namespace helper::plugin::internal
