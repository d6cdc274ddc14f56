// The broker: a bidirectional stream of ConnInfo on which host and plug-in announce extra
// listeners to each other by numeric identifier.
//
// BrokerStreamServer is the stream's plug-in side; GRPCBroker pairs the identifiers that arrive
// with the plug-in's Dial calls. Both are thread-safe. Failures come back as errors: once the
// stream has ended every Send and Recv fails with "broker closed".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "grpc_broker.grpc.pb.h"
#include "hostbridge/internal/tls.h"
#include "hostbridge/runtime_server.h"
#include "platform/platform.h"

namespace hostbridge {

// Delayed work. The broker uses it to drop connection info that nobody claims; tests run the
// work by hand instead of waiting.
class Timer {
 public:
  virtual ~Timer() = default;
  // Runs `fn` once, on a thread of the timer's, after `delay`; never after the timer is gone.
  virtual void AfterFunc(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

// A timer on the system's steady clock, with one thread for all its work.
std::shared_ptr<Timer> NewSystemTimer();

class BrokerStreamServer final : public plugin::GRPCBroker::Service {
 public:
  ~BrokerStreamServer() override;

  grpc::Status StartStream(
      grpc::ServerContext* context,
      grpc::ServerReaderWriter<plugin::ConnInfo, plugin::ConnInfo>* stream) override;

  // Hands `info` to the stream's sender and waits for the write's result.
  base::Status Send(const plugin::ConnInfo& info);
  // The next ConnInfo the host sent.
  base::Result<plugin::ConnInfo> Recv();
  // Makes every waiting and later Send and Recv fail. Idempotent.
  void Close();

 private:
  struct SendRequest {
    plugin::ConnInfo info;
    bool taken = false;
    std::optional<base::Status> reply;
  };

  base::Mutex mu_;
  base::CondVar cv_;
  bool quit_ GUARDED_BY(mu_) = false;
  std::deque<std::shared_ptr<SendRequest>> send_ GUARDED_BY(mu_);
  std::optional<plugin::ConnInfo> recv_ GUARDED_BY(mu_);
};

class GRPCBroker {
 public:
  static constexpr std::chrono::milliseconds kConnInfoTimeout{5000};

  // `env` gives the port range of Accept and must outlive the broker.
  GRPCBroker(std::shared_ptr<BrokerStreamServer> streamer, std::optional<internal::TLSConfig> tls,
             const platform::Environment& env, std::shared_ptr<Timer> timer);
  // Closes the broker and waits for Run's thread.
  ~GRPCBroker();
  GRPCBroker(const GRPCBroker&) = delete;
  GRPCBroker& operator=(const GRPCBroker&) = delete;

  // Starts Run on a thread of the broker's.
  void Start();
  // Files every ConnInfo the host sends under its identifier until the stream ends.
  void Run();

  uint32_t NextId();
  // A new loopback listener, announced to the host under `id`.
  base::Result<std::unique_ptr<platform::TcpListener>> Accept(uint32_t id);
  // Serves a server from `factory` on a new loopback listener, announced to the host under `id`
  // once the server answers there, until the broker is closed.
  void AcceptAndServe(uint32_t id, const GRPCServerFunc& factory);
  // A client connection to the listener the host announced under `id`.
  base::Result<std::shared_ptr<grpc::Channel>> Dial(uint32_t id);
  // The first half of Dial: claims the ConnInfo filed under `id`, waiting up to `timeout`.
  base::Result<plugin::ConnInfo> DialInfo(uint32_t id, std::chrono::milliseconds timeout);
  base::Status Close();

 private:
  // Shared with the timer's work, which may outlive the broker.
  struct State;

  base::Status announce(uint32_t id, const platform::TcpListener& listener);
  // A new loopback listener with `server` started on it, then announced under `id`.
  base::Result<std::unique_ptr<platform::TcpListener>> startAndAnnounce(uint32_t id,
                                                                        RuntimeServer& server);

  const std::shared_ptr<BrokerStreamServer> streamer_;
  const std::optional<internal::TLSConfig> tls_;
  const platform::Environment& env_;
  const std::shared_ptr<Timer> timer_;
  const std::shared_ptr<State> state_;
  std::atomic<uint32_t> nextId_{0};
  std::thread run_;
};

}  // namespace hostbridge
