// vantor-devhost: launches a plug-in as a host does and runs a list of steps against it,
// printing each one. The steps are a table, so that new calls are one entry each.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "devhost/plugin_client.h"
#include "devhost/plugin_process.h"
#include "devhost/provider_steps.h"

namespace devhost {
namespace {

constexpr const char* kUsage =
    R"(usage: vantor-devhost [options] PLUGIN [STEP...]

Starts the plug-in executable PLUGIN with the host's handshake environment (automatic mutual TLS
unless --plain), reads its handshake line and runs the steps in order. The default steps are
"handshake health shutdown". The plug-in also gets this process's environment, without any
handshake variables found there.

options:
  --plain             no client certificate: the plug-in speaks plain TCP
  --versions LIST     PLUGIN_PROTOCOL_VERSIONS (default "5")
  --min-port N        PLUGIN_MIN_PORT
  --max-port N        PLUGIN_MAX_PORT
  --env NAME=VALUE    one more variable for the plug-in (repeatable)
  --timeout SECONDS   bound on the handshake and on waiting for the exit (default 10)
  --launcher COMMAND  run the plug-in as COMMAND PLUGIN, COMMAND split at blanks and its program
                      looked up in PATH: "--launcher wine" runs a Windows executable under Wine

steps:
  handshake           print the parsed handshake line
  health[=SERVICE]    check health of SERVICE (default: "" and "plugin")
  broker              open the broker stream, then close it
  logs                print the plug-in's standard error so far
  shutdown            ask the plug-in to exit and wait for its exit status
)";

// Provider calls answer more slowly than the infrastructure services: an apply waits for Dyn.
constexpr std::chrono::seconds kProviderCallTimeout{60};

// What the steps of one run share. The client and the provider session are created on first use
// and kept, so steps that need no connection, such as "handshake", never dial. The aggregate is
// filled by position in run(), so the order of the members matters there.
struct Session {
  PluginProcess* plugin = nullptr;
  std::unique_ptr<PluginClient> client;
  std::chrono::milliseconds timeout{};
  bool shut_down = false;
  std::unique_ptr<ProviderSession> provider;
  // The plug-in's environment besides the handshake.
  std::map<std::string, std::string> environment;

  // Dials once and hands out the same client afterwards. The session keeps ownership; callers get
  // a borrowed pointer.
  base::Result<PluginClient*> Client() {
    if (!client) {
      ASSIGN_OR_RETURN(client, plugin->Dial());
    }
    return client.get();
  }
  // Builds the provider session on the infrastructure client's channel, so both kinds of call
  // share one connection set-up. The larger of the two timeouts applies: "--timeout 10" still
  // gives provider calls 60 seconds, "--timeout 90" gives them 90.
  base::Result<ProviderSession*> Provider() {
    if (!provider) {
      ASSIGN_OR_RETURN(PluginClient * c, Client());
      provider = std::make_unique<ProviderSession>(
          std::make_unique<ProviderClient>(
              c->channel(), std::max<std::chrono::milliseconds>(timeout, kProviderCallTimeout)),
          std::cout, environment);
    }
    return provider.get();
  }
};

// Flushes every line, so that the transcript shows which step is running while a call still waits.
void say(std::string_view text) { std::cout << text << std::endl; }

base::Status stepHandshake(Session& s, std::string_view) {
  const HandshakeLine& h = s.plugin->handshake();
  say(base::Sprintf("    core protocol version  %d", h.core_version));
  say(base::Sprintf("    protocol version       %d", h.protocol_version));
  say(base::Sprintf("    network                %s", h.network));
  say(base::Sprintf("    address                %s", h.address));
  say(base::Sprintf("    protocol               %s", h.protocol));
  say(base::Sprintf("    server certificate     %s",
                    h.server_certificate_der.empty()
                        ? std::string("none (plain TCP)")
                        : base::Sprintf("%d DER bytes (mutual TLS)",
                                        static_cast<int>(h.server_certificate_der.size()))));
  return base::Ok();
}

// Asks for each service in turn and stops at the first call that fails. A status other than
// serving is printed but does not fail the step. An empty argument, as in "health=", selects the
// two default services.
base::Status stepHealth(Session& s, std::string_view arg) {
  ASSIGN_OR_RETURN(PluginClient * client, s.Client());
  std::vector<std::string> services = {"", "plugin"};
  if (!arg.empty()) services = {std::string(arg)};
  for (const std::string& service : services) {
    ASSIGN_OR_RETURN(ServingStatus status, client->Health(service));
    say(base::Sprintf("    %-20q %s", service,
                      grpc::health::v1::HealthCheckResponse::ServingStatus_Name(status)));
  }
  return base::Ok();
}

// Closing also collects the plug-in's final stream status, so the step fails when the stream
// opened but ended with an error.
base::Status stepBroker(Session& s, std::string_view) {
  ASSIGN_OR_RETURN(PluginClient * client, s.Client());
  ASSIGN_OR_RETURN(std::unique_ptr<BrokerStream> broker, client->OpenBroker());
  say("    broker stream open");
  RETURN_IF_ERROR(broker->Close());
  say("    broker stream closed");
  return base::Ok();
}

base::Status stepLogs(Session& s, std::string_view) {
  for (const LogLine& line : s.plugin->LogLines()) say("    | " + line.text);
  return base::Ok();
}

base::Status stepShutdown(Session& s, std::string_view) {
  ASSIGN_OR_RETURN(PluginClient * client, s.Client());
  RETURN_IF_ERROR(client->Shutdown());
  say("    shutdown sent");
  // The request only asks for an exit; this wait, bounded by --timeout, finds out whether it
  // happened. An empty result means that the process is still running.
  const auto status = s.plugin->WaitForExit(s.timeout);
  if (!status) {
    return base::Failf("plug-in still running %d ms after shutdown",
                       static_cast<int>(s.timeout.count()));
  }
  s.shut_down = true;
  say("    plug-in ended with " + status->ToString());
  // The exit status is printed before it is judged, so the transcript shows it for a failing exit
  // too.
  if (*status != ExitStatus::Code(0)) return base::Fail("plug-in did not exit cleanly");
  return base::Ok();
}

// One entry of the step table. The argument is the text after the step's first '=', empty when
// there is none; a plain function pointer is enough because all state travels in the session.
struct Step {
  std::string_view name;
  base::Status (*run)(Session&, std::string_view arg);
};
constexpr Step kSteps[] = {
    {"handshake", stepHandshake}, {"health", stepHealth},     {"broker", stepBroker},
    {"logs", stepLogs},           {"shutdown", stepShutdown},
};

// Returns a pointer into the static table, or null when the name is not one of the local steps.
const Step* findStep(std::string_view name) {
  for (const Step& step : kSteps) {
    if (step.name == name) return &step;
  }
  return nullptr;
}

bool knownStep(std::string_view name) {
  return findStep(name) != nullptr || FindProviderStep(name) != nullptr;
}

// Local steps win over provider steps of the same name. The name must have passed knownStep()
// before: the provider lookup below is dereferenced without a check. The provider session is
// created only when a provider step is reached.
base::Status runStep(Session& s, std::string_view name, std::string_view arg) {
  if (const Step* step = findStep(name)) return step->run(s, arg);
  ASSIGN_OR_RETURN(ProviderSession * provider, s.Provider());
  return FindProviderStep(name)->run(*provider, arg);
}

void printUsage(std::ostream& out) {
  out << kUsage << "\nprovider steps (values as JSON of the schema's types):\n";
  for (const ProviderStep& step : ProviderSteps()) {
    // The syntax column is 20 characters wide. A syntax of up to 19 characters leaves at least one
    // blank before its description; a longer one puts the description on the next line, indented
    // to the same column.
    if (step.syntax.size() < 20) {
      out << base::Sprintf("  %-20s%s\n", step.syntax, step.description);
    } else {
      out << base::Sprintf("  %s\n  %20s%s\n", step.syntax, "", step.description);
    }
  }
}

// One line that says what is wrong and where to read more; the whole usage is --help's.
int usageError(std::string_view message) {
  std::cerr << "vantor-devhost: " << message << "\nTry 'vantor-devhost --help'.\n";
  return 2;
}

// Parses the arguments, launches the plug-in and runs the steps. Returns 2 for a usage error, 1
// when the launch or a step fails, and 0 otherwise. Options are recognised anywhere, even between
// steps; what remains is the plug-in followed by its steps, in order.
int run(int argc, char** argv) {
  LaunchOptions options;
  options.environment = InheritedEnvironment();
  int timeout_seconds = 10;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Consumes the next argument by advancing the loop index, so it is not parsed again as an
    // option: in "--versions --plain" the word "--plain" is the value. Gives nullopt at the end of
    // the list.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "-h" || arg == "--help") {
      printUsage(std::cout);
      return 0;
    } else if (arg == "--plain") {
      options.auto_mtls = false;
    } else if (arg == "--versions" || arg == "--min-port" || arg == "--max-port" ||
               arg == "--env" || arg == "--timeout" || arg == "--launcher") {
      auto v = value();
      if (!v) return usageError(base::Sprintf("%s needs a value", arg));
      if (arg == "--versions") options.protocol_versions = *v;
      if (arg == "--min-port") options.min_port = *v;
      if (arg == "--max-port") options.max_port = *v;
      // Text without a leading number yields 0, which the check after the loop rejects.
      if (arg == "--timeout") timeout_seconds = std::atoi(v->c_str());
      if (arg == "--launcher") options.launcher = LauncherWords(*v);
      if (arg == "--env") {
        // Splits at the first '=': "A=b=c" sets A to "b=c" and "A=" sets it to the empty string,
        // while "=b" is refused for lack of a name.
        const size_t eq = v->find('=');
        if (eq == std::string::npos || eq == 0) {
          return usageError(base::Sprintf("--env wants NAME=VALUE, got %q", *v));
        }
        // Replaces an inherited variable of the same name. Handshake variables given this way do
        // not last, because the launch sets or removes them from its own options.
        options.environment[v->substr(0, eq)] = v->substr(eq + 1);
      }
    } else if (arg.starts_with("--")) {
      return usageError(base::Sprintf("unknown option %s", arg));
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.empty()) return usageError("no plug-in executable given");
  if (timeout_seconds <= 0) return usageError("--timeout wants a positive number of seconds");
  options.executable = positional[0];
  options.handshake_timeout = std::chrono::seconds(timeout_seconds);
  std::vector<std::string> steps(positional.begin() + 1, positional.end());
  if (steps.empty()) steps = {"handshake", "health", "shutdown"};
  // Checks all step names before anything is launched, so a misspelt last step does not start a
  // plug-in and run half the list. Without an '=', substr() takes the whole step as the name.
  for (const std::string& step : steps) {
    if (!knownStep(step.substr(0, step.find('=')))) {
      return usageError(base::Sprintf("unknown step %q", step));
    }
  }

  std::string command;
  for (const std::string& word : options.launcher) command += word + " ";
  say(base::Sprintf("==> launching %s%s (%s)", command, options.executable,
                    options.auto_mtls ? "automatic mutual TLS" : "plain TCP"));
  auto plugin = PluginProcess::Launch(options);
  if (!plugin) {
    std::cerr << "vantor-devhost: " << plugin.error().message() << "\n";
    return 1;
  }
  say(base::Sprintf("    plug-in process %d is listening",
                    static_cast<int>((*plugin)->process().pid())));
  // Declared after the plug-in, so it is destroyed first: the clients go away before the process
  // object that the session points to.
  Session session{plugin->get(), nullptr, std::chrono::seconds(timeout_seconds),
                  false,         nullptr, options.environment};
  for (const std::string& step : steps) {
    const size_t eq = step.find('=');
    const std::string name = step.substr(0, eq);
    const std::string arg = eq == std::string::npos ? "" : step.substr(eq + 1);
    say("==> " + step);
    // The first failing step ends the run. The plug-in's standard error so far is printed with it,
    // since the cause is often found there.
    if (auto status = runStep(session, name, arg); !status) {
      std::cerr << "vantor-devhost: " << name << ": " << status.error().message() << "\n";
      for (const LogLine& line : (*plugin)->LogLines())
        std::cerr << "  stderr: " << line.text << "\n";
      return 1;
    }
  }
  if (!session.shut_down) say("==> stopping the plug-in (no shutdown step)");
  return 0;
}

}  // namespace
}  // namespace devhost

int main(int argc, char** argv) { return devhost::run(argc, argv); }
