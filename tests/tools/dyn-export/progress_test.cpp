/*
 * Drives Progress through Start, Read, Note and Finish in line, summary and quiet mode and
 * compares the characters written. Time comes from a clock that the tests advance by hand, so
 * rates, redraws and time left are the same in every run.
 */
#include "dyn-export/internal/progress.h"

#include <chrono>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fakes.h"

namespace dyn_export::internal {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::EndsWith;
using ::testing::HasSubstr;

class ProgressTest : public ::testing::Test {
 protected:
  Progress Make(ProgressMode mode) {
    // The clock reads now_ through the fixture, so a Progress must not outlive it.
    return Progress(mode, err_, "example.com", [this] { return now_; });
  }

  std::chrono::steady_clock::time_point now_{};
  std::shared_ptr<testing_vn::StringWriter> err_ = std::make_shared<testing_vn::StringWriter>();
};

TEST_F(ProgressTest, ATerminalSeesOneLineKeptUpToDateThenTheSummary) {
  Progress progress = Make(ProgressMode::kLine);
  progress.Start(100);
  for (int i = 0; i < 50; ++i) {
    now_ += milliseconds(10);
    progress.Read();
  }
  // Redrawn every 200 ms, not for every record: last at 400 ms, with 40 read.
  EXPECT_THAT(err_->contents(), EndsWith("\rdyn-export: example.com: 40 of 100 records read, "
                                         "100/s, 0 s left"));
  const std::string text = err_->contents();
  // One carriage return for each drawing: at Start, at 200 ms and at 400 ms.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3);

  progress.Finish("summary");
  // The drawn line is 64 columns wide and is overwritten with as many spaces, so that nothing of
  // it remains beside a shorter summary.
  EXPECT_THAT(err_->contents(), EndsWith("\r" + std::string(64, ' ') + "\rsummary\n"));
}

TEST_F(ProgressTest, TheLastRecordIsAlwaysDrawnAndTimeLeftReadsAsAPersonReadsIt) {
  Progress progress = Make(ProgressMode::kLine);
  progress.Start(5000);
  now_ += seconds(10);
  progress.Read();  // one in ten seconds: 4999 left take 13 h 53 min
  // The estimate uses the exact rate, not the 0/s shown: 4999 x 10 s = 49990 s, which is 13 h 53
  // min 10 s.
  EXPECT_THAT(err_->contents(), EndsWith("1 of 5000 records read, 0/s, 13 h 53 min left"));
  EXPECT_EQ(DurationText(seconds(200)), "3 min 20 s");
  EXPECT_EQ(DurationText(milliseconds(59999)), "59 s");

  Progress two = Make(ProgressMode::kLine);
  two.Start(2);
  two.Read();
  // With no time elapsed there is no rate or time left to show.
  two.Read();  // within the same instant, still drawn: it is the last
  EXPECT_THAT(err_->contents(), EndsWith("2 of 2 records read"));
}

TEST_F(ProgressTest, ANoteClearsTheLineAndDrawsItAgainAfter) {
  Progress progress = Make(ProgressMode::kLine);
  progress.Start(10);
  const std::string drawn = "\rdyn-export: example.com: 0 of 10 records read";
  progress.Note("[WARN] waiting");
  // One space fewer than drawn has characters, since its carriage return takes no column.
  EXPECT_EQ(err_->contents(),
            drawn + "\r" + std::string(drawn.size() - 1, ' ') + "\r" + "[WARN] waiting\n" + drawn);
}

TEST_F(ProgressTest, ElsewhereOnlyTheSummaryAndNotesAreWritten) {
  Progress progress = Make(ProgressMode::kSummary);
  progress.Start(3);
  progress.Read();
  progress.Note("warning\n");
  progress.Finish("summary");
  EXPECT_EQ(err_->contents(), "warning\nsummary\n");
}

TEST_F(ProgressTest, QuietWritesNotesOnly) {
  Progress progress = Make(ProgressMode::kQuiet);
  progress.Start(3);
  progress.Read();
  progress.Note("warning");
  progress.Finish("summary");
  EXPECT_EQ(err_->contents(), "warning\n");
  // Reads are counted although nothing is drawn.
  EXPECT_EQ(progress.read(), 1u);
}

}  // namespace
}  // namespace dyn_export::internal
