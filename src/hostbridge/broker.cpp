/*
 * Lets two gRPC peers agree on extra connections by exchanging ConnInfo messages, each tying a
 * numeric id to an address, over one bidirectional stream. Outgoing, a listener is opened and its
 * address passes through Send to the stream's writer thread. Incoming, StartStream hands each
 * message to Recv, the Run thread files it by id, and DialInfo claims it or times out. Start must
 * have been called for anything to be filed. Closing the stream side makes Send and Recv fail,
 * which ends Run; the `done` flag then stops the servers begun by AcceptAndServe.
 */
#include "hostbridge/broker.h"

#include "base/format.h"
#include "helper/logging/plain_logger.h"
#include "hostbridge/internal/listener.h"

using hostbridge::internal::ChannelCredentialsFor;
using hostbridge::internal::ServerCredentialsFor;
using hostbridge::internal::TLSConfig;

namespace hostbridge {

using hostbridge::internal::serverListener_tcp;
using hostbridge::internal::startOnListener;
namespace {

// How often a wait that gRPC cannot wake (a cancelled stream) looks at the stream again.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

class SystemTimer final : public Timer {
 public:
  SystemTimer() : thread_([this] { run(); }) {}
  // Work not yet due is discarded, but a function already running is waited for. The timer must
  // therefore not be destroyed from a function it runs, as the thread would be joining itself.
  ~SystemTimer() override {
    {
      base::MutexLock lock(mu_);
      stop_ = true;
    }
    cv_.SignalAll();
    thread_.join();
  }

  void AfterFunc(std::chrono::milliseconds delay, std::function<void()> fn) override {
    {
      base::MutexLock lock(mu_);
      work_.emplace(std::chrono::steady_clock::now() + delay, std::move(fn));
    }
    cv_.SignalAll();
  }

 private:
  // Functions run one after another on this thread, so a slow one delays those behind it. The lock
  // is released by the time one is called, which lets it call AfterFunc again.
  void run() {
    while (std::optional<std::function<void()>> fn = next()) (*fn)();
  }

  // The next function once it is due, taken off the queue; none once the timer stops.
  std::optional<std::function<void()>> next() {
    base::MutexLock lock(mu_);
    while (!stop_) {
      if (work_.empty()) {
        cv_.Wait(mu_);
        continue;
      }
      const auto due = work_.begin()->first;
      // After the wait the loop starts over instead of taking the entry: a wake may mean a stop or
      // an earlier arrival. While waiting for work due in 60 s, a new entry due in 5 s becomes
      // begin() and sets the next wait.
      if (std::chrono::steady_clock::now() < due) {
        (void)cv_.WaitUntil(mu_, due);
        continue;
      }
      auto fn = std::move(work_.begin()->second);
      work_.erase(work_.begin());
      return fn;
    }
    return std::nullopt;
  }

  base::Mutex mu_;
  base::CondVar cv_;
  bool stop_ GUARDED_BY(mu_) = false;
  // Ordered by due time, so begin() is the next to run; entries due at the same instant keep the
  // order in which they were added.
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> work_ GUARDED_BY(mu_);
  // Declared last so that the mutex, condition variable, flag and queue exist before the thread
  // starts using them.
  std::thread thread_;
};

}  // namespace

std::shared_ptr<Timer> NewSystemTimer() { return std::make_shared<SystemTimer>(); }

// ---- BrokerStreamServer

BrokerStreamServer::~BrokerStreamServer() { Close(); }

// Runs for the life of the stream: this thread reads while `sender` writes. gRPC allows one reader
// and one writer at a time, which is why every write goes through that single thread.
grpc::Status BrokerStreamServer::StartStream(
    grpc::ServerContext* context,
    grpc::ServerReaderWriter<plugin::ConnInfo, plugin::ConnInfo>* stream) {
  bool stream_done = false;  // guarded by mu_
  std::thread sender([&] {
    for (;;) {
      std::shared_ptr<SendRequest> request;
      {
        base::MutexLock lock(mu_);
        while (!stream_done && !quit_ && send_.empty()) cv_.Wait(mu_);
        // Requests still queued are left alone; their Send calls see `quit_` and remove them.
        if (stream_done || quit_) return;
        request = send_.front();
        send_.pop_front();
        // From here on Send must wait for the reply, even across a Close, because the message may
        // already be on the wire.
        request->taken = true;
      }
      cv_.SignalAll();
      // Written without the lock, so a slow peer does not hold up Recv, Close or further Send
      // calls.
      const bool written = stream->Write(request->info);
      {
        base::MutexLock lock(mu_);
        request->reply = written ? base::Ok() : base::Status(base::Fail("broker stream closed"));
      }
      cv_.SignalAll();
    }
  });

  grpc::Status result = grpc::Status::OK;
  for (;;) {
    plugin::ConnInfo info;
    if (!stream->Read(&info)) {
      if (context->IsCancelled()) result = grpc::Status(grpc::StatusCode::CANCELLED, "canceled");
      break;
    }
    base::MutexLock lock(mu_);
    // Unbuffered hand-off: the next read waits until Recv has taken this one.
    while (recv_.has_value() && !quit_ && !context->IsCancelled()) {
      (void)cv_.WaitFor(mu_, kCancelPoll);
    }
    // The message just read is dropped here, since nobody will take it any more.
    if (quit_ || context->IsCancelled()) break;
    recv_ = std::move(info);
    cv_.SignalAll();
    while (recv_.has_value() && !quit_ && !context->IsCancelled()) {
      (void)cv_.WaitFor(mu_, kCancelPoll);
    }
    if (quit_ || context->IsCancelled()) {
      // Withdraws the message if Recv has not taken it, so nothing from an ended stream stays
      // behind.
      recv_.reset();
      break;
    }
  }
  {
    base::MutexLock lock(mu_);
    stream_done = true;
  }
  cv_.SignalAll();
  // The thread uses `stream` and this frame's locals, which are gone once the handler returns, so
  // it has to be joined first.
  sender.join();
  // The end of the stream closes the whole broker side: blocked Send and Recv calls wake and fail
  // instead of waiting for another stream.
  Close();
  return result;
}

// Blocks until the message has been written, or until Close if no stream ever picks it up. The
// request is shared with the writer thread, which sets `taken` and then `reply`.
base::Status BrokerStreamServer::Send(const plugin::ConnInfo& info) {
  auto request = std::make_shared<SendRequest>();
  request->info = info;
  base::MutexLock lock(mu_);
  if (quit_) return base::Fail("broker closed");
  send_.push_back(request);
  cv_.SignalAll();
  while (!request->taken && !quit_) cv_.Wait(mu_);
  if (!request->taken) {
    std::erase(send_, request);
    return base::Fail("broker closed");
  }
  while (!request->reply.has_value()) cv_.Wait(mu_);
  return *request->reply;
}

base::Result<plugin::ConnInfo> BrokerStreamServer::Recv() {
  base::MutexLock lock(mu_);
  while (!quit_ && !recv_.has_value()) cv_.Wait(mu_);
  // Closing takes precedence: a message that is present but not yet taken is not delivered.
  if (quit_) return base::Fail("broker closed");
  plugin::ConnInfo info = std::move(*recv_);
  recv_.reset();
  // Wakes StartStream, which holds back its next read until `recv_` is empty.
  cv_.SignalAll();
  return info;
}

void BrokerStreamServer::Close() {
  {
    // The flag is set under the lock so that a waiter cannot test it, miss the signal and then
    // sleep. Repeated calls do no harm, and none waits for StartStream to return.
    base::MutexLock lock(mu_);
    quit_ = true;
  }
  cv_.SignalAll();
}

// ---- GRPCBroker

struct GRPCBroker::State {
  // One filed ConnInfo (a queue of capacity one) waiting for its Dial.
  struct Pending {
    std::optional<plugin::ConnInfo> ch;
  };

  // Whichever comes first, the ConnInfo or the Dial, creates the entry, and the other finds it
  // under the same id.
  std::shared_ptr<Pending> pendingLocked(uint32_t id) REQUIRES(mu) {
    auto& entry = streams[id];
    if (!entry) entry = std::make_shared<Pending>();
    return entry;
  }
  // Removes the entry for `id` only if it still is `entry`: a newer one must survive the
  // timeout of an older one.
  void dropIfSame(uint32_t id, const std::shared_ptr<Pending>& entry) {
    base::MutexLock lock(mu);
    const auto it = streams.find(id);
    if (it != streams.end() && it->second == entry) streams.erase(it);
  }

  base::Mutex mu;
  base::CondVar cv;
  // Waiting dials and timer functions hold their own reference, so an entry erased here stays
  // valid for them.
  std::map<uint32_t, std::shared_ptr<Pending>> streams GUARDED_BY(mu);
  bool done GUARDED_BY(mu) = false;
};

GRPCBroker::GRPCBroker(std::shared_ptr<BrokerStreamServer> streamer, std::optional<TLSConfig> tls,
                       const platform::Environment& env, std::shared_ptr<Timer> timer)
    : streamer_(std::move(streamer)),
      tls_(std::move(tls)),
      env_(env),
      timer_(std::move(timer)),
      state_(std::make_shared<State>()) {}

GRPCBroker::~GRPCBroker() {
  (void)Close();
  // Close has made Recv fail, so Run returns and the join ends. Without a call to Start there is
  // no thread to join.
  if (run_.joinable()) run_.join();
}

void GRPCBroker::Start() {
  run_ = std::thread([this] { Run(); });
}

void GRPCBroker::Run() {
  for (;;) {
    auto info = streamer_->Recv();
    if (!info) return;
    const uint32_t id = info->service_id();
    std::shared_ptr<State::Pending> entry;
    {
      base::MutexLock lock(state_->mu);
      entry = state_->pendingLocked(id);
      // A second ConnInfo while the first still waits for its Dial is dropped.
      if (!entry->ch.has_value()) entry->ch = std::move(*info);
      // Scheduled before a Dial can see the entry, so the expiry always exists once it can be
      // claimed. Timers run their work outside their own lock, so this order cannot deadlock.
      timer_->AfterFunc(kConnInfoTimeout, [weak = std::weak_ptr<State>(state_), id, entry] {
        // The weak pointer makes this a no-op once the broker's state is gone. Holding `entry`
        // keeps its address from being reused, so the comparison in dropIfSame cannot mistake a
        // newer entry for it.
        if (auto state = weak.lock()) state->dropIfSame(id, entry);
      });
    }
    state_->cv.SignalAll();
  }
}

// fetch_add returns the previous value, hence the + 1: with the counter at 4 the caller gets 5.
// Concurrent callers get different ids until the 32-bit counter wraps.
uint32_t GRPCBroker::NextId() { return nextId_.fetch_add(1) + 1; }

base::Result<std::unique_ptr<platform::TcpListener>> GRPCBroker::Accept(uint32_t id) {
  ASSIGN_OR_RETURN(auto listener, serverListener_tcp(env_));
  RETURN_IF_ERROR(announce(id, *listener));
  return listener;
}

base::Status GRPCBroker::announce(uint32_t id, const platform::TcpListener& listener) {
  plugin::ConnInfo info;
  info.set_service_id(id);
  info.set_network(listener.Network());
  info.set_address(listener.Address());
  return streamer_->Send(info);
}

base::Result<std::unique_ptr<platform::TcpListener>> GRPCBroker::startAndAnnounce(
    uint32_t id, RuntimeServer& server) {
  ASSIGN_OR_RETURN(auto listener, serverListener_tcp(env_));
  RETURN_IF_ERROR(startOnListener(
      listener, env_, [&server](platform::TcpListener& port) { return server.Start(port); }));
  RETURN_IF_ERROR(announce(id, *listener));
  return listener;
}

// Blocks the calling thread for as long as the server runs. Serve does not watch the broker, so a
// second thread turns `done` into a GracefulStop.
void GRPCBroker::AcceptAndServe(uint32_t id, const GRPCServerFunc& factory) {
  ServerOptions options;
  if (tls_) options.credentials = ServerCredentialsFor(*tls_);
  std::unique_ptr<RuntimeServer> server = factory(std::move(options));
  // The server answers before the host hears of the address: where gRPC binds the port itself,
  // a host that connected at once would otherwise find nobody there.
  auto listener = startAndAnnounce(id, *server);
  if (!listener) {
    helper::logging::Printf("[ERR] plugin: plugin acceptAndServe error: %s", listener.error());
    return;
  }
  bool served = false;  // guarded by state_->mu
  std::thread stopper([&] {
    {
      base::MutexLock lock(state_->mu);
      while (!state_->done && !served) state_->cv.Wait(state_->mu);
    }
    server->GracefulStop();
  });
  (void)server->Serve(**listener);
  {
    base::MutexLock lock(state_->mu);
    // Releases the stopper when Serve returned by itself; otherwise the join below would wait
    // until the broker closes.
    served = true;
  }
  state_->cv.SignalAll();
  stopper.join();
  (*listener)->Close();
}

base::Result<plugin::ConnInfo> GRPCBroker::DialInfo(uint32_t id,
                                                    std::chrono::milliseconds timeout) {
  std::shared_ptr<State::Pending> entry;
  {
    base::MutexLock lock(state_->mu);
    entry = state_->pendingLocked(id);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool in_time = true;
    while (!entry->ch.has_value() && in_time) in_time = state_->cv.WaitUntil(state_->mu, deadline);
    // Looks at the entry rather than at `in_time`, so a message that arrives just as the deadline
    // passes is still used.
    if (entry->ch.has_value()) {
      plugin::ConnInfo info = std::move(*entry->ch);
      entry->ch.reset();
      // Claimed: the entry is done with, as its timeout would find.
      const auto it = state_->streams.find(id);
      if (it != state_->streams.end() && it->second == entry) state_->streams.erase(it);
      return info;
    }
  }
  // Outside the block above because dropIfSame takes the same mutex.
  state_->dropIfSame(id, entry);
  return base::Fail("timeout waiting for connection info");
}

base::Result<std::shared_ptr<grpc::Channel>> GRPCBroker::Dial(uint32_t id) {
  ASSIGN_OR_RETURN(plugin::ConnInfo info, DialInfo(id, kConnInfoTimeout));
  std::string target;
  if (info.network() == "tcp") {
    target = "ipv4:" + info.address();
  } else if (info.network() == "unix") {
    target = "unix:" + info.address();
  } else {
    return base::Failf("Unknown address type: %s", info.address());
  }
  std::shared_ptr<grpc::ChannelCredentials> creds =
      tls_ ? ChannelCredentialsFor(*tls_) : grpc::InsecureChannelCredentials();
  grpc::ChannelArguments args;
  // The peer's certificate names "localhost", whatever loopback address it listens on.
  if (tls_) args.SetSslTargetNameOverride("localhost");
  return grpc::CreateCustomChannel(target, creds, args);
}

base::Status GRPCBroker::Close() {
  // Closing the stream first fails any announcement still blocked in Send; `done` then releases
  // the stopper threads. Nothing is joined here: the destructor waits for Run.
  streamer_->Close();
  {
    base::MutexLock lock(state_->mu);
    state_->done = true;
  }
  state_->cv.SignalAll();
  return base::Ok();
}

}  // namespace hostbridge
