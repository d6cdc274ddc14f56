#include "hostbridge/server.h"

#include <algorithm>
#include <atomic>
#include <mutex>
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
  platform::IgnoreBrokenPipes();
  const platform::Environment& env = platform::ProcessEnvironment();
  auto initial_stderr = platform::HandleWriter(platform::StandardErrorHandle());

  if (config.MagicCookieKey.empty() || config.MagicCookieValue.empty()) {
    exitWith(*initial_stderr,
             "Misconfigured ServeConfig given to serve this plugin: no magic cookie\n"
             "key or value was set. Please notify the plugin author and report\n"
             "this as a bug.\n",
             1);
  }
  if (env.Get(config.MagicCookieKey) != config.MagicCookieValue) {
    exitWith(*initial_stderr,
             "This binary is a plugin. These are not meant to be executed directly.\n"
             "Please execute the program that consumes these plugins, which will\n"
             "load any plugins automatically\n",
             1);
  }

  NegotiatedProtocol negotiated = protocolVersion(config, env, *initial_stderr);

  // Both loggers keep the standard error the process started with, through a handle of their
  // own: the standard handles are replaced with pipes further down.
  auto stderr_handle = platform::DuplicateHandle(platform::StandardErrorHandle());
  if (!stderr_handle) {
    exitWith(*initial_stderr, base::Sprintf("Error preparing plugin: %s\n", stderr_handle.error()),
             1);
  }
  auto log_output = platform::HandleWriter(*stderr_handle);
  helper::logging::PlainLog().SetOutput(log_output);

  std::shared_ptr<Logger> logger = config.Log;
  if (!logger) {
    LoggerOptions options;
    options.MinLevel = Level::kTrace;
    options.Output = log_output;
    options.JSONFormat = true;
    logger = std::make_shared<Logger>(std::move(options));
  }

  auto stdout_pipe = platform::CreatePipe();
  if (!stdout_pipe) {
    exitWith(*log_output, base::Sprintf("Error preparing plugin: %s\n", stdout_pipe.error()), 1);
  }
  auto stderr_pipe = platform::CreatePipe();
  if (!stderr_pipe) {
    exitWith(*log_output, base::Sprintf("Error preparing plugin: %s\n", stderr_pipe.error()), 1);
  }

  auto listener = serverListener_tcp(env);
  if (!listener) {
    logger->Error("plugin init error", "error", listener.error());
    return;
  }

  std::optional<TLSConfig> tls;
  if (config.TLSProvider) {
    auto provided = config.TLSProvider();
    if (!provided) {
      logger->Error("plugin tls init", "error", provided.error());
      return;
    }
    tls = std::move(*provided);
  }

  std::string cert_base64;
  const std::string client_cert = env.Get("PLUGIN_CLIENT_CERT");
  if (!tls && !client_cert.empty()) {
    logger->Info("configuring server automatic mTLS");
    auto parsed = ParseClientCertificates(client_cert);
    std::string client_cas;
    if (parsed) {
      client_cas = std::move(*parsed);
    } else {
      // Never the variable's text itself: a private key pasted there by mistake would be logged.
      logger->Error("client cert provided but failed to parse", "cert_length", client_cert.size(),
                    "error", parsed.error());
    }
    auto generated = generateCert();
    if (!generated) {
      logger->Error("failed to generate client certificate", "error", generated.error());
      exitWith(*log_output, base::Sprintf("panic: %s\n", generated.error()), 2);
    }
    auto loaded = LoadTLSConfig(generated->cert_pem, generated->key_pem, std::move(client_cas));
    if (!loaded) {
      logger->Error("failed to parse client certificate", "error", loaded.error());
      exitWith(*log_output, base::Sprintf("panic: %s\n", loaded.error()), 2);
    }
    tls = std::move(*loaded);
    cert_base64 = Base64RawStd(tls->cert_der);
  }

  auto done = std::make_shared<DoneSignal>();
  auto stdout_reader = std::make_shared<platform::PipeDrainer>(stdout_pipe->read);
  auto stderr_reader = std::make_shared<platform::PipeDrainer>(stderr_pipe->read);

  std::unique_ptr<ServerProtocol> server;
  if (negotiated.protocol == "grpc") {
    auto grpc_server = std::make_unique<GRPCServer>();
    grpc_server->Plugins = negotiated.plugins;
    grpc_server->NewServer = config.NewGRPCServer;
    grpc_server->TLS = tls;
    grpc_server->DoneCh = done;
    grpc_server->Stdout = stdout_reader;
    grpc_server->Stderr = stderr_reader;
    grpc_server->Log = logger;
    server = std::move(grpc_server);
  } else {
    auto rpc_server = std::make_unique<RPCServer>();
    rpc_server->Plugins = negotiated.plugins;
    rpc_server->TLS = tls;
    rpc_server->Stdout = stdout_reader;
    rpc_server->Stderr = stderr_reader;
    rpc_server->DoneCh = done;
    rpc_server->Log = logger;
    server = std::move(rpc_server);
  }

  const base::Status init = server->Init();
  if (!init) {
    logger->Error("protocol init", "error", init.error());
    return;
  }

  logger->Debug("plugin address", "network", (*listener)->Network(), "address",
                (*listener)->Address());

  // Interrupts are counted from before the handshake line: a host that signals the plug-in as
  // soon as it reads the line must not find the default action (termination) still in place.
  auto interrupts = std::make_shared<std::atomic<uint32_t>>(0);
  auto subscription = platform::InterruptSubscription::Subscribe([interrupts, logger] {
    const uint32_t count = interrupts->fetch_add(1) + 1;
    logger->Debug("plugin received interrupt signal, ignoring", "count", count);
  });
  if (!subscription) {
    exitWith(*log_output, base::Sprintf("Error preparing plugin: %s\n", subscription.error()), 1);
  }

  const std::string line =
      HandshakeLine(negotiated.version, **listener, negotiated.protocol, cert_base64);
  (void)platform::HandleWriter(platform::StandardOutputHandle())->Write(line);

  const base::Status replaced =
      platform::ReplaceStandardHandles(stdout_pipe->write, stderr_pipe->write);
  if (!replaced) logger->Error("plugin stdio redirect", "error", replaced.error());
  // The standard handles now hold the write ends.
  platform::CloseHandle(stdout_pipe->write);
  platform::CloseHandle(stderr_pipe->write);

  ServerProtocol* serving = server.get();
  platform::TcpListener* raw_listener = listener->get();
  std::thread serve_thread([serving, raw_listener] { serving->Serve(*raw_listener); });

  done->Wait();
  (*listener)->Close();
  serve_thread.join();
  // The process ends right after this returns. A stop in progress may still wait for a
  // provider call that does not heed cancellation; tearing the server down here would hold the
  // exit hostage to it, so the server and the interrupt handling are left to the exit.
  keepUntilExit(std::move(server));
  keepUntilExit(std::move(*subscription));
}

}  // namespace hostbridge
