/*
 * Counts records and keeps one terminal line current by writing a carriage return and overwriting
 * the old text. Start, Read, Note and Finish each take mu_ and then call the private helpers,
 * which expect it held and must not lock it again. A nonzero drawn_width_ means a line is on
 * screen that other output has to clear first.
 */
#include "dyn-export/internal/progress.h"

#include <cmath>
#include <utility>

#include "base/format.h"

namespace dyn_export::internal {
namespace {

// A terminal is redrawn at most this often.
constexpr std::chrono::milliseconds kRedrawInterval{200};

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

std::string DurationText(std::chrono::steady_clock::duration duration) {
  const int64_t total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  // Fractions are cut off, not rounded: 59.9 s gives "59 s", and 3959 s gives "1 h 5 min".
  if (total < 60) return base::Sprintf("%d s", total);
  if (total < 3600) return base::Sprintf("%d min %d s", total / 60, total % 60);
  return base::Sprintf("%d h %d min", total / 3600, total % 3600 / 60);
}

Progress::Progress(ProgressMode mode, std::shared_ptr<platform::Writer> err, std::string zone,
                   Clock clock)
    : mode_(mode), err_(std::move(err)), zone_(std::move(zone)), clock_(std::move(clock)) {}

void Progress::Start(size_t total) {
  std::lock_guard<std::mutex> lock(mu_);
  total_ = total;
  read_ = 0;
  started_ = clock_();
  if (mode_ == ProgressMode::kLine) draw();
}

void Progress::Read() {
  std::lock_guard<std::mutex> lock(mu_);
  ++read_;
  if (mode_ != ProgressMode::kLine) return;
  // The last record is drawn even within the interval, so the line ends on the full count.
  if (read_ == total_ || clock_() - drawn_ >= kRedrawInterval) draw();
}

size_t Progress::read() const {
  std::lock_guard<std::mutex> lock(mu_);
  return read_;
}

std::chrono::steady_clock::duration Progress::Elapsed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return clock_() - started_;
}

void Progress::Note(std::string_view line) {
  std::lock_guard<std::mutex> lock(mu_);
  // Taken before clear(), which sets the width to 0.
  const bool shown = drawn_width_ > 0;
  clear();
  std::string text(line);
  if (!text.ends_with('\n')) text += '\n';
  (void)err_->Write(text);  // standard error is the last place a failure could be told
  if (shown) draw();
}

void Progress::Finish(std::string_view summary) {
  std::lock_guard<std::mutex> lock(mu_);
  clear();
  if (mode_ == ProgressMode::kQuiet || summary.empty()) return;
  std::string text(summary);
  if (!text.ends_with('\n')) text += '\n';
  (void)err_->Write(text);
}

std::string Progress::lineText() const {
  std::string text = base::Sprintf("dyn-export: %s: %d of %d records read", zone_, read_, total_);
  const double elapsed = seconds(clock_() - started_);
  // Without a record or elapsed time there is no rate to divide by. With 1200 of 5000 read in 6 s,
  // the rate is 200/s and the remaining 3800 take 19 s.
  if (read_ > 0 && elapsed > 0) {
    const double rate = static_cast<double>(read_) / elapsed;
    const auto left = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(total_ - read_) / rate));
    base::AppendSprintf(text, ", %d/s, %s left", static_cast<int64_t>(std::llround(rate)),
                        DurationText(left));
  }
  return text;
}

void Progress::draw() {
  std::string text = lineText();
  // Measured before padding: a 60-character line after one of 63 gets 3 blanks, yet 60 is
  // remembered.
  const size_t width = text.size();
  // Blanks over what is left of a longer line before; no terminal escapes needed.
  if (width < drawn_width_) text.append(drawn_width_ - width, ' ');
  (void)err_->Write("\r" + text);
  drawn_width_ = width;
  drawn_ = clock_();
}

void Progress::clear() {
  if (drawn_width_ == 0) return;
  (void)err_->Write("\r" + std::string(drawn_width_, ' ') + "\r");
  drawn_width_ = 0;
}

}  // namespace dyn_export::internal
