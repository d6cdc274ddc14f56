// Launching a plug-in the way a host does: the handshake environment, automatic mutual TLS with
// a client certificate of the host's own, the handshake line, and the plug-in's log output.
//
//   auto plugin = devhost::PluginProcess::Launch(options);   // started and handshake read
//   auto client = (*plugin)->Dial();                          // a gRPC connection to it
//   (*client)->Health("plugin"); (*client)->Shutdown(); (*plugin)->WaitForExit(5s);
//
// Thread-safe; the object owns the child process (see ChildProcess).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "devhost/child_process.h"
#include "devhost/client_certificate.h"
#include "devhost/handshake_line.h"
#include "devhost/log_line.h"
#include "devhost/tcp_connection.h"

namespace devhost {

class PluginClient;

// The handshake value that host and plug-in share: the plug-in refuses to run without it.
inline constexpr const char* kMagicCookieKey = "VN_PLUGIN_MAGIC_COOKIE";
inline constexpr const char* kMagicCookieValue =
    "41c9979ea51c9be1de2d74f376041363e7fb92c008c8037a716486e770c0fad1";

// What the host puts in the plug-in's environment. Every optional variable left unset is
// removed from `environment` too, so a test can leave it out on purpose.
struct LaunchOptions {
  std::string executable;
  // A program, with its first arguments, that runs the executable, whose path follows them: a
  // Windows executable runs under Linux as {"wine"} followed by its path. A bare program name is
  // looked up in this process's PATH. Empty: the executable runs by itself.
  std::vector<std::string> launcher;
  // The rest of the plug-in's environment (for example VN_LOG or DYN_* settings).
  std::map<std::string, std::string> environment;
  std::optional<std::string> magic_cookie = std::string(kMagicCookieValue);
  std::optional<std::string> protocol_versions = std::string("5");  // PLUGIN_PROTOCOL_VERSIONS
  std::optional<std::string> min_port;                              // PLUGIN_MIN_PORT
  std::optional<std::string> max_port;                              // PLUGIN_MAX_PORT
  // Pass a client certificate in PLUGIN_CLIENT_CERT: `client_identity`, or a fresh one.
  bool auto_mtls = true;
  std::optional<CertificateKeyPair> client_identity;
  std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10);
};

// A launcher given as one text (LaunchOptions::launcher): its words between blanks.
std::vector<std::string> LauncherWords(std::string_view command);

// The variables of this process's environment that a plug-in may use, without the handshake
// variables, which the host sets itself.
std::map<std::string, std::string> InheritedEnvironment();

// Which certificate the host presents when it connects over TLS.
enum class ClientIdentity {
  kLaunch,  // the one passed to the plug-in at launch
  kNone,    // none at all
  kGiven,   // DialOptions::identity
};

struct DialOptions {
  ClientIdentity identity_kind = ClientIdentity::kLaunch;
  CertificateKeyPair identity;  // for kGiven
};

class PluginProcess {
 public:
  // Starts the plug-in; does not read the handshake line. Fails when the executable cannot be
  // started or the client certificate cannot be generated.
  static base::Result<std::unique_ptr<PluginProcess>> Start(const LaunchOptions& options);
  // Start, then ReadHandshake; on a handshake failure the error names the plug-in's status and
  // its standard error so far.
  static base::Result<std::unique_ptr<PluginProcess>> Launch(const LaunchOptions& options);

  // Waits for and parses the handshake line (once; later calls, also concurrent ones, return the
  // first result).
  base::Result<HandshakeLine> ReadHandshake();
  // The parsed handshake; only after a successful ReadHandshake, which fixes it for good. Called
  // before that, it throws base::ProgrammingError.
  const HandshakeLine& handshake() const;

  // A gRPC connection to the plug-in, over TLS when the handshake carried a certificate. Fails
  // before the handshake or when the plug-in speaks another protocol.
  base::Result<std::unique_ptr<PluginClient>> Dial(const DialOptions& options = {}) const;
  // A plain TCP connection to the plug-in's listener, whatever its protocol.
  base::Result<TcpConnection> DialRaw() const;

  // The plug-in's standard error, line by line.
  std::vector<LogLine> LogLines() const;
  // The first log line satisfying `match`, waiting up to `timeout`.
  std::optional<LogLine> WaitForLog(const std::function<bool(const LogLine&)>& match,
                                    std::chrono::milliseconds timeout) const;

  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout) const {
    return process_->WaitForExit(timeout);
  }
  ChildProcess& process() { return *process_; }
  const ChildProcess& process() const { return *process_; }
  const std::optional<CertificateKeyPair>& client_identity() const { return identity_; }

 private:
  PluginProcess(std::unique_ptr<ChildProcess> process, std::optional<CertificateKeyPair> identity,
                std::chrono::milliseconds handshake_timeout)
      : process_(std::move(process)),
        identity_(std::move(identity)),
        handshake_timeout_(handshake_timeout) {}

  std::unique_ptr<ChildProcess> process_;
  const std::optional<CertificateKeyPair> identity_;
  const std::chrono::milliseconds handshake_timeout_;
  // The handshake pointer of a successful read, published under `handshake_mu_`.
  const HandshakeLine* readHandshakeLine() const;

  mutable base::Mutex handshake_mu_;
  std::optional<base::Result<HandshakeLine>> handshake_ GUARDED_BY(handshake_mu_);  // set once
};

}  // namespace devhost
