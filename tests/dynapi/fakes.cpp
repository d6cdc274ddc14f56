/*
 * Scripted doubles for the client's network, time and stop signal, which let a test run retries
 * and waits without delay. A test queues results first, the client then takes one per request, and
 * the test reads back what was asked. Methods that touch an object's state hold that object's
 * mutex, and the readers return copies, so a test may inspect a fake while another thread uses it.
 */
#include "fakes.h"

namespace dynapi::testing {

void FakeTransport::Push(base::Result<HttpResponse> answer) {
  base::MutexLock lock(mu_);
  answers_.push_back(std::move(answer));
}

void FakeTransport::PushAnswer(std::string status, std::string body,
                               std::vector<std::pair<std::string, std::string>> headers) {
  HttpResponse r;
  // Must run before status is moved away below. std::stoi throws if the status does not begin with
  // a number.
  r.status_code = std::stoi(status);
  r.status = std::move(status);
  r.content_length = static_cast<int64_t>(body.size());
  r.body = std::move(body);
  r.headers = std::move(headers);
  Push(std::move(r));
}

base::Result<HttpResponse> FakeTransport::RoundTrip(const HttpRequest& request) {
  base::MutexLock lock(mu_);
  // Recorded before an answer is picked, so requests that get a queued error are kept too.
  requests_.push_back(request);
  if (answers_.empty()) {
    HttpResponse r;
    r.status_code = 200;
    r.status = "200 OK";
    r.body = "{}";
    r.content_length = 2;
    return r;
  }
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::vector<HttpRequest> FakeTransport::requests() const {
  base::MutexLock lock(mu_);
  return requests_;
}

void FakeTransport::ClearRequests() {
  base::MutexLock lock(mu_);
  requests_.clear();
}

void FakeSleeper::Sleep(std::chrono::milliseconds duration) {
  base::MutexLock lock(mu_);
  sleeps_.push_back(duration);
  total_ += duration;
}

Clock::TimePoint FakeSleeper::Now() const {
  base::MutexLock lock(mu_);
  return TimePoint(total_);
}

int FakeSleeper::calls() const {
  base::MutexLock lock(mu_);
  return static_cast<int>(sleeps_.size());
}

std::vector<std::chrono::milliseconds> FakeSleeper::sleeps() const {
  base::MutexLock lock(mu_);
  return sleeps_;
}

std::chrono::milliseconds FakeSleeper::total() const {
  base::MutexLock lock(mu_);
  return total_;
}

bool FakeStopSignal::Stopped() const {
  base::MutexLock lock(mu_);
  return waits_ >= waits_before_stop_;
}

bool FakeStopSignal::WaitFor(std::chrono::milliseconds) const {
  base::MutexLock lock(mu_);
  ++waits_;
  // With a limit of 2 the first wait returns false and the second true; with 0 the signal is
  // raised from the start.
  return waits_ >= waits_before_stop_;
}

int FakeStopSignal::waits() const {
  base::MutexLock lock(mu_);
  return waits_;
}

}  // namespace dynapi::testing
