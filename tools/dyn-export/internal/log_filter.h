// Where the client's log lines go in dyn-export: the plain log that the provider writes for its
// host becomes lines among the progress. With --verbose every line is shown as the provider logs
// it (the trace of each request among them); otherwise only warnings and errors (a wait for Dyn's
// rate limit, for example), in the form of dyn-export's own lines ("dyn-export: warning: ..."),
// so that a normal run shows the progress and the summary alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dyn-export/internal/progress.h"
#include "platform/platform.h"

namespace dyn_export::internal {

class LogFilter final : public platform::Writer {
 public:
  // Writes the lines it keeps to `progress`, which must outlive it.
  LogFilter(Progress& progress, bool everything);

  base::Status Write(std::string_view data) override;

 private:
  Progress& progress_;
  const bool everything_;
};

// A plain log line ("2006/01/02 15:04:05 [WARN] text") as dyn-export says it ("dyn-export:
// warning: text"), or nullopt for a line below the level of warnings.
std::optional<std::string> ToolLine(std::string_view log_line);

}  // namespace dyn_export::internal
