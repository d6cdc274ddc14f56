#include "hostbridge/server.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/parse_int.h"
#include "helper/logging/plain_logger.h"
#include "hostbridge/internal/grpc_server.h"
#include "hostbridge/internal/listener.h"
#include "hostbridge/internal/rpc_server.h"
#include "hostbridge/internal/tls.h"

namespace hostbridge {
namespace {

using internal::Base64RawStd;
using internal::DoneSignal;
using internal::generateCert;
using internal::GRPCServer;
using internal::Level;
using internal::LoadTLSConfig;
using internal::Logger;
using internal::LoggerOptions;
using internal::ParseClientCertificates;
using internal::RPCServer;
using internal::serverListener_tcp;
using internal::ServerProtocol;
using internal::startOnListener;
using internal::TLSConfig;

[[noreturn]] void exitWith(platform::Writer& stderr_out, std::string_view text, int status) {
  (void)stderr_out.Write(text);
  platform::Exit(status);
}

// Holds `object` until the process ends, never destroying it, and keeps it reachable from a
// global, so that the leak check of a sanitizer build sees it as in use, which it is.
void keepUntilExit(std::shared_ptr<void> object) {
  static std::mutex mu;
  static auto* const kept = new std::vector<std::shared_ptr<void>>();
  std::lock_guard lock(mu);
  kept->push_back(std::move(object));
}

// Exits with the notice for a misconfigured plug-in or for a run by hand, unless the host set
// the handshake cookie.
void checkMagicCookie(const ServeConfig& config, const platform::Environment& env,
                      platform::Writer& stderr_out) {
  if (config.MagicCookieKey.empty() || config.MagicCookieValue.empty()) {
    exitWith(stderr_out,
             "Misconfigured ServeConfig given to serve this plugin: no magic cookie\n"
             "key or value was set. Please notify the plugin author and report\n"
             "this as a bug.\n",
             1);
  }
  if (env.Get(config.MagicCookieKey) != config.MagicCookieValue) {
    exitWith(stderr_out,
             "This binary is a plugin. These are not meant to be executed directly.\n"
             "Please execute the program that consumes these plugins, which will\n"
             "load any plugins automatically\n",
             1);
  }
}

// The standard error the process started with, through a handle of its own: both loggers keep
// it, and the standard handles are replaced with pipes once the handshake line is out.
std::shared_ptr<platform::Writer> originalStandardError(platform::Writer& initial_stderr) {
  auto handle = platform::DuplicateHandle(platform::StandardErrorHandle());
  if (!handle) {
    exitWith(initial_stderr, base::Sprintf("Error preparing plugin: %s\n", handle.error()), 1);
  }
  return platform::HandleWriter(*handle);
}

// The configuration's logger, or a JSON logger at TRACE writing to `output`.
std::shared_ptr<Logger> serverLogger(const ServeConfig& config,
                                     std::shared_ptr<platform::Writer> output) {
  if (config.Log) return config.Log;
  LoggerOptions options;
  options.MinLevel = Level::kTrace;
  options.Output = std::move(output);
  options.JSONFormat = true;
  return std::make_shared<Logger>(std::move(options));
}

// A pipe that will stand in for a standard handle; exits when none can be made.
platform::Pipe createPipe(platform::Writer& log_output) {
  auto pipe = platform::CreatePipe();
  if (!pipe) exitWith(log_output, base::Sprintf("Error preparing plugin: %s\n", pipe.error()), 1);
  return *pipe;
}

// The server's TLS and the certificate the handshake line carries (empty without automatic
// mutual TLS).
struct ServerTLS {
  std::optional<TLSConfig> config;
  std::string cert_base64;
};

// Automatic mutual TLS: a certificate of the plug-in's own, generated now, and the host's
// certificates from PLUGIN_CLIENT_CERT as the only ones trusted. Exits when no certificate can
// be made.
ServerTLS automaticMutualTLS(const std::string& client_cert, Logger& logger,
                             platform::Writer& log_output) {
  logger.Info("configuring server automatic mTLS");
  auto parsed = ParseClientCertificates(client_cert);
  std::string client_cas;
  if (parsed) {
    client_cas = std::move(*parsed);
  } else {
    // Never the variable's text itself: a private key pasted there by mistake would be logged.
    logger.Error("client cert provided but failed to parse", "cert_length", client_cert.size(),
                 "error", parsed.error());
  }
  auto generated = generateCert();
  if (!generated) {
    logger.Error("failed to generate client certificate", "error", generated.error());
    exitWith(log_output, base::Sprintf("panic: %s\n", generated.error()), 2);
  }
  auto loaded = LoadTLSConfig(generated->cert_pem, generated->key_pem, std::move(client_cas));
  if (!loaded) {
    logger.Error("failed to parse client certificate", "error", loaded.error());
    exitWith(log_output, base::Sprintf("panic: %s\n", loaded.error()), 2);
  }
  ServerTLS out;
  out.cert_base64 = Base64RawStd(loaded->cert_der);
  out.config = std::move(*loaded);
  return out;
}

// The TLS of the configuration's provider, else automatic mutual TLS when the host gave its
// certificate, else none. Null when the provider failed, which is logged.
std::optional<ServerTLS> serverTLS(const ServeConfig& config, const platform::Environment& env,
                                   Logger& logger, platform::Writer& log_output) {
  if (config.TLSProvider) {
    auto provided = config.TLSProvider();
    if (!provided) {
      logger.Error("plugin tls init", "error", provided.error());
      return std::nullopt;
    }
    return ServerTLS{.config = std::move(*provided), .cert_base64 = ""};
  }
  const std::string client_cert = env.Get("PLUGIN_CLIENT_CERT");
  if (client_cert.empty()) return ServerTLS{};
  return automaticMutualTLS(client_cert, logger, log_output);
}

// What a server of either protocol is given.
struct ServerParts {
  PluginSet plugins;
  std::optional<TLSConfig> tls;
  std::shared_ptr<DoneSignal> done;
  std::shared_ptr<platform::PipeDrainer> stdout_reader;
  std::shared_ptr<platform::PipeDrainer> stderr_reader;
  std::shared_ptr<Logger> logger;
};

template <class Server>
std::unique_ptr<Server> serverOf(const ServerParts& parts) {
  auto server = std::make_unique<Server>();
  server->Plugins = parts.plugins;
  server->TLS = parts.tls;
  server->DoneCh = parts.done;
  server->Stdout = parts.stdout_reader;
  server->Stderr = parts.stderr_reader;
  server->Log = parts.logger;
  return server;
}

// The server of the negotiated protocol ("grpc" or "netrpc").
std::unique_ptr<ServerProtocol> newServer(const std::string& protocol, const ServeConfig& config,
                                          const ServerParts& parts) {
  if (protocol != "grpc") return serverOf<RPCServer>(parts);
  auto server = serverOf<GRPCServer>(parts);
  server->NewServer = config.NewGRPCServer;
  return server;
}

// Brings the protocol server up on `listener`, before the handshake line announces it. A failure
// is logged and ends start-up: "protocol init" when the server cannot be made ready, "plugin init
// error" when it cannot listen (where gRPC binds the port itself, the port search may go on
// there, see startOnListener).
bool startServer(ServerProtocol& server, std::unique_ptr<platform::TcpListener>& listener,
                 const platform::Environment& env, Logger& logger) {
  const base::Status init = server.Init();
  if (!init) {
    logger.Error("protocol init", "error", init.error());
    return false;
  }
  const base::Status started = startOnListener(
      listener, env, [&server](platform::TcpListener& port) { return server.Start(port); });
  if (!started) {
    logger.Error("plugin init error", "error", started.error());
    return false;
  }
  return true;
}

// Counts interrupts and logs each, instead of the default action (termination). Installed
// before the handshake line: a host that signals the plug-in as soon as it reads the line must
// not find the default still in place. Exits when the handler cannot be installed.
std::unique_ptr<platform::InterruptSubscription> ignoreInterrupts(
    const std::shared_ptr<Logger>& logger, platform::Writer& log_output) {
  auto interrupts = std::make_shared<std::atomic<uint32_t>>(0);
  auto subscription = platform::InterruptSubscription::Subscribe([interrupts, logger] {
    const uint32_t count = interrupts->fetch_add(1) + 1;
    logger->Debug("plugin received interrupt signal, ignoring", "count", count);
  });
  if (!subscription) {
    exitWith(log_output, base::Sprintf("Error preparing plugin: %s\n", subscription.error()), 1);
  }
  return std::move(*subscription);
}

// Points the standard handles at the pipes' write ends, so that what the plug-in prints goes
// to the drainers; a failure is logged and the plug-in carries on.
void redirectStandardHandles(const platform::Pipe& stdout_pipe, const platform::Pipe& stderr_pipe,
                             Logger& logger) {
  const base::Status replaced =
      platform::ReplaceStandardHandles(stdout_pipe.write, stderr_pipe.write);
  if (!replaced) logger.Error("plugin stdio redirect", "error", replaced.error());
  // The standard handles now hold the write ends.
  platform::CloseHandle(stdout_pipe.write);
  platform::CloseHandle(stderr_pipe.write);
}

// Serves on `listener` from a thread of its own until the server signals `done`, then closes
// the listener and waits for that thread.
void serveUntilDone(ServerProtocol& server, platform::TcpListener& listener, DoneSignal& done) {
  std::thread serve_thread([&server, &listener] { server.Serve(listener); });
  done.Wait();
  listener.Close();
  serve_thread.join();
}

}  // namespace

NegotiatedProtocol protocolVersion(ServeConfig& config, const platform::Environment& env,
                                   platform::Writer& stderr_out) {
  NegotiatedProtocol out;
  out.version = static_cast<int>(config.ProtocolVersion);
  out.plugins = config.Plugins.value_or(PluginSet{});
  out.protocol = "netrpc";

  std::vector<int64_t> host_versions;
  const std::string listed = env.Get("PLUGIN_PROTOCOL_VERSIONS");
  if (!listed.empty()) {
    size_t start = 0;
    for (;;) {
      const size_t comma = listed.find(',', start);
      const std::string piece =
          listed.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (const auto v = base::ParseInteger(piece)) {
        host_versions.push_back(*v);
      } else {
        (void)stderr_out.Write(base::Sprintf("server sent invalid plugin version %q", piece));
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    std::sort(host_versions.rbegin(), host_versions.rend());
  }

  if (config.Plugins)
    config.VersionedPlugins[static_cast<int>(config.ProtocolVersion)] = *config.Plugins;

  for (auto it = config.VersionedPlugins.rbegin(); it != config.VersionedPlugins.rend(); ++it) {
    out.version = it->first;
    out.plugins = it->second;
    if (config.NewGRPCServer && !it->second.empty()) {
      // All plug-ins of a set speak one protocol, so any one of them tells.
      const bool grpc = dynamic_cast<GRPCPlugin*>(it->second.begin()->second.get()) != nullptr;
      out.protocol = grpc ? "grpc" : "netrpc";
    }
    if (std::find(host_versions.begin(), host_versions.end(), it->first) != host_versions.end()) {
      return out;
    }
  }
  return out;
}

std::string HandshakeLine(int version, const platform::TcpListener& listener,
                          const std::string& protocol, const std::string& cert_base64) {
  return base::Sprintf("%d|%d|%s|%s|%s|%s\n", kCoreProtocolVersion, version, listener.Network(),
                       listener.Address(), protocol, cert_base64);
}

void Serve(ServeConfig config) {
  // A host that hangs up on a connection or a log stream must not kill the plug-in mid-write.
  platform::PrepareToServe();
  const platform::Environment& env = platform::ProcessEnvironment();
  auto initial_stderr = platform::HandleWriter(platform::StandardErrorHandle());
  checkMagicCookie(config, env, *initial_stderr);
  NegotiatedProtocol negotiated = protocolVersion(config, env, *initial_stderr);

  auto log_output = originalStandardError(*initial_stderr);
  helper::logging::PlainLog().SetOutput(log_output);
  std::shared_ptr<Logger> logger = serverLogger(config, log_output);
  platform::Pipe stdout_pipe = createPipe(*log_output);
  platform::Pipe stderr_pipe = createPipe(*log_output);

  auto listener = serverListener_tcp(env);
  if (!listener) {
    logger->Error("plugin init error", "error", listener.error());
    return;
  }
  std::optional<ServerTLS> tls = serverTLS(config, env, *logger, *log_output);
  if (!tls) return;

  ServerParts parts{.plugins = negotiated.plugins,
                    .tls = tls->config,
                    .done = std::make_shared<DoneSignal>(),
                    .stdout_reader = std::make_shared<platform::PipeDrainer>(stdout_pipe.read),
                    .stderr_reader = std::make_shared<platform::PipeDrainer>(stderr_pipe.read),
                    .logger = logger};
  std::unique_ptr<ServerProtocol> server = newServer(negotiated.protocol, config, parts);
  if (!startServer(*server, *listener, env, *logger)) return;
  logger->Debug("plugin address", "network", (*listener)->Network(), "address",
                (*listener)->Address());

  auto interrupts = ignoreInterrupts(logger, *log_output);
  (void)platform::HandleWriter(platform::StandardOutputHandle())
      ->Write(HandshakeLine(negotiated.version, **listener, negotiated.protocol, tls->cert_base64));
  redirectStandardHandles(stdout_pipe, stderr_pipe, *logger);
  serveUntilDone(*server, **listener, *parts.done);
  // The process ends right after this returns. A stop in progress may still wait for a
  // provider call that does not heed cancellation; tearing the server down here would hold the
  // exit hostage to it, so the server and the interrupt handling are left to the exit.
  keepUntilExit(std::move(server));
  keepUntilExit(std::move(interrupts));
}

}  // namespace hostbridge
