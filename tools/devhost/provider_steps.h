// The provider calls as steps of the vantor-devhost command line, each printing its exchange.
// Values are given as JSON in the value encoding of the type the schema implies (attributes left
// out are null), for example
//
//   prepare-config='{"customer_name":"acme"}' configure validate-resource='dyn_record:{...}'
//
// A step fails when the call fails or its answer carries an ERROR diagnostic.
//
// Like a host, a session keeps the instance of each resource type that its last apply, read or
// import answered, so that
//
//   plan='dyn_record:{...}' apply plan='dyn_record:{...changed...}' apply plan=dyn_record:null
//   apply
//
// creates an instance, updates it and destroys it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "devhost/provider_client.h"
#include "values/data_value.h"

namespace devhost {

// A resource instance as the host keeps it between calls.
struct Instance {
  values::DataValue state;
  std::string private_data;
};

// A plan that waits for its apply: what the apply sends back.
struct PendingPlan {
  std::string type_name;
  Instance prior;
  values::DataValue config;
  values::DataValue planned_state;
  std::string planned_private;
};

// What the provider steps of one run share. Not thread-safe.
class ProviderSession {
 public:
  // `environment` is the plug-in's (what the host gave it besides the handshake).
  ProviderSession(std::unique_ptr<ProviderClient> client, std::ostream& out,
                  std::map<std::string, std::string> environment = {})
      : client_(std::move(client)), out_(out), environment_(std::move(environment)) {}

  ProviderClient& client() { return *client_; }
  std::ostream& out() { return out_; }
  const std::map<std::string, std::string>& environment() const { return environment_; }

  // The schemas, fetched (and the fetch announced) on first use.
  base::Result<std::shared_ptr<const ProviderSchemas>> Schemas();

  // The provider configuration that the last prepare-config step got back, for configure.
  std::optional<values::DataValue> prepared_config;
  // The instance of each resource type; a type without one has none yet.
  std::map<std::string, Instance, std::less<>> instances;
  // The last plan, until an apply carries it out.
  std::optional<PendingPlan> plan;

 private:
  std::unique_ptr<ProviderClient> client_;
  std::ostream& out_;
  std::map<std::string, std::string> environment_;
};

struct ProviderStep {
  std::string_view name;
  // For the command's help text: how the step is written and what it does.
  std::string_view syntax;
  std::string_view description;
  base::Status (*run)(ProviderSession& session, std::string_view arg);
};

std::span<const ProviderStep> ProviderSteps();
// The step of that name, or null.
const ProviderStep* FindProviderStep(std::string_view name);

}  // namespace devhost
