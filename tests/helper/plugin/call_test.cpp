#include "helper/plugin/internal/call.h"

#include <string>

#include <gtest/gtest.h>

#include "base/outside_text.h"

namespace helper::plugin::internal {
namespace {

vnplugin5::Diagnostic diagnostic(std::string summary, std::string detail, std::string key) {
  vnplugin5::Diagnostic d;
  d.set_severity(vnplugin5::Diagnostic::ERROR);
  d.set_summary(std::move(summary));
  d.set_detail(std::move(detail));
  d.mutable_attribute()->add_steps()->set_attribute_name("tags");
  d.mutable_attribute()->add_steps()->set_element_key_string(std::move(key));
  return d;
}

TEST(ReadableDiagnostics, TextsAreMadeUTF8AndCutOnlyWhereTheyNeedIt) {
  ::plugin::convert::ProtoDiagnostics diagnostics;
  *diagnostics.Add() = diagnostic("unsupported attribute", "", "env");
  *diagnostics.Add() = diagnostic("bad \xff value", "\xc0\xaf", "k\xfe");
  *diagnostics.Add() = diagnostic(std::string(4 << 20, 's'), "", std::string(4 << 20, 'k'));
  const vnplugin5::Diagnostic untouched = diagnostics[0];

  makeReadable(diagnostics);
  EXPECT_EQ(diagnostics[0].SerializeAsString(), untouched.SerializeAsString());

  EXPECT_EQ(diagnostics[1].summary(), "bad \xef\xbf\xbd value");
  EXPECT_EQ(diagnostics[1].detail(), "\xef\xbf\xbd");
  EXPECT_EQ(diagnostics[1].attribute().steps(1).element_key_string(), "k\xef\xbf\xbd");

  EXPECT_EQ(diagnostics[2].summary(),
            base::Excerpt(std::string(4 << 20, 's'), kMaxDiagnosticTextBytes));
  EXPECT_EQ(diagnostics[2].attribute().steps(0).attribute_name(), "tags");
  EXPECT_EQ(diagnostics[2].attribute().steps(1).element_key_string(),
            std::string(base::kMaxQuotedBytes, 'k') + "... [cut: the first 1024 of 4194304 bytes]");
}

}  // namespace
}  // namespace helper::plugin::internal
