// Diagnostics: how errors and warnings travel in the protocol, and back on the host side.
//
// Every response of the provider service carries its problems as a list of protocol Diagnostic
// messages, in the order in which they arose; an entry of severity ERROR means the call failed. A
// plain error becomes an ERROR whose summary is the error's text, a warning text a WARNING, and an
// error tied to a value path also carries the path as `attribute`. `detail` stays empty unless the
// caller builds the diagnostic itself.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "values/value_path.h"
#include "vnplugin5.pb.h"

namespace plugin::convert {

// The diagnostics field of a response.
using ProtoDiagnostics = google::protobuf::RepeatedPtrField<vnplugin5::Diagnostic>;

// Appends one ERROR for `error`: with `attribute` set to its path (present, possibly with no
// steps) when it is a value path error, without `attribute` otherwise.
void AppendProtoDiag(ProtoDiagnostics& diagnostics, const base::Error& error);
// As above for a failed status; a successful one appends nothing.
void AppendProtoDiag(ProtoDiagnostics& diagnostics, const base::Status& status);
// Appends one WARNING with `warning` as its summary.
void AppendProtoDiag(ProtoDiagnostics& diagnostics, std::string_view warning);
// Appends the diagnostic(s) unchanged, in order.
void AppendProtoDiag(ProtoDiagnostics& diagnostics, const vnplugin5::Diagnostic& diagnostic);
void AppendProtoDiag(ProtoDiagnostics& diagnostics, const ProtoDiagnostics& more);

// One WARNING per warning text, then one ERROR per error, each group in order: warnings always
// come first.
ProtoDiagnostics WarnsAndErrsToProto(const std::vector<std::string>& warnings,
                                     const std::vector<base::Error>& errors);

// A diagnostic as the host side holds it.
struct HostDiagnostic {
  enum class Severity { kInvalid, kError, kWarning };

  Severity severity = Severity::kInvalid;
  std::string summary;
  std::string detail;
  // Set when the protocol diagnostic had an `attribute`.
  std::optional<values::ValuePath> attribute;

  friend bool operator==(const HostDiagnostic& a, const HostDiagnostic& b) = default;
};

// The ordered diagnostics of one response, host side.
using Diagnostics = std::vector<HostDiagnostic>;

// Each protocol diagnostic in order: ERROR and WARNING keep their severity, anything else is
// invalid; summary and detail are copied; `attribute`, when set, becomes a value path.
Diagnostics ProtoToDiagnostics(const ProtoDiagnostics& diagnostics);

}  // namespace plugin::convert
