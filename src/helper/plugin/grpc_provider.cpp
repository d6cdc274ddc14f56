// The adapter's construction, its calls' entry points, and the calls that deal with schemas and
// with configuration.
#include "helper/plugin/grpc_provider.h"

#include <optional>
#include <utility>

#include "base/format.h"
#include "base/outside_text.h"
#include "configs/configschema/coerce_value.h"
#include "helper/plugin/internal/call.h"
#include "helper/plugin/internal/provider_defaults.h"
#include "plugin/convert/diagnostics.h"
#include "plugin/convert/schema.h"

using helper::plugin::internal::FillProviderDefaults;

namespace helper::plugin {

using configs::configschema::Block;
using internal::decodeValue;
using internal::encodeValue;
using internal::reportNulls;
using internal::serveCall;
using ::plugin::convert::AppendProtoDiag;
using ::plugin::convert::ConfigSchemaToProto;
using ::plugin::convert::WarnsAndErrsToProto;
using values::DataValue;

// The initialisers run in the order the header declares the members, and that order matters. The
// parameter is emptied by the move, so the later ones read provider_, and schemaAnswer() reads
// provider_block_ and both type maps, so schemas_ must stay declared after them. The provider must
// not be null, because it is dereferenced at once.
GRPCProviderServer::GRPCProviderServer(std::shared_ptr<helper::schema::Provider> provider)
    : provider_(std::move(provider)),
      provider_block_(helper::schema::CoreConfigSchema(provider_->Schema)),
      resource_types_(declare(provider_->ResourcesMap)),
      data_sources_(declare(provider_->DataSourcesMap)),
      schemas_(schemaAnswer()) {}

// Entry points: each call's steps behind the protocol boundary.

grpc::Status GRPCProviderServer::GetSchema(grpc::ServerContext*,
                                           const vnplugin5::GetProviderSchema::Request*,
                                           vnplugin5::GetProviderSchema::Response* response) {
  // The step's status goes to serveCall and not straight to gRPC, so a failure becomes a
  // diagnostic in the response. The lambda holds references only, so it must run before the
  // handler returns; the other entry points rely on the same.
  return serveCall("GetSchema", *response, [&] { return getSchema(*response); });
}

grpc::Status GRPCProviderServer::PrepareProviderConfig(
    grpc::ServerContext*, const vnplugin5::PrepareProviderConfig::Request* request,
    vnplugin5::PrepareProviderConfig::Response* response) {
  return serveCall("PrepareProviderConfig", *response,
                   [&] { return prepareProviderConfig(*request, *response); });
}

grpc::Status GRPCProviderServer::ValidateResourceTypeConfig(
    grpc::ServerContext*, const vnplugin5::ValidateResourceTypeConfig::Request* request,
    vnplugin5::ValidateResourceTypeConfig::Response* response) {
  return serveCall("ValidateResourceTypeConfig", *response,
                   [&] { return validateResourceTypeConfig(*request, *response); });
}

grpc::Status GRPCProviderServer::ValidateDataSourceConfig(
    grpc::ServerContext*, const vnplugin5::ValidateDataSourceConfig::Request* request,
    vnplugin5::ValidateDataSourceConfig::Response* response) {
  return serveCall("ValidateDataSourceConfig", *response,
                   [&] { return validateDataSourceConfig(*request, *response); });
}

grpc::Status GRPCProviderServer::UpgradeResourceState(
    grpc::ServerContext*, const vnplugin5::UpgradeResourceState::Request* request,
    vnplugin5::UpgradeResourceState::Response* response) {
  return serveCall("UpgradeResourceState", *response,
                   [&] { return upgradeResourceState(*request, *response); });
}

grpc::Status GRPCProviderServer::Configure(grpc::ServerContext*,
                                           const vnplugin5::Configure::Request* request,
                                           vnplugin5::Configure::Response* response) {
  return serveCall("Configure", *response, [&] { return configure(*request, *response); });
}

grpc::Status GRPCProviderServer::ReadResource(grpc::ServerContext*,
                                              const vnplugin5::ReadResource::Request* request,
                                              vnplugin5::ReadResource::Response* response) {
  return serveCall("ReadResource", *response, [&] { return readResource(*request, *response); });
}

// The step marks the answer as coming from the legacy type system before anything can fail, so an
// answer that carries only an error has the mark too.
grpc::Status GRPCProviderServer::PlanResourceChange(
    grpc::ServerContext*, const vnplugin5::PlanResourceChange::Request* request,
    vnplugin5::PlanResourceChange::Response* response) {
  return serveCall("PlanResourceChange", *response,
                   [&] { return planResourceChange(*request, *response); });
}

// The step copies the prior state into the answer before its first check. A call that stops early,
// on an unknown type for instance, thus still hands the host the state it sent.
grpc::Status GRPCProviderServer::ApplyResourceChange(
    grpc::ServerContext*, const vnplugin5::ApplyResourceChange::Request* request,
    vnplugin5::ApplyResourceChange::Response* response) {
  return serveCall("ApplyResourceChange", *response,
                   [&] { return applyResourceChange(*request, *response); });
}

// One request can answer with several objects, each encoded against the block of its own type.
// They are added one at a time, so if the third of three fails to encode, the first two stay in
// the answer beside the error.
grpc::Status GRPCProviderServer::ImportResourceState(
    grpc::ServerContext*, const vnplugin5::ImportResourceState::Request* request,
    vnplugin5::ImportResourceState::Response* response) {
  return serveCall("ImportResourceState", *response,
                   [&] { return importResourceState(*request, *response); });
}

// The step computes a diff and applies it within this one call, and sets the state last, so a
// failure on the way leaves the state unset.
grpc::Status GRPCProviderServer::ReadDataSource(grpc::ServerContext*,
                                                const vnplugin5::ReadDataSource::Request* request,
                                                vnplugin5::ReadDataSource::Response* response) {
  return serveCall("ReadDataSource", *response,
                   [&] { return readDataSource(*request, *response); });
}

grpc::Status GRPCProviderServer::Stop(grpc::ServerContext*, const vnplugin5::Stop::Request*,
                                      vnplugin5::Stop::Response* response) {
  // Stop answers with an error text rather than diagnostics.
  try {
    // A Status tests false when it holds an error. A stop that fails with "busy" answers with that
    // text in the error field, and a successful one leaves the field empty.
    if (base::Status stopped = provider_->Stop(); !stopped) {
      response->set_error(stopped.error().message());
    }
  } catch (const std::exception& e) {
    // This call does not go through serveCall, so it has to log an abandoned call itself.
    internal::logAbandoned("Stop", e.what());
    response->set_error(e.what());
  }
  // The RPC succeeds even when stopping failed; the host learns of the failure from the error
  // field alone.
  return grpc::Status::OK;
}

// The declarations a call works with, derived once: building a block is a good share of a
// plan's own work.

GRPCProviderServer::TypeDeclarations GRPCProviderServer::declare(
    const helper::schema::Provider::ResourceMap& types) {
  TypeDeclarations declared;
  for (const auto& [name, resource] : types) {
    // The stored pointer is the address of the provider's own map element, which is why the loop
    // binds by reference: a copy would leave it dangling. It stays valid as long as provider_
    // keeps the provider alive and its maps are not changed.
    declared.emplace(name, TypeDeclaration{&resource, resource.CoreConfigSchema()});
  }
  return declared;
}

// Returns a copy of the declaration, block included, while the resource pointer inside it still
// refers to the provider's element. Calls look the type up before decoding, since the block gives
// the type to decode against.
base::Result<GRPCProviderServer::TypeDeclaration> GRPCProviderServer::resourceType(
    std::string_view name) const {
  // The map's transparent comparator lets the string_view be looked up without building a
  // std::string.
  const auto it = resource_types_.find(name);
  if (it == resource_types_.end())
    return base::Failf("unknown resource type: %s", base::Excerpt(name));
  return it->second;
}

// Searches the data sources only: a name declared just as a resource type is unknown here, and the
// reverse holds for resourceType().
base::Result<GRPCProviderServer::TypeDeclaration> GRPCProviderServer::dataSource(
    std::string_view name) const {
  const auto it = data_sources_.find(name);
  if (it == data_sources_.end()) return base::Failf("unknown data source: %s", base::Excerpt(name));
  return it->second;
}

// Runs inside the constructor, so it may read only members initialised before schemas_. The
// provider's own schema gets a block but no version, unlike those of the types.
vnplugin5::GetProviderSchema::Response GRPCProviderServer::schemaAnswer() const {
  vnplugin5::GetProviderSchema::Response answer;
  *answer.mutable_provider()->mutable_block() = ConfigSchemaToProto(provider_block_);
  for (const auto& [name, type] : resource_types_) {
    // Indexing the protobuf map creates the entry, which is then filled in place through the
    // reference.
    vnplugin5::Schema& schema = (*answer.mutable_resource_schemas())[name];
    schema.set_version(type.resource->SchemaVersion);
    *schema.mutable_block() = ConfigSchemaToProto(type.block);
  }
  for (const auto& [name, type] : data_sources_) {
    vnplugin5::Schema& schema = (*answer.mutable_data_source_schemas())[name];
    schema.set_version(type.resource->SchemaVersion);
    *schema.mutable_block() = ConfigSchemaToProto(type.block);
  }
  return answer;
}

// The calls.

base::Status GRPCProviderServer::getSchema(vnplugin5::GetProviderSchema::Response& response) const {
  helper::schema::SetProto5();
  // Copies the stored answer, so calls that overlap only read schemas_.
  response = schemas_;
  return base::Ok();
}

base::Status GRPCProviderServer::prepareProviderConfig(
    const vnplugin5::PrepareProviderConfig::Request& request,
    vnplugin5::PrepareProviderConfig::Response& response) const {
  const Block& block = provider_block_;
  ASSIGN_OR_RETURN(DataValue config, decodeValue(request.config(), block.ImpliedType(), "config"));
  // An empty result means the problems are already among the diagnostics. The step then returns
  // success, because a failure status would add a second error for the same problem.
  std::optional<DataValue> filled =
      FillProviderDefaults(config, provider_->Schema, *response.mutable_diagnostics());
  if (!filled) return base::Ok();  // reported
  // Coercion comes after the defaults so that the filled-in values are also brought to the block's
  // types, against which the result is encoded at the end.
  ASSIGN_OR_RETURN(config, configs::configschema::CoerceValue(block, *filled));
  // Nulls are checked on the completed value, defaults included. Stopping here leaves
  // prepared_config unset.
  if (reportNulls(config, *response.mutable_diagnostics())) return base::Ok();
  ASSIGN_OR_RETURN(vantor::ResourceConfig shimmed,
                   internal::resourceConfig(config, block, "config"));
  // Validation findings are reported, and the prepared configuration is still returned.
  helper::schema::ValidateResult validated = provider_->Validate(shimmed);
  // Findings are appended before encoding, so they stay in the answer even if encoding then fails
  // and adds its own error.
  AppendProtoDiag(*response.mutable_diagnostics(),
                  WarnsAndErrsToProto(validated.Warnings, validated.Errors));
  ASSIGN_OR_RETURN(*response.mutable_prepared_config(), encodeValue(config, block.ImpliedType()));
  return base::Ok();
}

base::Status GRPCProviderServer::validateResourceTypeConfig(
    const vnplugin5::ValidateResourceTypeConfig::Request& request,
    vnplugin5::ValidateResourceTypeConfig::Response& response) const {
  // An unknown type name ends the call here, before the provider is asked to validate anything.
  ASSIGN_OR_RETURN(TypeDeclaration type, resourceType(request.type_name()));
  ASSIGN_OR_RETURN(DataValue config,
                   decodeValue(request.config(), type.block.ImpliedType(), "config"));
  // Null list elements are not reported here but when the change is planned.
  ASSIGN_OR_RETURN(vantor::ResourceConfig shimmed,
                   internal::resourceConfig(config, type.block, "config"));
  helper::schema::ValidateResult validated =
      provider_->ValidateResource(request.type_name(), shimmed);
  AppendProtoDiag(*response.mutable_diagnostics(),
                  WarnsAndErrsToProto(validated.Warnings, validated.Errors));
  return base::Ok();
}

base::Status GRPCProviderServer::validateDataSourceConfig(
    const vnplugin5::ValidateDataSourceConfig::Request& request,
    vnplugin5::ValidateDataSourceConfig::Response& response) const {
  ASSIGN_OR_RETURN(TypeDeclaration type, dataSource(request.type_name()));
  ASSIGN_OR_RETURN(DataValue config,
                   decodeValue(request.config(), type.block.ImpliedType(), "config"));
  // Unlike for resource types, null list elements are reported at this point, and the provider's
  // validation is then skipped. readDataSource makes the same check on the configuration it
  // receives.
  if (reportNulls(config, *response.mutable_diagnostics())) return base::Ok();
  ASSIGN_OR_RETURN(vantor::ResourceConfig shimmed,
                   internal::resourceConfig(config, type.block, "config"));
  helper::schema::ValidateResult validated =
      provider_->ValidateDataSource(request.type_name(), shimmed);
  AppendProtoDiag(*response.mutable_diagnostics(),
                  WarnsAndErrsToProto(validated.Warnings, validated.Errors));
  return base::Ok();
}

base::Status GRPCProviderServer::configure(const vnplugin5::Configure::Request& request,
                                           vnplugin5::Configure::Response& response) const {
  const Block& block = provider_block_;
  ASSIGN_OR_RETURN(DataValue config, decodeValue(request.config(), block.ImpliedType(), "config"));
  // The version is set before Configure() so that it is in place when the provider is configured.
  // It is also set when the null check below ends the call, but not when the configuration fails
  // to decode.
  provider_->SetVantorVersion(request.vantor_version());
  if (reportNulls(config, *response.mutable_diagnostics())) return base::Ok();
  ASSIGN_OR_RETURN(vantor::ResourceConfig shimmed,
                   internal::resourceConfig(config, block, "config"));
  // The provider's status becomes the call's result, so its failure is reported as a single error.
  // The method can be const although this changes the provider: constness covers the adapter's
  // pointer, not the object it points to.
  return provider_->Configure(shimmed);
}

}  // namespace helper::plugin
