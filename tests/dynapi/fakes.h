// Fakes of the Dyn client's outside effects: a transport that answers from a script and keeps
// every request, and a sleeper that only counts (and is the clock).
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "dynapi/clock.h"
#include "dynapi/sleeper.h"
#include "dynapi/stop_signal.h"
#include "dynapi/transport.h"

namespace dynapi::testing {

// Answers requests with queued results, in order; with an empty queue it answers 200 "{}".
class FakeTransport final : public Transport {
 public:
  void Push(base::Result<HttpResponse> answer);
  // A complete answer with `status` ("404 Not Found": the code is taken from the front) and body.
  void PushAnswer(std::string status, std::string body,
                  std::vector<std::pair<std::string, std::string>> headers = {});

  base::Result<HttpResponse> RoundTrip(const HttpRequest& request) override;

  std::vector<HttpRequest> requests() const;
  void ClearRequests();

 private:
  mutable base::Mutex mu_;
  std::deque<base::Result<HttpResponse>> answers_ GUARDED_BY(mu_);
  std::vector<HttpRequest> requests_ GUARDED_BY(mu_);
};

// Adds every requested duration to a total without waiting. It is a clock too, on which time
// passes only while it sleeps.
class FakeSleeper final : public Sleeper, public Clock {
 public:
  void Sleep(std::chrono::milliseconds duration) override;
  TimePoint Now() const override;
  int calls() const;
  std::chrono::milliseconds total() const;
  // Every duration slept, in order.
  std::vector<std::chrono::milliseconds> sleeps() const;

 private:
  mutable base::Mutex mu_;
  std::vector<std::chrono::milliseconds> sleeps_ GUARDED_BY(mu_);
  std::chrono::milliseconds total_ GUARDED_BY(mu_){0};
};

// A stop signal that is raised once `waits_before_stop` waits have been asked of it; waits return
// at once.
class FakeStopSignal final : public StopSignal {
 public:
  explicit FakeStopSignal(int waits_before_stop) : waits_before_stop_(waits_before_stop) {}
  bool Stopped() const override;
  bool WaitFor(std::chrono::milliseconds duration) const override;
  int waits() const;

 private:
  const int waits_before_stop_;
  mutable base::Mutex mu_;
  mutable int waits_ GUARDED_BY(mu_) = 0;
};

}  // namespace dynapi::testing
