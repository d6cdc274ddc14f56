// The provider calls as steps of the vantor-devhost command line, each printing its exchange.
// Values are given as JSON in the value encoding of the type the schema implies (attributes left
// out are null), for example
//
//   prepare-config='{"customer_name":"acme"}' configure validate-resource='dyn_record:{...}'
//
// A step fails when the call fails or its answer carries an ERROR diagnostic.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string_view>

#include "base/error.h"
#include "devhost/provider_client.h"
#include "values/data_value.h"

namespace devhost {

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
