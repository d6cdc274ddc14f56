/*
 * Holds the rules that decide whether a request is delayed, faulted or turned into a job. Rules
 * are kept in the order they were added, and the first match wins. Taking a fault or job uses up
 * one of its counted uses and drops the rule after the last, so a lookup changes the state; the
 * latency is a single setting with no count.
 */
#include "dyn-emulator/internal/behaviours.h"

#include "base/format.h"
#include "dyn-emulator/https_server.h"

namespace dyn_emulator::internal {
namespace {

// Counts one use of a behaviour; true once it has none left. Negative counts never run out.
bool useOnce(int& times) {
  // Zero counts as unlimited too. A count of 2 goes to 1 and returns false, then to 0 and returns
  // true, which tells the caller to erase the rule.
  if (times <= 0) return false;
  --times;
  return times == 0;
}

}  // namespace

bool CompiledMatch::Matches(const std::string& request_method, std::string_view path_text) const {
  if (!method.empty() && !EqualsIgnoreCase(method, request_method)) return false;
  if (endpoint != Endpoint::kAny && EndpointOf(request_method, path_text) != endpoint) return false;
  // The pattern must cover the whole path: "/REST/Zone" does not match "/REST/Zone/example.com".
  return any_path || std::regex_match(path_text.begin(), path_text.end(), path);
}

base::Result<CompiledMatch> CompileMatch(const RequestMatch& match) {
  CompiledMatch compiled;
  compiled.method = match.method;
  compiled.endpoint = match.endpoint;
  if (match.path.empty()) return compiled;
  try {
    compiled.path = std::regex(match.path, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    return base::Failf("invalid path pattern %q: %s", match.path, e.what());
  }
  compiled.any_path = false;
  return compiled;
}

void Behaviours::AddJob(CompiledMatch match, JobBehaviour job) {
  job_rules_.push_back({std::move(match), std::move(job)});
}

void Behaviours::AddFault(CompiledMatch match, FaultBehaviour fault) {
  fault_rules_.push_back({std::move(match), std::move(fault)});
}

void Behaviours::SetLatency(std::chrono::milliseconds delay, CompiledMatch match) {
  latency_ = delay;
  latency_match_ = std::move(match);
}

void Behaviours::Clear() {
  job_rules_.clear();
  fault_rules_.clear();
  latency_match_.reset();
  latency_ = std::chrono::milliseconds(0);
}

std::chrono::milliseconds Behaviours::LatencyFor(const std::string& method,
                                                 std::string_view path) const {
  if (latency_match_ && latency_.count() > 0 && latency_match_->Matches(method, path)) {
    return latency_;
  }
  return std::chrono::milliseconds(0);
}

std::optional<FaultBehaviour> Behaviours::TakeFault(const std::string& method,
                                                    std::string_view path) {
  for (auto it = fault_rules_.begin(); it != fault_rules_.end(); ++it) {
    if (!it->match.Matches(method, path)) continue;
    // Copied before the count drops, because erasing the rule destroys the original.
    FaultBehaviour fault = it->fault;
    if (useOnce(it->fault.times)) fault_rules_.erase(it);
    return fault;
  }
  return std::nullopt;
}

std::optional<JobBehaviour> Behaviours::TakeJob(const std::string& method, std::string_view path,
                                                const std::function<bool()>& may_start) {
  for (auto it = job_rules_.begin(); it != job_rules_.end(); ++it) {
    if (!it->match.Matches(method, path)) continue;
    // A refusal ends the search, so later matching rules are not tried and no count changes.
    if (!may_start()) return std::nullopt;
    JobBehaviour job = it->job;
    if (useOnce(it->job.times)) job_rules_.erase(it);
    return job;
  }
  return std::nullopt;
}

}  // namespace dyn_emulator::internal
