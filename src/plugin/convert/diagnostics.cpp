/*
 * Builds the protocol's diagnostic lists from errors, statuses, warning texts and existing
 * diagnostics, and reads such lists back into host-side entries. The append overloads add to the
 * end of a caller's list, so problems of different kinds can be mixed and keep the order of the
 * calls. The bulk conversion is a loop over those overloads.
 */
#include "plugin/convert/diagnostics.h"

#include "plugin/convert/attribute_path.h"

namespace plugin::convert {

void AppendProtoDiag(ProtoDiagnostics& diagnostics, const base::Error& error) {
  vnplugin5::Diagnostic* diagnostic = diagnostics.Add();
  diagnostic->set_severity(vnplugin5::Diagnostic::ERROR);
  diagnostic->set_summary(error.message());
  // Going through mutable_attribute marks the field present even when the path converts to no
  // steps, so a reader can tell an error at the root from one without a path.
  if (const values::ValuePath* path = values::ErrorValuePath(error)) {
    *diagnostic->mutable_attribute() = PathToAttributePath(*path);
  }
}

void AppendProtoDiag(ProtoDiagnostics& diagnostics, const base::Status& status) {
  if (!status) AppendProtoDiag(diagnostics, status.error());
}

void AppendProtoDiag(ProtoDiagnostics& diagnostics, std::string_view warning) {
  vnplugin5::Diagnostic* diagnostic = diagnostics.Add();
  diagnostic->set_severity(vnplugin5::Diagnostic::WARNING);
  diagnostic->set_summary(std::string(warning));
}

void AppendProtoDiag(ProtoDiagnostics& diagnostics, const vnplugin5::Diagnostic& diagnostic) {
  *diagnostics.Add() = diagnostic;
}

void AppendProtoDiag(ProtoDiagnostics& diagnostics, const ProtoDiagnostics& more) {
  if (&diagnostics == &more) {
    // Appending a list to itself: copy first, since Add may move the elements.
    diagnostics.MergeFrom(ProtoDiagnostics(more));
    return;
  }
  diagnostics.MergeFrom(more);
}

ProtoDiagnostics WarnsAndErrsToProto(const std::vector<std::string>& warnings,
                                     const std::vector<base::Error>& errors) {
  ProtoDiagnostics diagnostics;
  diagnostics.Reserve(static_cast<int>(warnings.size() + errors.size()));
  // A std::string converts to std::string_view here, which selects the WARNING overload.
  for (const std::string& warning : warnings) AppendProtoDiag(diagnostics, warning);
  for (const base::Error& error : errors) AppendProtoDiag(diagnostics, error);
  return diagnostics;
}

Diagnostics ProtoToDiagnostics(const ProtoDiagnostics& diagnostics) {
  Diagnostics result;
  result.reserve(diagnostics.size());
  for (const vnplugin5::Diagnostic& diagnostic : diagnostics) {
    HostDiagnostic entry;
    switch (diagnostic.severity()) {
      case vnplugin5::Diagnostic::ERROR:
        entry.severity = HostDiagnostic::Severity::kError;
        break;
      case vnplugin5::Diagnostic::WARNING:
        entry.severity = HostDiagnostic::Severity::kWarning;
        break;
      // An unexpected severity does not drop the entry; its texts and path are still copied below.
      default:
        entry.severity = HostDiagnostic::Severity::kInvalid;
        break;
    }
    entry.summary = diagnostic.summary();
    entry.detail = diagnostic.detail();
    // An absent attribute leaves the optional empty, while a present one without steps gives an
    // empty path.
    if (diagnostic.has_attribute()) entry.attribute = AttributePathToPath(diagnostic.attribute());
    result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace plugin::convert
