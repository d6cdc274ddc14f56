#include "dyn-export/internal/log_filter.h"

#include "helper/logging/plain_logger.h"

namespace dyn_export::internal {
namespace {

struct Level {
  std::string_view tag;
  std::string_view says;
};
// The levels a line is shown at without --verbose, and how dyn-export says them.
constexpr Level kShownLevels[] = {
    {"[WARN] ", "warning: "}, {"[ERR] ", "error: "}, {"[ERROR] ", "error: "}};

}  // namespace

std::optional<std::string> ToolLine(std::string_view line) {
  if (line.size() >= helper::logging::kLinePrefixSize) {
    line.remove_prefix(helper::logging::kLinePrefixSize);
  }
  while (line.ends_with('\n')) line.remove_suffix(1);
  for (const Level& level : kShownLevels) {
    if (line.starts_with(level.tag)) {
      return "dyn-export: " + std::string(level.says) + std::string(line.substr(level.tag.size()));
    }
  }
  return std::nullopt;
}

LogFilter::LogFilter(Progress& progress, bool everything)
    : progress_(progress), everything_(everything) {}

base::Status LogFilter::Write(std::string_view data) {
  // The plain logger writes one whole line a call.
  if (everything_) {
    progress_.Note(data);
  } else if (std::optional<std::string> line = ToolLine(data)) {
    progress_.Note(*line);
  }
  return base::Ok();
}

}  // namespace dyn_export::internal
