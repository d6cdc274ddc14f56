/*
 * Checks how log lines become lines of the tool: ToolLine drops the leading timestamp and rewrites
 * [WARN] and [ERROR], giving nothing for a line without such a level, and LogFilter passes the
 * result on to Progress, or the untouched line when everything is shown.
 */
#include "dyn-export/internal/log_filter.h"

#include <memory>

#include <gtest/gtest.h>

#include "testing/fakes.h"

namespace dyn_export::internal {
namespace {

TEST(LogFilterTest, WarningsAndErrorsReadAsTheToolsOwnLines) {
  EXPECT_EQ(ToolLine("2027/01/01 21:00:00 [WARN] Dyn answered 429 Too Many Requests\n"),
            "dyn-export: warning: Dyn answered 429 Too Many Requests");
  EXPECT_EQ(ToolLine("2027/01/01 21:00:00 [ERROR] broken"), "dyn-export: error: broken");
  EXPECT_EQ(ToolLine("2027/01/01 21:00:00 [INFO] Found Dyn record ID: 1\n"), std::nullopt);
  EXPECT_EQ(ToolLine("2027/01/01 21:00:00 Making GET request to \"https://x\"\n"), std::nullopt);
  // A level further in is no level of the line.
  EXPECT_EQ(ToolLine("2027/01/01 21:00:00 dynect: [WARN] quoted\n"), std::nullopt);
}

TEST(LogFilterTest, VerboseShowsEveryLineAsLogged) {
  auto err = std::make_shared<testing_vn::StringWriter>();
  Progress progress(ProgressMode::kSummary, err, "example.com");
  LogFilter quiet(progress, /*everything=*/false);
  LogFilter verbose(progress, /*everything=*/true);
  // A line that is held back still counts as written: Write succeeds although nothing reaches err.
  ASSERT_TRUE(quiet.Write("2027/01/01 21:00:00 Making GET request to \"https://x\"\n"));
  ASSERT_TRUE(quiet.Write("2027/01/01 21:00:00 [WARN] waiting\n"));
  ASSERT_TRUE(verbose.Write("2027/01/01 21:00:00 Making GET request to \"https://x\"\n"));
  // Each line ends in one newline, although ToolLine returns its text without one.
  EXPECT_EQ(err->contents(),
            "dyn-export: warning: waiting\n"
            "2027/01/01 21:00:00 Making GET request to \"https://x\"\n");
}

}  // namespace
}  // namespace dyn_export::internal
