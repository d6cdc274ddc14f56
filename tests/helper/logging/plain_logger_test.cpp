/*
 * Checks that the plain logger puts each message on one line behind a date and time of fixed
 * length, also when several threads print at once. Most tests share an in-memory writer with a
 * PlainLogger, print, then read the text back from the writer. The prefix test calls
 * AppendLinePrefix directly instead, because Print and Printf take no time to format.
 */
#include "helper/logging/plain_logger.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "platform/platform.h"
#include "testing/fakes.h"
#include "testing/matchers.h"

namespace helper::logging {
namespace {

using testing_vn::MatchesPattern;

TEST(PlainLoggerTest, PrefixesDateAndTimeAndEndsTheLine) {
  auto out = std::make_shared<testing_vn::StringWriter>();
  PlainLogger logger(out);
  logger.Printf("[DEBUG] %s=%q", "key", "v");
  logger.Print("[INFO] already ended\n");
  EXPECT_THAT(out->contents(),
              MatchesPattern("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                             "\\[DEBUG\\] key=\"v\"\n"
                             "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                             "\\[INFO\\] already ended\n"));
}

TEST(PlainLoggerTest, ControlCharactersInAMessageAreEscapedSoTheLineStaysOne) {
  // The explicit length 15 keeps the zero byte in the message: without it the string would end
  // after 13 characters.
  const struct {
    std::string_view name;
    std::string message;
    std::string_view logged;  // after the prefix
  } kCases[] = {
      {"line feed", "[INFO] Deleting Dyn record: www\n2026/01/01 00:00:00 [INFO] forged",
       "[INFO] Deleting Dyn record: www\\n2026/01/01 00:00:00 [INFO] forged\n"},
      {"carriage return", "[INFO] id 1\r[ERROR] x", "[INFO] id 1\\r[ERROR] x\n"},
      {"others", std::string("[DEBUG] \x1b[2J\x01\x00!", 15), "[DEBUG] \\x1b[2J\\x01\\x00!\n"},
      {"a tab stays", "[DEBUG] a\tb", "[DEBUG] a\tb\n"},
      {"the final newline ends the line", "[DEBUG] a\n\n", "[DEBUG] a\\n\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto out = std::make_shared<testing_vn::StringWriter>();
    PlainLogger logger(out);
    logger.Print(c.message);
    logger.Printf("%s", c.message);
    const std::string line = out->contents().substr(kLinePrefixSize);
    EXPECT_EQ(line.substr(0, c.logged.size()), c.logged);
    // Only the first line is compared as text, so the total size has to cover the one from Printf.
    // For the carriage return case it is 2 * (20 + 23) = 86.
    EXPECT_EQ(out->contents().size(), 2 * (kLinePrefixSize + c.logged.size()));
  }
}

TEST(PlainLoggerTest, PrefixFollowsTheClockFromSecondToSecond) {
  using std::chrono::seconds;
  // The leading "x" shows that the prefix is appended to what the string already holds, hence the
  // 1 added to the size below.
  const auto prefixAt = [](std::chrono::system_clock::time_point t) {
    std::string out = "x";
    AppendLinePrefix(out, t);
    return out;
  };
  const auto expected = [](std::chrono::system_clock::time_point t) {
    const platform::LocalTime l = platform::ToLocalTime(t);
    return base::Sprintf("x%04d/%02d/%02d %02d:%02d:%02d ", l.year, l.month, l.day, l.hour,
                         l.minute, l.second);
  };
  // 2021-03-04 05:06:07 UTC, then within the same second, the next second and an earlier one.
  const std::chrono::system_clock::time_point base{seconds(1614834367)};
  // The times also run backwards, by 400 days, and forwards again, so a prefix kept from an
  // earlier call and wrongly reused would show.
  for (const auto t : {base, base + std::chrono::milliseconds(999), base + seconds(1),
                       base - seconds(86400 * 400), base + seconds(1)}) {
    EXPECT_EQ(prefixAt(t), expected(t));
    EXPECT_EQ(prefixAt(t).size(), 1 + kLinePrefixSize);
  }
  EXPECT_NE(prefixAt(base), prefixAt(base + seconds(1)));
}

TEST(PlainLoggerTest, RedirectedOutputGetsLaterLines) {
  auto first = std::make_shared<testing_vn::StringWriter>();
  auto second = std::make_shared<testing_vn::StringWriter>();
  PlainLogger logger(first);
  logger.Print("one");
  logger.SetOutput(second);
  logger.Print("two");
  EXPECT_THAT(first->contents(), ::testing::EndsWith(" one\n"));
  EXPECT_THAT(second->contents(), ::testing::EndsWith(" two\n"));
}

TEST(PlainLoggerTest, ConcurrentPrintsStayWholeLines) {
  auto out = std::make_shared<testing_vn::StringWriter>();
  PlainLogger logger(out);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < 200; ++i)
        logger.Printf("[TRACE] thread %d line %d payload-payload", t, i);
    });
  }
  // The threads use `logger` by reference and must end before the output is read.
  for (auto& th : threads) th.join();
  const std::string all = out->contents();
  size_t lines = 0;
  for (size_t pos = 0; pos < all.size();) {
    const size_t nl = all.find('\n', pos);
    // Stopping here matters: npos + 1 wraps to 0, and the loop would start over without end.
    ASSERT_NE(nl, std::string::npos);
    EXPECT_THAT(all.substr(pos, nl - pos),
                MatchesPattern(".{19} \\[TRACE\\] thread [0-9] line [0-9]+ payload-payload"));
    pos = nl + 1;
    ++lines;
  }
  // Lines may come in any order, but all 1600 must be there.
  EXPECT_EQ(lines, 8u * 200u);
}

}  // namespace
}  // namespace helper::logging
