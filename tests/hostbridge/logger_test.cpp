/*
 * Fixes the exact JSON line the logger writes for a record: key order, escaping, value types,
 * level words and timestamp format. Most tests send output to an in-memory StringWriter or take
 * the text from Record, then replace the timestamp with a fixed "T" so that whole lines can be
 * compared. Timestamp formatting is tested separately on given local times. The last test logs
 * from several threads into one writer and checks that each line is intact.
 */
#include "hostbridge/internal/logger.h"

#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fakes.h"
#include "testing/matchers.h"

using hostbridge::internal::CaptureStacktrace;
using hostbridge::internal::Fmt;
using hostbridge::internal::FormatTimestamp;
using hostbridge::internal::Level;
using hostbridge::internal::LevelWord;
using hostbridge::internal::Logger;
using hostbridge::internal::LoggerOptions;
using hostbridge::internal::LogValue;
using hostbridge::internal::Stacktrace;

namespace hostbridge {
namespace {

using testing_vn::MatchesPattern;

// Everything of a record except the timestamp's value, which depends on the zone of the machine.
std::string withoutTimestamp(const std::string& record) {
  // Matches only a well-formed timestamp, with six fraction digits and Z or a numeric offset. Any
  // other form stays in the record and makes the comparison fail, so the format is still checked
  // here.
  static const std::regex kTimestamp(
      R"re("@timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}(Z|[+-]\d\d:\d\d)")re");
  return std::regex_replace(record, kTimestamp, R"("@timestamp":"T")");
}

class LoggerTest : public ::testing::Test {
 protected:
  // Members are initialized before this body runs, so output_ already exists. It is shared with
  // the logger, and tests read the written text from it.
  LoggerTest() {
    LoggerOptions options;
    options.Output = output_;
    logger_ = std::make_unique<Logger>(std::move(options));
  }

  std::shared_ptr<testing_vn::StringWriter> output_ = std::make_shared<testing_vn::StringWriter>();
  std::unique_ptr<Logger> logger_;
};

TEST_F(LoggerTest, RecordsHaveSortedKeysAndOneLine) {
  // The arguments are passed out of order on purpose: "address" must come out before "network".
  // The built-in keys lead because '@' sorts before letters.
  logger_->Debug("plugin address", "network", "tcp", "address", "127.0.0.1:1234");
  EXPECT_EQ(withoutTimestamp(output_->contents()),
            R"({"@level":"debug","@message":"plugin address","@timestamp":"T",)"
            R"("address":"127.0.0.1:1234","network":"tcp"})"
            "\n");
}

TEST_F(LoggerTest, ValuesKeysAndOddLists) {
  const struct {
    const char* name;
    // Alternating keys and values. A lone string at the end is a key without a value and gets the
    // placeholder, while a lone Stacktrace supplies its own key. A key that is not a string drops
    // its whole pair: 7 and "x" vanish, and "k" still pairs with "v".
    std::vector<LogValue> kv;
    const char* want_tail;  // the record after "@timestamp"
  } kCases[] = {
      {"odd list gets unknown (escaped like any text)",
       {LogValue(std::string("count"))},
       R"("count":"\u003cunknown\u003e"})"},
      {"error as its text",
       {LogValue(std::string("error")), LogValue(base::Error("Couldn't bind plugin TCP listener"))},
       R"("error":"Couldn't bind plugin TCP listener"})"},
      {"numbers and bools",
       {LogValue(std::string("count")), LogValue(int64_t{3}), LogValue(std::string("ok")),
        LogValue(true)},
       R"("count":3,"ok":true})"},
      {"non-string key skipped",
       {LogValue(int64_t{7}), LogValue(std::string("x")), LogValue(std::string("k")),
        LogValue(std::string("v"))},
       R"("k":"v"})"},
      {"later value replaces earlier",
       {LogValue(std::string("k")), LogValue(std::string("a")), LogValue(std::string("k")),
        LogValue(std::string("b"))},
       R"("k":"b"})"},
      {"format value",
       {LogValue(std::string("f")), LogValue(Fmt("%d-%q", 4, "x"))},
       R"("f":"4-\"x\""})"},
      {"trailing stack trace", {LogValue(Stacktrace{"frame"})}, R"("stacktrace":"frame"})"},
      {"html escaped in values and keys",
       {LogValue(std::string("z<k>")), LogValue(std::string("a&b"))},
       R"("z\u003ck\u003e":"a\u0026b"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Record returns the finished line, so each case stands alone without clearing the shared
    // output.
    const std::string record = withoutTimestamp(logger_->Record(Level::kInfo, "m", c.kv));
    EXPECT_EQ(record, std::string(R"({"@level":"info","@message":"m","@timestamp":"T",)") +
                          c.want_tail + "\n");
  }
}

TEST_F(LoggerTest, MessageIsEscapedAndNamedLoggerCarriesModule) {
  logger_->Info("<b>");
  EXPECT_EQ(withoutTimestamp(output_->contents()),
            R"({"@level":"info","@message":"\u003cb\u003e","@timestamp":"T"})"
            "\n");

  LoggerOptions options;
  // The name appears as "@module" and takes its sorted place between "@message" and "@timestamp".
  // The unnamed logger above writes no such key.
  options.Name = "broker";
  options.Output = output_;
  EXPECT_EQ(withoutTimestamp(Logger(options).Record(Level::kWarn, "m", {})),
            R"({"@level":"warn","@message":"m","@module":"broker","@timestamp":"T"})"
            "\n");
}

TEST_F(LoggerTest, CapturedStacktraceGoesUnderItsKey) {
  const std::string record = logger_->Record(Level::kError, "m", {LogValue(CaptureStacktrace())});
  // The frames differ between builds, so the pattern asks only for some text under the key. The
  // line break inside the raw string is the record's final newline.
  EXPECT_THAT(record, MatchesPattern(R"(\{.*"stacktrace":"[^"]+.*"\}
)"));
}

TEST_F(LoggerTest, InvalidUTF8IsReplacedNotFatal) {
  // The byte 0xff never occurs in valid UTF-8. It becomes the replacement character U+FFFD,
  // encoded as EF BF BD, and the text around it survives.
  logger_->Error("bad \xff byte");
  EXPECT_EQ(withoutTimestamp(output_->contents()),
            "{\"@level\":\"error\",\"@message\":\"bad \xEF\xBF\xBD byte\",\"@timestamp\":\"T\"}\n");
}

TEST(LevelTest, WordsAndFiltering) {
  EXPECT_EQ(LevelWord(Level::kTrace), "trace");
  EXPECT_EQ(LevelWord(Level::kDebug), "debug");
  EXPECT_EQ(LevelWord(Level::kInfo), "info");
  EXPECT_EQ(LevelWord(Level::kWarn), "warn");
  EXPECT_EQ(LevelWord(Level::kError), "error");
  EXPECT_EQ(LevelWord(Level::kNoLevel), "all");
  // A value outside the enumeration falls back to the same word as kNoLevel.
  EXPECT_EQ(LevelWord(static_cast<Level>(9)), "all");

  auto output = std::make_shared<testing_vn::StringWriter>();
  LoggerOptions options;
  // The minimum itself is still written; only levels below it are dropped.
  options.MinLevel = Level::kWarn;
  options.Output = output;
  Logger logger(options);
  logger.Info("dropped");
  logger.Warn("kept");
  EXPECT_THAT(output->contents(), MatchesPattern(R"(\{"@level":"warn","@message":"kept".*\}
)"));
}

TEST(TimestampTest, SixDigitsAndZone) {
  const struct {
    // The fields run from year to second, then nanoseconds, then the zone's offset from UTC in
    // seconds. Nanoseconds are cut to microseconds, not rounded: 999999999 gives .999999, where
    // rounding would carry into the next year. An offset of 0 is written as Z, 3600 as +01:00, and
    // -34200 as -09:30.
    platform::LocalTime t;
    const char* want;
  } kCases[] = {
      {{2026, 3, 4, 14, 15, 7, 250000000, 3600}, "2026-03-04T14:15:07.250000+01:00"},
      {{2026, 12, 31, 23, 59, 59, 999999999, 0}, "2026-12-31T23:59:59.999999Z"},
      {{2001, 1, 2, 3, 4, 5, 1000, -(9 * 3600 + 30 * 60)}, "2001-01-02T03:04:05.000001-09:30"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatTimestamp(c.t), c.want);
  }
}

TEST(LoggerConcurrencyTest, RecordsNeverInterleave) {
  // A writer that takes each record in two pieces would expose a logger that does not hold its
  // lock over the whole write; this one records whole writes only.
  auto output = std::make_shared<testing_vn::StringWriter>();
  LoggerOptions options;
  options.Output = output;
  Logger logger(options);
  constexpr int kThreads = 8;
  constexpr int kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      // Each thread repeats one letter of its own 300 times, so a mix of two records shows up
      // inside the payload.
      const std::string payload(300, static_cast<char>('a' + t));
      for (int i = 0; i < kRecords; ++i) logger.Info("m", "payload", payload, "i", i);
    });
  }
  // The output is read only after every writer has finished.
  for (auto& t : threads) t.join();

  std::istringstream lines(output->contents());
  std::string line;
  int count = 0;
  // The back-reference requires the first letter to repeat 299 more times, 300 in all, so a
  // payload with letters from two threads does not match. "i" precedes "payload" because keys are
  // sorted.
  static const std::regex kLine(
      R"re(\{"@level":"info","@message":"m","@timestamp":"[^"]+","i":\d+,"payload":"([a-h])\1{299}"\})re");
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, kLine)) << line;
  }
  // 8 threads with 200 records each make 1600 lines, so a lost record is noticed even if the
  // remaining lines are intact.
  EXPECT_EQ(count, kThreads * kRecords);
}

}  // namespace
}  // namespace hostbridge
