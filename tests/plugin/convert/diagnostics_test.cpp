/*
 * Checks how errors, warnings and ready-made diagnostics are gathered into one protocol list, and
 * how such a list becomes host diagnostics. The tests fill a list and compare it whole as strings
 * from describeAll, so order, severity, text and path are checked together. One distinction runs
 * through them: a diagnostic with no attribute is not the same as one whose attribute has no
 * steps, which points at the root value.
 */
#include "plugin/convert/diagnostics.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "values/value_path.h"

namespace plugin::convert {
namespace {

using values::ValuePath;

// One diagnostic as text: severity, summary, detail and the attribute's steps, or "(none)".
std::string describe(const vnplugin5::Diagnostic& d) {
  std::string out = vnplugin5::Diagnostic::Severity_Name(d.severity()) + "|" + d.summary() + "|" +
                    d.detail() + "|";
  // The check has to come first: reading an unset attribute yields an empty message, which would
  // print as "[]" and look like a path to the root.
  if (!d.has_attribute()) return out + "(none)";
  out += "[";
  for (const auto& step : d.attribute().steps()) {
    // The index is the fallback, so a step with no member set would print as "[0]".
    out += step.has_attribute_name()       ? "." + step.attribute_name()
           : step.has_element_key_string() ? "[\"" + step.element_key_string() + "\"]"
                                           : "[" + std::to_string(step.element_key_int()) + "]";
  }
  return out + "]";
}

std::vector<std::string> describeAll(const ProtoDiagnostics& diagnostics) {
  std::vector<std::string> out;
  for (const auto& d : diagnostics) out.push_back(describe(d));
  return out;
}

// Leaves the attribute unset, so describe ends such a diagnostic with "(none)".
vnplugin5::Diagnostic diagnostic(vnplugin5::Diagnostic::Severity severity, std::string summary,
                                 std::string detail) {
  vnplugin5::Diagnostic d;
  d.set_severity(severity);
  d.set_summary(std::move(summary));
  d.set_detail(std::move(detail));
  return d;
}

TEST(AppendProtoDiagTest, EachKindOfItem) {
  ProtoDiagnostics more;
  *more.Add() = diagnostic(vnplugin5::Diagnostic::WARNING, "m1", "");
  *more.Add() = diagnostic(vnplugin5::Diagnostic::ERROR, "m2", "why");

  ProtoDiagnostics diags;
  // The argument's type decides the severity: errors and failed statuses become ERROR, a bare
  // string becomes WARNING, and ready-made diagnostics keep their own.
  AppendProtoDiag(diags, base::Error("plain failure"));
  AppendProtoDiag(diags,
                  values::NewValuePathError(ValuePath().Attribute("ttl"), "a number is required"));
  // An empty path still sets the attribute, with no steps in it, hence "[]" below where the plain
  // error has "(none)".
  AppendProtoDiag(diags, values::NewValuePathError(ValuePath(), "an object is required"));
  AppendProtoDiag(diags,
                  values::NewValuePathError(
                      ValuePath().Attribute("tags").Key("env").Attribute("x").Index(3), "deep"));
  AppendProtoDiag(diags, base::Status(base::Fail("failed status")));
  // A status that is ok adds nothing, and neither does the empty list at the end. With two entries
  // coming from more, the ten calls leave nine diagnostics.
  AppendProtoDiag(diags, base::Ok());
  AppendProtoDiag(diags, "careful");
  AppendProtoDiag(diags, diagnostic(vnplugin5::Diagnostic::ERROR, "own", "with detail"));
  AppendProtoDiag(diags, more);
  AppendProtoDiag(diags, ProtoDiagnostics());

  EXPECT_EQ(describeAll(diags), (std::vector<std::string>{
                                    "ERROR|plain failure||(none)",
                                    "ERROR|a number is required||[.ttl]",
                                    "ERROR|an object is required||[]",
                                    "ERROR|deep||[.tags[\"env\"].x[3]]",
                                    "ERROR|failed status||(none)",
                                    "WARNING|careful||(none)",
                                    "ERROR|own|with detail|(none)",
                                    "WARNING|m1||(none)",
                                    "ERROR|m2|why|(none)",
                                }));
}

TEST(AppendProtoDiagTest, AppendsAListToItself) {
  ProtoDiagnostics diags;
  AppendProtoDiag(diags, "w");
  AppendProtoDiag(diags, base::Error("e"));
  // Source and target are the same list, which grows while it is being copied. Exactly the two
  // entries present at the start may be added, giving four in their original order.
  AppendProtoDiag(diags, diags);
  EXPECT_EQ(describeAll(diags), (std::vector<std::string>{"WARNING|w||(none)", "ERROR|e||(none)",
                                                          "WARNING|w||(none)", "ERROR|e||(none)"}));
}

TEST(WarnsAndErrsToProtoTest, WarningsComeFirst) {
  const std::vector<base::Error> errors = {
      base::Error("e1"), values::NewValuePathError(ValuePath().Attribute("zone"), "e2")};
  // Warnings go ahead of errors, each group in its given order, and an error that carries a path
  // keeps it.
  EXPECT_EQ(describeAll(WarnsAndErrsToProto({"w1", "w2"}, errors)),
            (std::vector<std::string>{"WARNING|w1||(none)", "WARNING|w2||(none)",
                                      "ERROR|e1||(none)", "ERROR|e2||[.zone]"}));
  // No warnings and no errors give an empty list, not a placeholder entry.
  EXPECT_TRUE(WarnsAndErrsToProto({}, {}).empty());
}

TEST(ProtoToDiagnosticsTest, KeepsOrderSeverityAndPaths) {
  ProtoDiagnostics diags;
  AppendProtoDiag(diags, "w");
  AppendProtoDiag(diags, values::NewValuePathError(ValuePath().Attribute("list").Index(2), "e"));
  // An error at the root: its empty path has to come back as an empty ValuePath, not as nullopt.
  AppendProtoDiag(diags, values::NewValuePathError(ValuePath(), "root"));
  *diags.Add() = diagnostic(static_cast<vnplugin5::Diagnostic::Severity>(7), "odd", "d");

  using Severity = HostDiagnostic::Severity;
  // An entry without an attribute gets nullopt as its path. The severity number 7, which the host
  // has no value for, turns into kInvalid, and the entry keeps its place, summary and detail.
  EXPECT_EQ(ProtoToDiagnostics(diags),
            (Diagnostics{
                {Severity::kWarning, "w", "", std::nullopt},
                {Severity::kError, "e", "", ValuePath().Attribute("list").Index(2)},
                {Severity::kError, "root", "", ValuePath()},
                {Severity::kInvalid, "odd", "d", std::nullopt},
            }));
}

}  // namespace
}  // namespace plugin::convert
