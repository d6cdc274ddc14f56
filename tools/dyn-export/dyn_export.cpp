/*
 * Carries out one export from arguments to exit status. Main settles whatever needs no connection
 * (help, version, usage errors) and hands the rest to Run, whose Export reads the credentials,
 * routes the log through the progress display, logs in, exports to standard output or a folder,
 * and ends the session. Errors travel up as results and end in Run::fail, which alone decides
 * between "failed" and "interrupted". The log is process-wide state, so it is put back when Export
 * returns.
 */
#include "dyn-export/dyn_export.h"

#include <chrono>
#include <utility>

#include "base/format.h"
#include "dyn-export/internal/api_error_text.h"
#include "dyn-export/internal/arguments.h"
#include "dyn-export/internal/config_writer.h"
#include "dyn-export/internal/credentials.h"
#include "dyn-export/internal/exporter.h"
#include "dyn-export/internal/imports_writer.h"
#include "dyn-export/internal/json_writer.h"
#include "dyn-export/internal/log_filter.h"
#include "dyn-export/internal/output_folder.h"
#include "dyn-export/internal/progress.h"
#include "dynapi/logged_in_client.h"
#include "dynapi/record_types.h"
#include "helper/logging/log_level.h"
#include "helper/logging/plain_logger.h"

namespace dyn_export {
namespace {

using internal::Arguments;
using internal::Verbosity;

// The names inside the --out folder. intoFolder passes each one to both Create and FinalPath, and
// the usage text in arguments.cpp spells them out again.
constexpr std::string_view kRecordsFile = "records.vn";
constexpr std::string_view kImportsFile = "imports.txt";
constexpr std::string_view kJSONFile = "export.json";
// The longest the logout may keep the program from ending.
constexpr std::chrono::seconds kLogoutLimit{1};

// The environment with VN_LOG at DEBUG, which makes the client trace its requests, or at INFO,
// which does not: the level read once, so that an unknown one is warned of once.
class LevelEnvironment final : public platform::Environment {
 public:
  // Keeps a reference to `env`, which must outlive this object.
  LevelEnvironment(const platform::Environment& env, bool tracing)
      : env_(env), level_(tracing ? "DEBUG" : "INFO") {}
  std::optional<std::string> Lookup(std::string_view name) const override {
    // Answers with the fixed level even when the variable isn't set in the real environment; other
    // names pass through.
    if (name == helper::logging::kEnvLog) return level_;
    return env_.Lookup(name);
  }

 private:
  const platform::Environment& env_;
  const std::string level_;
};

// Points the plain log back at standard error when the progress it writes through ends.
class LogRestorer {
 public:
  explicit LogRestorer(std::shared_ptr<platform::Writer> err) : err_(std::move(err)) {}
  ~LogRestorer() { helper::logging::PlainLog().SetOutput(err_); }
  // A copy would put the log back as soon as it was destroyed, in the middle of the run.
  LogRestorer(const LogRestorer&) = delete;
  LogRestorer& operator=(const LogRestorer&) = delete;

 private:
  std::shared_ptr<platform::Writer> err_;
};

class Run {
 public:
  Run(const Arguments& arguments, const platform::Environment& env, const Console& console,
      std::shared_ptr<const dynapi::StopSignal> stop)
      : arguments_(arguments),
        env_(env),
        console_(console),
        stop_(std::move(stop)),
        progress_(progressMode(), console.err, arguments.zone) {}

  int Export() {
    auto credentials = internal::CredentialsFromEnvironment(env_);
    if (!credentials) return fail(credentials.error().message());
    // Has to come before the level is read, because reading it may log a warning, which should
    // already pass through the progress display. How much to let through isn't known yet, so the
    // filter starts narrow and is replaced once `verbose` is settled.
    helper::logging::PlainLog().SetOutput(
        std::make_shared<internal::LogFilter>(progress_, /*everything=*/false));
    const LogRestorer restore_log(console_.err);
    // --verbose, or VN_LOG at the levels at which the provider traces its requests.
    const std::string level = helper::logging::LogLevel(env_);
    // Either source is enough: VN_LOG=DEBUG traces without --verbose, and even together with
    // --quiet, which still silences the progress.
    const bool verbose =
        arguments_.verbosity == Verbosity::kVerbose || level == "DEBUG" || level == "TRACE";
    helper::logging::PlainLog().SetOutput(
        std::make_shared<internal::LogFilter>(progress_, verbose));

    auto client = dynapi::LoggedInClient(*credentials, LevelEnvironment(env_, verbose), stop_);
    if (!client) {
      return fail(base::Sprintf("cannot log in to Dyn as %s of customer %s: %s",
                                credentials->Username, credentials->CustomerName, client.error()));
    }
    // The status is kept in a variable so that the session is ended after a failed export as well
    // as after a good one. The outcome of the logout doesn't change it.
    const int status = exportWith(*client);
    // Best effort, interrupted or not: Dyn ends an idle session itself in the end.
    (void)client->EndSession(kLogoutLimit);
    return status;
  }

 private:
  internal::ProgressMode progressMode() const {
    // Tested first, so --quiet holds on a terminal too.
    if (arguments_.verbosity == Verbosity::kQuiet) return internal::ProgressMode::kQuiet;
    return console_.err_is_terminal ? internal::ProgressMode::kLine
                                    : internal::ProgressMode::kSummary;
  }

  int exportWith(const dynapi::ConvenientClient& client) {
    // Both ways give the same counts, so the warning and summary below don't depend on where the
    // output went.
    auto counts = arguments_.out_dir ? intoFolder(client, *arguments_.out_dir) : toOutput(client);
    if (!counts) return fail(counts.error().message());
    if (std::string warning = internal::InexpressibleLine(*counts); !warning.empty()) {
      progress_.Note(warning);
    }
    progress_.Finish(internal::SummaryLine(arguments_.zone, *counts, progress_.Elapsed()));
    return kExported;
  }

  base::Result<internal::ExportCounts> toOutput(const dynapi::ConvenientClient& client) {
    // Only the configuration is written on this path; the import list and the JSON data need a
    // folder.
    internal::ConfigWriter config(*console_.out, "standard output");
    return internal::ExportZone(client, arguments_, config, progress_);
  }

  base::Result<internal::ExportCounts> intoFolder(const dynapi::ConvenientClient& client,
                                                  const std::string& dir) {
    // Each macro returns early on an error and so skips Commit, the last step, which runs only
    // when the whole zone was exported. The folder is declared before the writers because they use
    // its streams and must be destroyed before it.
    ASSIGN_OR_RETURN(auto folder, internal::OutputFolder::Open(dir));
    ASSIGN_OR_RETURN(std::ostream * records, folder->Create(std::string(kRecordsFile)));
    ASSIGN_OR_RETURN(std::ostream * imports, folder->Create(std::string(kImportsFile)));
    ASSIGN_OR_RETURN(std::ostream * json, folder->Create(std::string(kJSONFile)));
    internal::ConfigWriter config(*records, folder->FinalPath(std::string(kRecordsFile)));
    internal::ImportsWriter import_list(*imports, folder->FinalPath(std::string(kImportsFile)));
    internal::JSONWriter data(*json, folder->FinalPath(std::string(kJSONFile)));
    // Joins the three writers so that a single ExportZone call, and thus one reading of the zone,
    // serves all the files.
    internal::SinkList sinks({&config, &import_list, &data});
    ASSIGN_OR_RETURN(internal::ExportCounts counts,
                     internal::ExportZone(client, arguments_, sinks, progress_));
    RETURN_IF_ERROR(folder->Commit());
    return counts;
  }

  // Without a stop signal the run counts as never interrupted.
  bool stopped() const { return stop_ != nullptr && stop_->Stopped(); }

  int fail(std::string_view message) {
    // Looks at the signal, not at the message: once stop is raised, whatever error surfaces is
    // reported as an interruption with status 130. The progress is finished with an empty summary
    // before the note is written.
    if (stopped()) {
      progress_.Finish("");
      progress_.Note("dyn-export: interrupted; nothing was written");
      return kInterrupted;
    }
    progress_.Finish("");
    progress_.Note("dyn-export: " + internal::ReadableError(message));
    return kFailed;
  }

  const Arguments& arguments_;
  const platform::Environment& env_;
  const Console& console_;
  const std::shared_ptr<const dynapi::StopSignal> stop_;
  // Must stay the last member. Members are initialized in the order of declaration, and
  // progressMode() reads arguments_ and console_ to initialize this one.
  internal::Progress progress_;
};

// Returns the status instead of exiting, so that Main can also be called in-process.
int usageError(const Console& console, std::string_view message) {
  (void)console.err->Write(base::Sprintf("dyn-export: %s\nTry 'dyn-export --help'.\n", message));
  return kUsageError;
}

}  // namespace

int Main(std::span<const std::string_view> args, const platform::Environment& env,
         const Console& console, std::shared_ptr<const dynapi::StopSignal> stop) {
  auto arguments = internal::ParseArguments(args);
  if (!arguments) return usageError(console, arguments.error().message());
  if (arguments->help) {
    *console.out << internal::Usage();
    return kExported;
  }
  if (arguments->version) {
    *console.out << "dyn-export " << VN_PLUGIN_VERSION << '\n';
    return kExported;
  }
  // Checked before Run is built, so a mistyped type is reported without logging in. Help and
  // version have returned by then and don't depend on it.
  if (auto types = internal::CheckTypes(*arguments, dynapi::SupportedRecordTypes()); !types) {
    return usageError(console, types.error().message());
  }
  return Run(*arguments, env, console, std::move(stop)).Export();
}

}  // namespace dyn_export
