/*
 * Checks how VN_LOG becomes a level name: known levels in upper case, an empty or unset variable
 * as an empty string, and anything else as TRACE with a warning. The variable comes from a
 * MapEnvironment, so the tester's own setting plays no part.
 */
#include "helper/logging/log_level.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper/logging/plain_logger.h"
#include "testing/fakes.h"

namespace helper::logging {
namespace {

TEST(LogLevelTest, ReadsTheLevelInUpperCase) {
  const struct {
    const char* value;
    const char* want;
  } kCases[] = {{"debug", "DEBUG"}, {"Trace", "TRACE"}, {"ERROR", "ERROR"}, {"", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    testing_vn::MapEnvironment env({{"VN_LOG", c.value}});
    EXPECT_EQ(LogLevel(env), c.want);
  }
  EXPECT_EQ(LogLevel(testing_vn::MapEnvironment()), "");
}

TEST(LogLevelTest, UnknownLevelWarnsOnEveryCallAndMeansTrace) {
  auto out = std::make_shared<testing_vn::StringWriter>();
  PlainLog().SetOutput(out);
  testing_vn::MapEnvironment env({{"VN_LOG", "verbose"}});
  EXPECT_EQ(LogLevel(env), "TRACE");
  EXPECT_EQ(LogLevel(env), "TRACE");
  // Pointed away from `out` before the checks, so that later log lines don't land in this test's
  // buffer.
  PlainLog().SetOutput(platform::HandleWriter(platform::StandardErrorHandle()));
  const std::string line =
      " [WARN] Invalid log level: \"verbose\". Defaulting to level: TRACE. Valid levels are: "
      "[TRACE DEBUG INFO WARN ERROR]\n";
  const std::string all = out->contents();
  // Each line starts with a 19-character time such as 2006/01/02 15:04:05, so the total size
  // proves two warnings without depending on the clock.
  EXPECT_EQ(all.size(), 2 * (19 + line.size()));
  EXPECT_THAT(all, ::testing::EndsWith(line));
}

TEST(LogLevelTest, ValidLevelsIgnoreCase) {
  EXPECT_TRUE(isValidLogLevel("warn"));
  EXPECT_TRUE(isValidLogLevel("INFO"));
  // The whole string has to match: neither a shortened name nor a leading space is accepted.
  EXPECT_FALSE(isValidLogLevel("ERR"));
  EXPECT_FALSE(isValidLogLevel(" INFO"));
}

}  // namespace
}  // namespace helper::logging
