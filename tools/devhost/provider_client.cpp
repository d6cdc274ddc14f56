#include "devhost/provider_client.h"

#include "base/format.h"
#include "plugin/convert/attribute_path.h"

namespace devhost {
namespace {

using configs::configschema::Block;
using values::DataValue;
using Stub = vnplugin5::Provider::Stub;

// The stub method that fits an answer type. Request and response types are taken from the answer's
// own fields, so pairing a method with an answer of other message types does not compile.
template <class Answer>
using Method = grpc::Status (Stub::*)(grpc::ClientContext*, const decltype(Answer::request)&,
                                      decltype(Answer::response)*);

// Sends `request` and fills the parts every answer has; the caller decodes the rest.
template <class Answer>
base::Result<Answer> exchange(Stub& stub, std::chrono::system_clock::time_point deadline,
                              std::string_view name, Method<Answer> method,
                              decltype(Answer::request) request, std::optional<Block> block) {
  // The request moves into the answer and is sent from there, so the caller can see what was sent
  // without an extra copy.
  Answer answer;
  answer.request = std::move(request);
  answer.block = std::move(block);
  // gRPC allows a ClientContext to serve one call only, so each exchange makes its own.
  grpc::ClientContext context;
  context.set_deadline(deadline);
  // Only a failed RPC returns here. Problems the provider reports as diagnostics arrive inside a
  // successful answer, so callers have to look at both.
  RETURN_IF_ERROR(RpcStatus(name, (stub.*method)(&context, answer.request, &answer.response)));
  // Decided at compile time: an answer whose response has no diagnostics field needs no
  // `diagnostics` member either.
  if constexpr (requires { answer.response.diagnostics(); }) {
    answer.diagnostics = plugin::convert::ProtoToDiagnostics(answer.response.diagnostics());
  }
  return answer;
}

// The result points into the optional, so it must not be used once that optional is destroyed,
// reset or reassigned.
const Block* pointer(const std::optional<Block>& block) { return block ? &*block : nullptr; }

}  // namespace

ProviderClient::ProviderClient(std::shared_ptr<grpc::Channel> channel,
                               std::chrono::milliseconds call_timeout)
    : stub_(vnplugin5::Provider::NewStub(std::move(channel))), call_timeout_(call_timeout) {}

std::shared_ptr<const ProviderSchemas> ProviderClient::schemas() const {
  base::MutexLock lock(mu_);
  return schemas_;
}

// Returns a copy, so the block does not depend on the snapshot it came from. An empty result means
// either that no schemas are kept yet or that the name is unknown; `encode` tells the two apart.
// The name is ignored for kProvider.
std::optional<Block> ProviderClient::block(Kind kind, std::string_view name) const {
  // `this->` is needed because the new variable already hides the method in its own initializer.
  const std::shared_ptr<const ProviderSchemas> schemas = this->schemas();
  if (schemas == nullptr) return std::nullopt;
  const Block* found = kind == Kind::kProvider   ? &schemas->provider
                       : kind == Kind::kResource ? schemas->Resource(name)
                                                 : schemas->DataSource(name);
  if (found == nullptr) return std::nullopt;
  return *found;
}

base::Result<vnplugin5::DynamicValue> ProviderClient::encode(Kind kind, std::string_view name,
                                                             const DataValue& value) const {
  const std::optional<Block> found = block(kind, name);
  if (!found) {
    // Looked up again just to choose the message. A snapshot always has a provider block, so the
    // second message names only the other two kinds.
    if (schemas() == nullptr) return base::Fail("no schemas yet: call GetSchema first");
    return base::Failf("the provider has no %s %q",
                       kind == Kind::kResource ? "resource type" : "data source", name);
  }
  return EncodeDynamicValue(value, *found);
}

base::Result<GetSchemaAnswer> ProviderClient::GetSchema() {
  ASSIGN_OR_RETURN(GetSchemaAnswer answer,
                   exchange<GetSchemaAnswer>(*stub_, deadline(), "GetSchema", &Stub::GetSchema, {},
                                             std::nullopt));
  ASSIGN_OR_RETURN(answer.schemas, SchemasFromProto(answer.response));
  auto kept = std::make_shared<const ProviderSchemas>(answer.schemas);
  base::MutexLock lock(mu_);
  schemas_ = std::move(kept);
  return answer;
}

base::Result<PrepareProviderConfigAnswer> ProviderClient::PrepareProviderConfig(
    const DataValue& config) const {
  vnplugin5::PrepareProviderConfig::Request request;
  // A value that cannot be encoded ends the call here, before anything is sent. The other
  // overloads that encode values do the same.
  ASSIGN_OR_RETURN(*request.mutable_config(), encode(Kind::kProvider, "", config));
  return PrepareProviderConfig(std::move(request));
}

base::Result<PrepareProviderConfigAnswer> ProviderClient::PrepareProviderConfig(
    vnplugin5::PrepareProviderConfig::Request request) const {
  // The block can be looked up inside the argument list because the provider lookup does not read
  // `request`, which is moved in the same list.
  ASSIGN_OR_RETURN(PrepareProviderConfigAnswer answer,
                   exchange<PrepareProviderConfigAnswer>(
                       *stub_, deadline(), "PrepareProviderConfig", &Stub::PrepareProviderConfig,
                       std::move(request), block(Kind::kProvider, "")));
  // Presence is passed along because protobuf returns a default message for an unset field, which
  // alone could not be told from an empty one. The decoding result is stored in the answer, next
  // to the raw response.
  answer.prepared_config =
      DecodeDynamicValue(answer.response.has_prepared_config(), answer.response.prepared_config(),
                         pointer(answer.block));
  return answer;
}

base::Result<ValidateResourceTypeConfigAnswer> ProviderClient::ValidateResourceTypeConfig(
    std::string_view type_name, const DataValue& config) const {
  vnplugin5::ValidateResourceTypeConfig::Request request;
  request.set_type_name(std::string(type_name));
  ASSIGN_OR_RETURN(*request.mutable_config(), encode(Kind::kResource, type_name, config));
  return ValidateResourceTypeConfig(std::move(request));
}

base::Result<ValidateResourceTypeConfigAnswer> ProviderClient::ValidateResourceTypeConfig(
    vnplugin5::ValidateResourceTypeConfig::Request request) const {
  // Looked up in a statement of its own because the order in which arguments are evaluated is
  // unspecified: inside the call, `request` might already be moved from when its type name is
  // read.
  std::optional<Block> found = block(Kind::kResource, request.type_name());
  return exchange<ValidateResourceTypeConfigAnswer>(
      *stub_, deadline(), "ValidateResourceTypeConfig", &Stub::ValidateResourceTypeConfig,
      std::move(request), std::move(found));
}

base::Result<ValidateDataSourceConfigAnswer> ProviderClient::ValidateDataSourceConfig(
    std::string_view type_name, const DataValue& config) const {
  vnplugin5::ValidateDataSourceConfig::Request request;
  request.set_type_name(std::string(type_name));
  // Resource types and data sources are looked up separately, so one name can exist as both and
  // the kind decides which block is used.
  ASSIGN_OR_RETURN(*request.mutable_config(), encode(Kind::kDataSource, type_name, config));
  return ValidateDataSourceConfig(std::move(request));
}

base::Result<ValidateDataSourceConfigAnswer> ProviderClient::ValidateDataSourceConfig(
    vnplugin5::ValidateDataSourceConfig::Request request) const {
  // Read before `request` is moved, for the same reason as with resource types.
  std::optional<Block> found = block(Kind::kDataSource, request.type_name());
  return exchange<ValidateDataSourceConfigAnswer>(*stub_, deadline(), "ValidateDataSourceConfig",
                                                  &Stub::ValidateDataSourceConfig,
                                                  std::move(request), std::move(found));
}

base::Result<UpgradeResourceStateAnswer> ProviderClient::UpgradeResourceState(
    std::string_view type_name, int64_t version, const vnplugin5::RawState& raw_state) const {
  vnplugin5::UpgradeResourceState::Request request;
  request.set_type_name(std::string(type_name));
  // The version tells the provider which schema the raw state was written under. The state is
  // passed on without `encode`, since it may not fit the current block, so this overload can send
  // without any schemas.
  request.set_version(version);
  *request.mutable_raw_state() = raw_state;
  return UpgradeResourceState(std::move(request));
}

base::Result<UpgradeResourceStateAnswer> ProviderClient::UpgradeResourceState(
    vnplugin5::UpgradeResourceState::Request request) const {
  std::optional<Block> found = block(Kind::kResource, request.type_name());
  ASSIGN_OR_RETURN(UpgradeResourceStateAnswer answer,
                   exchange<UpgradeResourceStateAnswer>(*stub_, deadline(), "UpgradeResourceState",
                                                        &Stub::UpgradeResourceState,
                                                        std::move(request), std::move(found)));
  // Unlike the state that was sent, the returned one is decoded with the current block.
  answer.upgraded_state =
      DecodeDynamicValue(answer.response.has_upgraded_state(), answer.response.upgraded_state(),
                         pointer(answer.block));
  return answer;
}

base::Result<ConfigureAnswer> ProviderClient::Configure(const DataValue& config,
                                                        std::string_view vantor_version) const {
  vnplugin5::Configure::Request request;
  request.set_vantor_version(std::string(vantor_version));
  // The provider has a single block, so the name is left empty.
  ASSIGN_OR_RETURN(*request.mutable_config(), encode(Kind::kProvider, "", config));
  return Configure(std::move(request));
}

base::Result<ConfigureAnswer> ProviderClient::Configure(
    vnplugin5::Configure::Request request) const {
  // The response holds no state to decode, so what `exchange` fills in is already the complete
  // answer.
  return exchange<ConfigureAnswer>(*stub_, deadline(), "Configure", &Stub::Configure,
                                   std::move(request), block(Kind::kProvider, ""));
}

base::Result<ReadResourceAnswer> ProviderClient::ReadResource(std::string_view type_name,
                                                              const DataValue& current_state,
                                                              std::string_view private_data) const {
  vnplugin5::ReadResource::Request request;
  request.set_type_name(std::string(type_name));
  ASSIGN_OR_RETURN(*request.mutable_current_state(),
                   encode(Kind::kResource, type_name, current_state));
  // The bytes are copied with their length, so embedded zero bytes survive. Protobuf adds the
  // underscore because `private` is a C++ keyword.
  request.set_private_(std::string(private_data));
  return ReadResource(std::move(request));
}

base::Result<ReadResourceAnswer> ProviderClient::ReadResource(
    vnplugin5::ReadResource::Request request) const {
  std::optional<Block> found = block(Kind::kResource, request.type_name());
  ASSIGN_OR_RETURN(
      ReadResourceAnswer answer,
      exchange<ReadResourceAnswer>(*stub_, deadline(), "ReadResource", &Stub::ReadResource,
                                   std::move(request), std::move(found)));
  // Decoding uses the block looked up before the call, not a new lookup, so a GetSchema running
  // meanwhile cannot leave the answer with a block and a state from different schemas.
  answer.new_state = DecodeDynamicValue(answer.response.has_new_state(),
                                        answer.response.new_state(), pointer(answer.block));
  return answer;
}

base::Result<PlanResourceChangeAnswer> ProviderClient::PlanResourceChange(
    std::string_view type_name, const DataValue& prior_state, const DataValue& proposed_new_state,
    const DataValue& config, std::string_view prior_private) const {
  vnplugin5::PlanResourceChange::Request request;
  request.set_type_name(std::string(type_name));
  ASSIGN_OR_RETURN(*request.mutable_prior_state(), encode(Kind::kResource, type_name, prior_state));
  // All three values are encoded with the same resource block. For an instance to be destroyed the
  // proposal is null, and it is still sent as an encoded value because
  // `mutable_proposed_new_state()` marks the field as present.
  ASSIGN_OR_RETURN(*request.mutable_proposed_new_state(),
                   encode(Kind::kResource, type_name, proposed_new_state));
  ASSIGN_OR_RETURN(*request.mutable_config(), encode(Kind::kResource, type_name, config));
  request.set_prior_private(std::string(prior_private));
  return PlanResourceChange(std::move(request));
}

base::Result<PlanResourceChangeAnswer> ProviderClient::PlanResourceChange(
    vnplugin5::PlanResourceChange::Request request) const {
  std::optional<Block> found = block(Kind::kResource, request.type_name());
  ASSIGN_OR_RETURN(PlanResourceChangeAnswer answer,
                   exchange<PlanResourceChangeAnswer>(*stub_, deadline(), "PlanResourceChange",
                                                      &Stub::PlanResourceChange, std::move(request),
                                                      std::move(found)));
  answer.planned_state = DecodeDynamicValue(answer.response.has_planned_state(),
                                            answer.response.planned_state(), pointer(answer.block));
  // The paths keep the provider's order, and repeated ones are not merged.
  for (const vnplugin5::AttributePath& path : answer.response.requires_replace()) {
    answer.requires_replace.push_back(plugin::convert::AttributePathToPath(path));
  }
  return answer;
}

base::Result<ApplyResourceChangeAnswer> ProviderClient::ApplyResourceChange(
    std::string_view type_name, const DataValue& prior_state, const DataValue& planned_state,
    const DataValue& config, std::string_view planned_private) const {
  vnplugin5::ApplyResourceChange::Request request;
  request.set_type_name(std::string(type_name));
  ASSIGN_OR_RETURN(*request.mutable_prior_state(), encode(Kind::kResource, type_name, prior_state));
  // The planned state and `planned_private` belong together: the caller has to take both from the
  // same plan, as they are not compared here.
  ASSIGN_OR_RETURN(*request.mutable_planned_state(),
                   encode(Kind::kResource, type_name, planned_state));
  ASSIGN_OR_RETURN(*request.mutable_config(), encode(Kind::kResource, type_name, config));
  request.set_planned_private(std::string(planned_private));
  return ApplyResourceChange(std::move(request));
}

base::Result<ApplyResourceChangeAnswer> ProviderClient::ApplyResourceChange(
    vnplugin5::ApplyResourceChange::Request request) const {
  std::optional<Block> found = block(Kind::kResource, request.type_name());
  ASSIGN_OR_RETURN(ApplyResourceChangeAnswer answer,
                   exchange<ApplyResourceChangeAnswer>(*stub_, deadline(), "ApplyResourceChange",
                                                       &Stub::ApplyResourceChange,
                                                       std::move(request), std::move(found)));
  // Decoded whatever the diagnostics say, so a state that the provider returns along with errors
  // still reaches the caller.
  answer.new_state = DecodeDynamicValue(answer.response.has_new_state(),
                                        answer.response.new_state(), pointer(answer.block));
  return answer;
}

base::Result<ImportResourceStateAnswer> ProviderClient::ImportResourceState(
    std::string_view type_name, std::string_view id) const {
  vnplugin5::ImportResourceState::Request request;
  request.set_type_name(std::string(type_name));
  // The id is passed on as text and no value is encoded, so an import can be sent before
  // GetSchema.
  request.set_id(std::string(id));
  return ImportResourceState(std::move(request));
}

base::Result<ImportResourceStateAnswer> ProviderClient::ImportResourceState(
    vnplugin5::ImportResourceState::Request request) const {
  // No block is given for the answer as a whole, because one import may return several resources
  // of different types.
  ASSIGN_OR_RETURN(ImportResourceStateAnswer answer,
                   exchange<ImportResourceStateAnswer>(*stub_, deadline(), "ImportResourceState",
                                                       &Stub::ImportResourceState,
                                                       std::move(request), std::nullopt));
  for (const auto& imported : answer.response.imported_resources()) {
    // Each resource is looked up by its own type name, which may differ from the one requested. A
    // type missing from the schemas leaves `found` empty, and the decoder then gets a null block.
    std::optional<Block> found = block(Kind::kResource, imported.type_name());
    // This has to come before `found` is moved into the record below, since the pointer leads into
    // it.
    DecodedValue state = DecodeDynamicValue(imported.has_state(), imported.state(), pointer(found));
    answer.imported.push_back(ImportedResource{imported.type_name(), std::move(found),
                                               std::move(state), imported.private_()});
  }
  return answer;
}

base::Result<ReadDataSourceAnswer> ProviderClient::ReadDataSource(std::string_view type_name,
                                                                  const DataValue& config) const {
  vnplugin5::ReadDataSource::Request request;
  request.set_type_name(std::string(type_name));
  // The configuration is the only value sent; unlike ReadResource, this call has no current state
  // or private data.
  ASSIGN_OR_RETURN(*request.mutable_config(), encode(Kind::kDataSource, type_name, config));
  return ReadDataSource(std::move(request));
}

base::Result<ReadDataSourceAnswer> ProviderClient::ReadDataSource(
    vnplugin5::ReadDataSource::Request request) const {
  // Needed twice: the block is kept in the answer and then used to decode the returned state.
  std::optional<Block> found = block(Kind::kDataSource, request.type_name());
  ASSIGN_OR_RETURN(
      ReadDataSourceAnswer answer,
      exchange<ReadDataSourceAnswer>(*stub_, deadline(), "ReadDataSource", &Stub::ReadDataSource,
                                     std::move(request), std::move(found)));
  answer.state = DecodeDynamicValue(answer.response.has_state(), answer.response.state(),
                                    pointer(answer.block));
  return answer;
}

// A successful result means only that the provider answered. What it reports about the stop itself
// is the text in `error`, which the caller has to check separately.
base::Result<StopAnswer> ProviderClient::Stop() const {
  ASSIGN_OR_RETURN(StopAnswer answer,
                   exchange<StopAnswer>(*stub_, deadline(), "Stop", &Stub::Stop, {}, std::nullopt));
  answer.error = answer.response.error();
  return answer;
}

}  // namespace devhost
