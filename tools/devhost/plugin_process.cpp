/*
 * Starts a plug-in process with the handshake environment, reads the line it announces itself
 * with, and opens connections from that line. Launching is starting plus reading the handshake;
 * the parsed result, good or bad, is kept under a mutex and everything that dials depends on it.
 * The certificate chosen at the start is kept too, because later connections present it as the
 * client's identity. Standard error lines are parsed into log records on request.
 */
#include "devhost/plugin_process.h"

#include <algorithm>
#include <string_view>

#include <grpcpp/grpcpp.h>

#include "base/format.h"
#include "devhost/plugin_client.h"

extern char** environ;

namespace devhost {
namespace {

constexpr const char* kProtocolVersionsKey = "PLUGIN_PROTOCOL_VERSIONS";
constexpr const char* kMinPortKey = "PLUGIN_MIN_PORT";
constexpr const char* kMaxPortKey = "PLUGIN_MAX_PORT";
constexpr const char* kClientCertKey = "PLUGIN_CLIENT_CERT";
constexpr auto kCallTimeout = std::chrono::seconds(10);
// How much of the plug-in's standard error a failed launch quotes.
constexpr size_t kQuotedLogLines = 10;

// Names that the launch alone decides; inherited copies, say from a host that itself runs as a
// plug-in, must not reach the child.
bool isHandshakeVariable(std::string_view name) {
  return name == kMagicCookieKey || name == kProtocolVersionsKey || name == kMinPortKey ||
         name == kMaxPortKey || name == kClientCertKey;
}

// An unset option removes the variable, so a value from the caller's environment cannot slip
// through in its place.
void setOrRemove(std::map<std::string, std::string>& env, const std::string& key,
                 const std::optional<std::string>& value) {
  if (value) {
    env[key] = *value;
  } else {
    env.erase(key);
  }
}

std::string describeFailure(const PluginProcess& plugin) {
  std::string text;
  // A short wait is enough to catch a plug-in that died during the handshake; one that still runs
  // simply gets no exit status in the text.
  if (auto status = plugin.WaitForExit(std::chrono::milliseconds(200))) {
    text += "; plug-in ended with " + status->ToString();
    // Its last words may still be on their way through the pipe.
    plugin.process().WaitForOutputClosed(std::chrono::seconds(1));
  }
  const std::vector<std::string> lines = plugin.process().StandardErrorLines();
  // Quotes only the tail: with 25 lines the loop starts at index 15 and prints the last 10.
  const size_t first = lines.size() > kQuotedLogLines ? lines.size() - kQuotedLogLines : 0;
  for (size_t i = first; i < lines.size(); ++i) text += "\n  stderr: " + lines[i];
  return text;
}

}  // namespace

std::map<std::string, std::string> InheritedEnvironment() {
  std::map<std::string, std::string> env;
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
    const std::string_view entry(*p);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos || isHandshakeVariable(entry.substr(0, eq))) continue;
    // When a name occurs twice, emplace keeps the first entry.
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

// Splits at runs of blanks and gives no empty words: "wine  -x" becomes "wine" and "-x". Quotes
// have no special meaning, so a word cannot contain a blank.
std::vector<std::string> LauncherWords(std::string_view command) {
  std::vector<std::string> out;
  size_t start = command.find_first_not_of(' ');
  while (start != std::string_view::npos) {
    // For the last word find() returns npos, which min() turns into the end of the text.
    const size_t end = std::min(command.find(' ', start), command.size());
    out.emplace_back(command.substr(start, end - start));
    start = command.find_first_not_of(' ', end);
  }
  return out;
}

// Spawns the process without waiting for its handshake. The handshake variables are applied after
// the caller's environment and so override it. A given client identity is used as it is; otherwise
// a new one is generated.
base::Result<std::unique_ptr<PluginProcess>> PluginProcess::Start(const LaunchOptions& options) {
  std::map<std::string, std::string> env = options.environment;
  setOrRemove(env, kMagicCookieKey, options.magic_cookie);
  setOrRemove(env, kProtocolVersionsKey, options.protocol_versions);
  setOrRemove(env, kMinPortKey, options.min_port);
  setOrRemove(env, kMaxPortKey, options.max_port);
  std::optional<CertificateKeyPair> identity;
  if (options.auto_mtls) {
    if (options.client_identity) {
      identity = options.client_identity;
    } else {
      ASSIGN_OR_RETURN(identity, GenerateClientCertificate());
    }
    env[kClientCertKey] = identity->certificate_pem;
  } else {
    env.erase(kClientCertKey);
  }

  SpawnOptions spawn;
  if (options.launcher.empty()) {
    spawn.executable = options.executable;
  } else {
    // The launcher's first word is the program and the plug-in its last argument: "wine", "-x" and
    // "p.exe" run wine with "-x p.exe".
    spawn.executable = options.launcher.front();
    spawn.arguments.assign(options.launcher.begin() + 1, options.launcher.end());
    spawn.arguments.push_back(options.executable);
    spawn.search_path = true;
  }
  for (const auto& [key, value] : env) spawn.environment.push_back(key + "=" + value);
  ASSIGN_OR_RETURN(std::unique_ptr<ChildProcess> child, ChildProcess::Spawn(spawn));
  return std::unique_ptr<PluginProcess>(
      new PluginProcess(std::move(child), std::move(identity), options.handshake_timeout));
}

base::Result<std::unique_ptr<PluginProcess>> PluginProcess::Launch(const LaunchOptions& options) {
  ASSIGN_OR_RETURN(std::unique_ptr<PluginProcess> plugin, Start(options));
  auto handshake = plugin->ReadHandshake();
  if (!handshake) {
    return base::Failf("launching %q: %s%s", options.executable, handshake.error().message(),
                       describeFailure(*plugin));
  }
  return plugin;
}

base::Result<HandshakeLine> PluginProcess::ReadHandshake() {
  // The lock is held during the wait, so concurrent callers block and then share one result. A
  // failure is kept as well: a later call returns it again instead of waiting anew.
  base::MutexLock lock(handshake_mu_);
  if (!handshake_) {
    auto line = process_->WaitForFirstLine(handshake_timeout_);
    if (!line) {
      handshake_ =
          base::Fail(base::Errorf("reading the handshake line: %s", line.error().message()));
    } else {
      handshake_ = ParseHandshakeLine(*line);
    }
  }
  return *handshake_;
}

// Null until a handshake was read successfully. The pointer may be used after the lock is released
// because the stored result is not replaced once set.
const HandshakeLine* PluginProcess::readHandshakeLine() const {
  base::MutexLock lock(handshake_mu_);
  if (!handshake_ || !handshake_->has_value()) return nullptr;
  return &**handshake_;
}

// Calling this before a successful handshake is a programming error and throws; the dialing
// methods return an ordinary error instead.
const HandshakeLine& PluginProcess::handshake() const {
  const HandshakeLine* line = readHandshakeLine();
  if (line == nullptr) base::ThrowProgrammingError("no handshake read from the plug-in");
  return *line;
}

base::Result<std::unique_ptr<PluginClient>> PluginProcess::Dial(const DialOptions& options) const {
  const HandshakeLine* read = readHandshakeLine();
  if (read == nullptr) return base::Fail("no handshake read from the plug-in");
  const HandshakeLine& line = *read;
  if (line.protocol != "grpc") {
    return base::Failf("plug-in speaks %q, not \"grpc\"", line.protocol);
  }
  // Every network other than "unix" is dialed as IPv4, so "tcp" with HOST:PORT gives
  // "ipv4:HOST:PORT".
  const std::string target = (line.network == "unix" ? "unix:" : "ipv4:") + line.address;
  grpc::ChannelArguments args;
  // Every dial gets connections of its own, so that two clients with different certificates
  // never share one.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  std::shared_ptr<grpc::ChannelCredentials> credentials;
  if (line.server_certificate_der.empty()) {
    credentials = grpc::InsecureChannelCredentials();
  } else {
    grpc::SslCredentialsOptions ssl;
    // Trust exactly the certificate the plug-in announced, and nothing else.
    ASSIGN_OR_RETURN(ssl.pem_root_certs, CertificateDerToPem(line.server_certificate_der));
    const CertificateKeyPair* identity = nullptr;
    // Without a match here no client certificate is presented, which is also the outcome for the
    // launch identity when the plug-in was started without mutual TLS.
    if (options.identity_kind == ClientIdentity::kLaunch && identity_) identity = &*identity_;
    if (options.identity_kind == ClientIdentity::kGiven) identity = &options.identity;
    if (identity != nullptr) {
      ssl.pem_cert_chain = identity->certificate_pem;
      ssl.pem_private_key = identity->private_key_pem;
    }
    credentials = grpc::SslCredentials(ssl);
    // The target is an address or a socket path, so the certificate's name is checked against
    // "localhost" instead.
    args.SetSslTargetNameOverride("localhost");
  }
  return std::make_unique<PluginClient>(grpc::CreateCustomChannel(target, credentials, args),
                                        kCallTimeout);
}

// Connects to the announced address without TLS or gRPC set-up and without checking the protocol
// name.
base::Result<TcpConnection> PluginProcess::DialRaw() const {
  const HandshakeLine* line = readHandshakeLine();
  if (line == nullptr) return base::Fail("no handshake read from the plug-in");
  return TcpConnection::Connect(line->address);
}

std::vector<LogLine> PluginProcess::LogLines() const {
  std::vector<LogLine> lines;
  for (std::string& text : process_->StandardErrorLines()) {
    lines.push_back(ParseLogLine(std::move(text)));
  }
  return lines;
}

std::optional<LogLine> PluginProcess::WaitForLog(const std::function<bool(const LogLine&)>& match,
                                                 std::chrono::milliseconds timeout) const {
  // The predicate sees a temporary record, so the line that matched is parsed once more for the
  // caller.
  auto text = process_->WaitForStandardErrorLine(
      [&](const std::string& line) { return match(ParseLogLine(line)); }, timeout);
  if (!text) return std::nullopt;
  return ParseLogLine(std::move(*text));
}

}  // namespace devhost
