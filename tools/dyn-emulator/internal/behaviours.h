// The behaviours switched on while the emulator runs: requests turned into jobs, answered with a
// canned fault, or delayed.
//
// Not thread-safe: the Emulator guards its Behaviours with its mutex.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dyn-emulator/emulator.h"

namespace dyn_emulator::internal {

// A RequestMatch with its path pattern compiled.
struct CompiledMatch {
  std::string method;
  std::regex path;
  bool any_path = true;
  Endpoint endpoint = Endpoint::kAny;

  bool Matches(const std::string& request_method, std::string_view path_text) const;
};

// Fails when the path pattern is not a valid regular expression.
base::Result<CompiledMatch> CompileMatch(const RequestMatch& match);

class Behaviours {
 public:
  void AddJob(CompiledMatch match, JobBehaviour job);
  void AddFault(CompiledMatch match, FaultBehaviour fault);
  void SetLatency(std::chrono::milliseconds delay, CompiledMatch match);
  // Removes every job and fault behaviour and the latency.
  void Clear();

  // How long to hold a request before it is served; zero for most.
  std::chrono::milliseconds LatencyFor(const std::string& method, std::string_view path) const;
  // The first fault behaviour that matches the request, if any, counting it as used.
  std::optional<FaultBehaviour> TakeFault(const std::string& method, std::string_view path);
  // The first job behaviour that matches the request, if any and if `may_start` says so when
  // asked; only then is it counted as used.
  std::optional<JobBehaviour> TakeJob(const std::string& method, std::string_view path,
                                      const std::function<bool()>& may_start);

 private:
  struct JobRule {
    CompiledMatch match;
    JobBehaviour job;
  };
  struct FaultRule {
    CompiledMatch match;
    FaultBehaviour fault;
  };
  std::vector<JobRule> job_rules_;
  std::vector<FaultRule> fault_rules_;
  std::optional<CompiledMatch> latency_match_;
  std::chrono::milliseconds latency_{0};
};

}  // namespace dyn_emulator::internal
