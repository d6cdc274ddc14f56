// The plug-in as the end-to-end benchmarks drive it: launched as a host launches it, with a
// dyn-emulator's settings in its environment, its schema fetched and the provider configured
// (the Dyn login), all calls on one connection. A failure on the way ends the program.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "base/error.h"
#include "devhost/plugin_client.h"
#include "devhost/plugin_process.h"
#include "devhost/provider_client.h"
#include "dyn-emulator/emulator.h"
#include "values/data_value.h"

namespace bench_e2e {

// The emulator's user and zone.
inline constexpr std::string_view kZone = "example.com";

// Ends the program with "<program>: <what>: <message>" and status 1.
[[noreturn]] void Die(std::string_view what, const std::string& message);

template <class T>
T Check(std::string_view what, base::Result<T> result) {
  if (!result) Die(what, result.error().message());
  return std::move(*result);
}

// An emulator with the user the plug-in logs in as and the zone.
std::unique_ptr<dyn_emulator::Emulator> StartEmulator();

// A dyn_record instance as the host keeps it between calls.
struct Instance {
  values::DataValue state;
  std::string private_data;
};

class PluginHost {
 public:
  // Over automatic mutual TLS unless `mutual_tls` is false (plain TCP).
  PluginHost(const std::string& executable, const dyn_emulator::Emulator& emulator,
             bool mutual_tls = true);

  pid_t pid() const { return plugin_->process().pid(); }
  devhost::PluginProcess& plugin() { return *plugin_; }
  const devhost::PluginClient& client() const { return *client_; }
  const devhost::ProviderClient& provider() const { return *provider_; }

  const configs::configschema::Block& block() const { return block_; }
  values::DataValue Null() const;
  // An A record `name` in the zone.
  values::DataValue Config(std::string_view name, const std::string& value) const;

  // The plan that takes `prior` to `config`, or what failed (an error diagnostic included).
  base::Result<devhost::PlanResourceChangeAnswer> Plan(const Instance& prior,
                                                       const values::DataValue& config) const;
  // The apply of that plan, however it ends; fails only at the gRPC level.
  base::Result<devhost::ApplyResourceChangeAnswer> Apply(
      const Instance& prior, const devhost::PlanResourceChangeAnswer& plan,
      const values::DataValue& config) const;
  // The plan and apply that take `prior` to `config`; the new instance, or what failed.
  base::Result<Instance> Change(const Instance& prior, const values::DataValue& config) const;

  // Ends the plug-in through the controller as a host does; what went wrong (a status other than
  // 0, a sanitizer's report on its standard error), if anything.
  std::vector<std::string> Shutdown();

 private:
  std::unique_ptr<devhost::PluginProcess> plugin_;
  std::unique_ptr<devhost::PluginClient> client_;
  std::unique_ptr<devhost::ProviderClient> provider_;
  configs::configschema::Block block_;
};

// The first error diagnostic of an answer as "<summary>: <detail>", or none.
template <class Answer>
base::Status FirstError(const Answer& answer) {
  for (const auto& d : answer.diagnostics) {
    if (d.severity == plugin::convert::HostDiagnostic::Severity::kError) {
      return base::Failf("%s: %s", d.summary, d.detail);
    }
  }
  return base::Ok();
}

}  // namespace bench_e2e
