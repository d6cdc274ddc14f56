// The host's client of the provider service (vnplugin5.Provider) of a plug-in: all twelve calls,
// with typed values encoded and decoded as MessagePack against the schemas the plug-in declares.
//
//   ProviderClient provider(plugin_client->channel(), std::chrono::seconds(60));
//   auto schema = provider.GetSchema();                  // needed before any value is sent
//   auto prepared = provider.PrepareProviderConfig(config);
//   auto configured = provider.Configure(*prepared->prepared_config.value, "1.0.0");
//   DataValue proposed = ProposedNewState(block, prior, config);   // devhost/proposed_state.h
//   auto plan = provider.PlanResourceChange("dyn_record", prior, proposed, config, "");
//   auto applied = provider.ApplyResourceChange("dyn_record", prior, *plan->planned_state.value,
//                                               config, plan->response.planned_private());
//   std::cout << ExchangeText(*applied);                 // devhost/provider_text.h
//
// Every call has two forms: one from typed values, which fails before sending anything when a
// value cannot be encoded ("no schemas yet: call GetSchema first", "the provider has no resource
// type %q", or the encoder's message), and one from a request message as it is, for requests no
// well-behaved host sends. Both return the whole exchange: the request as sent, the response as
// received, its diagnostics and its values decoded (a value that does not decode is reported in its
// DecodedValue, never as a failure of the call). A call fails only at the gRPC level, with
// "<Method>: <CODE>: <message>" and an RpcErrorDetail.
//
// Thread-safe: calls may overlap. GetSchema replaces the schemas that later calls use.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "devhost/dynamic_value.h"
#include "devhost/plugin_client.h"
#include "devhost/provider_schemas.h"
#include "plugin/convert/diagnostics.h"
#include "values/data_value.h"
#include "values/value_path.h"
#include "vnplugin5.grpc.pb.h"

namespace devhost {

// One call as it went over the wire. `block` is the block its values were read against (none
// when the call carries no value or the type is unknown to the schemas).
template <class Message>
struct Exchange {
  typename Message::Request request;
  typename Message::Response response;
  plugin::convert::Diagnostics diagnostics;
  std::optional<configs::configschema::Block> block;

  // True when a diagnostic of severity ERROR came back.
  bool HasErrors() const {
    for (const auto& d : diagnostics) {
      if (d.severity == plugin::convert::HostDiagnostic::Severity::kError) return true;
    }
    return false;
  }
};

struct GetSchemaAnswer : Exchange<vnplugin5::GetProviderSchema> {
  ProviderSchemas schemas;
};
struct PrepareProviderConfigAnswer : Exchange<vnplugin5::PrepareProviderConfig> {
  DecodedValue prepared_config;
};
using ValidateResourceTypeConfigAnswer = Exchange<vnplugin5::ValidateResourceTypeConfig>;
using ValidateDataSourceConfigAnswer = Exchange<vnplugin5::ValidateDataSourceConfig>;
struct UpgradeResourceStateAnswer : Exchange<vnplugin5::UpgradeResourceState> {
  DecodedValue upgraded_state;
};
using ConfigureAnswer = Exchange<vnplugin5::Configure>;
struct ReadResourceAnswer : Exchange<vnplugin5::ReadResource> {
  DecodedValue new_state;
};
struct PlanResourceChangeAnswer : Exchange<vnplugin5::PlanResourceChange> {
  DecodedValue planned_state;
  std::vector<values::ValuePath> requires_replace;
};
struct ApplyResourceChangeAnswer : Exchange<vnplugin5::ApplyResourceChange> {
  DecodedValue new_state;
};
struct ImportedResource {
  std::string type_name;
  // The block of its own type name (none when the schemas lack it), and the state read with it.
  std::optional<configs::configschema::Block> block;
  DecodedValue state;
  std::string private_data;
};
struct ImportResourceStateAnswer : Exchange<vnplugin5::ImportResourceState> {
  std::vector<ImportedResource> imported;
};
struct ReadDataSourceAnswer : Exchange<vnplugin5::ReadDataSource> {
  DecodedValue state;
};
// Stop answers with an error text instead of diagnostics.
struct StopAnswer : Exchange<vnplugin5::Stop> {
  std::string error;
};

class ProviderClient {
 public:
  ProviderClient(std::shared_ptr<grpc::Channel> channel, std::chrono::milliseconds call_timeout);

  // Fetches the schemas and keeps them for the later calls. Fails also when the answer's schemas
  // cannot be read.
  base::Result<GetSchemaAnswer> GetSchema();

  base::Result<PrepareProviderConfigAnswer> PrepareProviderConfig(
      const values::DataValue& config) const;
  base::Result<ValidateResourceTypeConfigAnswer> ValidateResourceTypeConfig(
      std::string_view type_name, const values::DataValue& config) const;
  base::Result<ValidateDataSourceConfigAnswer> ValidateDataSourceConfig(
      std::string_view type_name, const values::DataValue& config) const;
  // `raw_state` is the stored state as it is (JSON or a flat map); it carries no typed value.
  base::Result<UpgradeResourceStateAnswer> UpgradeResourceState(
      std::string_view type_name, int64_t version, const vnplugin5::RawState& raw_state) const;
  base::Result<ConfigureAnswer> Configure(const values::DataValue& config,
                                          std::string_view vantor_version) const;
  base::Result<ReadResourceAnswer> ReadResource(std::string_view type_name,
                                                const values::DataValue& current_state,
                                                std::string_view private_data) const;
  base::Result<PlanResourceChangeAnswer> PlanResourceChange(
      std::string_view type_name, const values::DataValue& prior_state,
      const values::DataValue& proposed_new_state, const values::DataValue& config,
      std::string_view prior_private) const;
  base::Result<ApplyResourceChangeAnswer> ApplyResourceChange(
      std::string_view type_name, const values::DataValue& prior_state,
      const values::DataValue& planned_state, const values::DataValue& config,
      std::string_view planned_private) const;
  base::Result<ImportResourceStateAnswer> ImportResourceState(std::string_view type_name,
                                                              std::string_view id) const;
  base::Result<ReadDataSourceAnswer> ReadDataSource(std::string_view type_name,
                                                    const values::DataValue& config) const;
  base::Result<StopAnswer> Stop() const;

  // The same calls from request messages as they are.
  base::Result<PrepareProviderConfigAnswer> PrepareProviderConfig(
      vnplugin5::PrepareProviderConfig::Request request) const;
  base::Result<ValidateResourceTypeConfigAnswer> ValidateResourceTypeConfig(
      vnplugin5::ValidateResourceTypeConfig::Request request) const;
  base::Result<ValidateDataSourceConfigAnswer> ValidateDataSourceConfig(
      vnplugin5::ValidateDataSourceConfig::Request request) const;
  base::Result<UpgradeResourceStateAnswer> UpgradeResourceState(
      vnplugin5::UpgradeResourceState::Request request) const;
  base::Result<ConfigureAnswer> Configure(vnplugin5::Configure::Request request) const;
  base::Result<ReadResourceAnswer> ReadResource(vnplugin5::ReadResource::Request request) const;
  base::Result<PlanResourceChangeAnswer> PlanResourceChange(
      vnplugin5::PlanResourceChange::Request request) const;
  base::Result<ApplyResourceChangeAnswer> ApplyResourceChange(
      vnplugin5::ApplyResourceChange::Request request) const;
  base::Result<ImportResourceStateAnswer> ImportResourceState(
      vnplugin5::ImportResourceState::Request request) const;
  base::Result<ReadDataSourceAnswer> ReadDataSource(
      vnplugin5::ReadDataSource::Request request) const;

  // The schemas of the last successful GetSchema, or null before it.
  std::shared_ptr<const ProviderSchemas> schemas() const;

 private:
  enum class Kind { kProvider, kResource, kDataSource };
  // The block of the provider, a resource type or a data source under the current schemas; none
  // before GetSchema or for a name the provider does not have.
  std::optional<configs::configschema::Block> block(Kind kind, std::string_view name) const;
  // `value` encoded against that block; fails when there is none.
  base::Result<vnplugin5::DynamicValue> encode(Kind kind, std::string_view name,
                                               const values::DataValue& value) const;
  std::chrono::system_clock::time_point deadline() const {
    return std::chrono::system_clock::now() + call_timeout_;
  }

  std::unique_ptr<vnplugin5::Provider::Stub> stub_;
  std::chrono::milliseconds call_timeout_;

  mutable base::Mutex mu_;
  std::shared_ptr<const ProviderSchemas> schemas_ GUARDED_BY(mu_);
};

}  // namespace devhost
