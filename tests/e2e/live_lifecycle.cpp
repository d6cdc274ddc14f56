/*
 * Takes A records through the plug-in's lifecycle, then deletes whatever is left at the names it
 * used. RunLiveLifecycle puts the credentials into one environment map and hands it to both
 * halves, so the plug-in and the clean-up's own client use the same account and connection
 * settings. The lifecycle's error is kept as a value rather than ending the run, which lets the
 * clean-up follow a failure too. LiveSettingsFrom, LiveConnectionEnvironment and
 * RandomRecordPrefix supply the parts of a LiveRun.
 */
#include "e2e/live_lifecycle.h"

#include <csignal>
#include <random>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "devhost/lifecycle.h"
#include "devhost/plugin_process.h"
#include "devhost/provider_steps.h"
#include "dynapi/convenient_client.h"
#include "e2e/plugin_fixture.h"
#include "testing/fakes.h"

namespace e2e {
namespace {

constexpr std::string_view kLive = "DYN_LIVE";
constexpr std::string_view kTestZone = "DYN_TEST_ZONE";
// The names the lifecycle gives its A record: it makes PREFIX-www and renames it PREFIX-web.
constexpr std::string_view kNames[] = {"www", "web"};

// The lifecycle step of vantor-devhost, with the records named after the prefix; the plug-in is
// ended before this returns. The transcript of the calls is added to a failure's message.
base::Status lifecycle(const LiveRun& run, const std::map<std::string, std::string>& environment) {
  devhost::LaunchOptions options = PlainOptions();
  // insert keeps entries that are already there, so the sanitizer settings from PlainOptions win
  // over the same names in `environment`.
  options.environment.insert(environment.begin(), environment.end());
  options.auto_mtls = true;
  ASSIGN_OR_RETURN(std::unique_ptr<devhost::PluginProcess> plugin,
                   devhost::PluginProcess::Launch(options));
  ASSIGN_OR_RETURN(std::unique_ptr<devhost::PluginClient> client, plugin->Dial());
  std::ostringstream transcript;
  devhost::ProviderSession session(
      std::make_unique<devhost::ProviderClient>(client->channel(), run.call_timeout), transcript,
      environment);
  // The result is held, not returned at once, so that a failed lifecycle still shuts the plug-in
  // down below.
  base::Status lived =
      devhost::RunLifecycle(session, run.settings.zone, base::Sprintf("%s-", run.prefix));
  (void)client->Shutdown();
  // A plug-in that outlives the wait is killed: left running, it could still make records behind
  // the clean-up's back.
  if (!plugin->WaitForExit(kTimeout)) (void)plugin->process().Kill(SIGKILL);
  if (!lived) {
    return base::Failf("%s\n\nthe calls up to the failure:\n%s", lived.error(), transcript.str());
  }
  return base::Ok();
}

// Every A record at the lifecycle's names, removed through a client of this test's own.
base::Result<int> cleanUp(const LiveRun& run,
                          const std::map<std::string, std::string>& environment) {
  testing_vn::MapEnvironment env;
  for (const auto& [name, value] : environment) env.Set(name, value);
  ASSIGN_OR_RETURN(dynapi::ConvenientClient client,
                   dynapi::NewConvenientClient(run.settings.customer_name, env));
  RETURN_IF_ERROR(client.Login(run.settings.username, run.settings.password));
  int removed = 0;
  // The lambda catches the early returns of the macros inside it, so a failed lookup, deletion or
  // publish still reaches the Logout below.
  base::Status done = [&]() -> base::Status {
    for (std::string_view name : kNames) {
      dynapi::Record record{.ID = "",
                            .Zone = run.settings.zone,
                            .Name = "",
                            .Value = "",
                            .Type = "A",
                            .FQDN = base::Sprintf("%s-%s.%s", run.prefix, name, run.settings.zone),
                            .TTL = ""};
      ASSIGN_OR_RETURN(std::vector<std::string> ids, client.GetRecordIDs(record));
      for (std::string& id : ids) {
        record.ID = std::move(id);
        RETURN_IF_ERROR(client.DeleteRecord(record));
        ++removed;
      }
    }
    // Dyn holds deletions back until the zone is published; with nothing removed there is nothing
    // to publish.
    if (removed > 0) RETURN_IF_ERROR(client.PublishZone(run.settings.zone));
    return base::Ok();
  }();
  (void)client.Logout();
  RETURN_IF_ERROR(std::move(done));
  return removed;
}

}  // namespace

base::Result<LiveSettings> LiveSettingsFrom(const platform::Environment& env) {
  if (env.Get(kLive) != "1") {
    return base::Failf("the live mode is off: it runs against the real Dyn API with %s=1", kLive);
  }
  LiveSettings settings{
      .customer_name = env.Get("DYN_CUSTOMER_NAME"),
      .username = env.Get("DYN_USERNAME"),
      .password = env.Get("DYN_PASSWORD"),
      .zone = env.Get(kTestZone),
  };
  // All the gaps are gathered before failing, so one message names them together, as in
  // [DYN_CUSTOMER_NAME DYN_PASSWORD]. A variable set to an empty value counts as missing.
  std::vector<std::string_view> missing;
  if (settings.customer_name.empty()) missing.push_back("DYN_CUSTOMER_NAME");
  if (settings.username.empty()) missing.push_back("DYN_USERNAME");
  if (settings.password.empty()) missing.push_back("DYN_PASSWORD");
  if (settings.zone.empty()) missing.push_back(kTestZone);
  if (!missing.empty()) {
    return base::Failf("%s=1, but the live mode also needs %v", kLive, missing);
  }
  return settings;
}

std::map<std::string, std::string> LiveConnectionEnvironment(const platform::Environment& env) {
  std::map<std::string, std::string> found;
  for (const char* name :
       {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "SSL_CERT_FILE", "DYN_API_CA_FILE",
        "DYN_API_CONNECT_TIMEOUT", "DYN_API_STALL_TIMEOUT", "VN_LOG"}) {
    // A variable that is not found stays out of the map instead of being passed on as an empty
    // string.
    if (auto value = env.Lookup(name)) found[name] = *value;
  }
  return found;
}

std::string RandomRecordPrefix() {
  std::random_device random;
  // The padding keeps the length fixed: a draw of 42 gives vn-live-0000002a.
  return base::Sprintf("vn-live-%08x", random());
}

LiveOutcome RunLiveLifecycle(const LiveRun& run) {
  std::map<std::string, std::string> environment = run.environment;
  // Assigned after the copy, so the settings replace any credentials already in run.environment.
  environment["DYN_CUSTOMER_NAME"] = run.settings.customer_name;
  environment["DYN_USERNAME"] = run.settings.username;
  environment["DYN_PASSWORD"] = run.settings.password;
  // The 0 only fills the field until the clean-up's result replaces it.
  LiveOutcome outcome{lifecycle(run, environment), 0};
  outcome.removed = cleanUp(run, environment);
  return outcome;
}

}  // namespace e2e
