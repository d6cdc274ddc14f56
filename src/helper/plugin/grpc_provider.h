// GRPCProviderServer: the provider service (vnplugin5.Provider) on top of the resource framework's
// Provider. The host speaks in typed values (MessagePack against the block of each type) and
// protocol messages; the framework in flat maps, configuration trees and error lists. Each call
// decodes its request, converts it to the framework's forms, calls the framework and converts the
// answer back.
//
// What every call does alike:
//  - It always answers: every failure is a diagnostic in the response, never a failed call. At
//    the first failing step it appends one ERROR with the failure's text (and its attribute path
//    when the failure names a value) and returns what it had set so far.
//  - Values travel only in DynamicValue.msgpack; the json field is neither read nor written. A
//    request that lacks a value the call reads gets the ERROR "the request has no <field> value".
//  - A type name that the provider does not have is the ERROR "unknown resource type: <name>"
//    ("unknown data source: <name>").
//  - An exception from the framework or from provider code (a programming error, such as a
//    failed attribute write under VN_SCHEMA_PANIC_ON_ERROR) abandons the call: it is logged as
//    "[ERROR] <Method> abandoned: <message>" and answered with an ERROR of that message, and the
//    process goes on serving.
//
// One adapter serves the process (NewGRPCProviderServer, callback_service.h). It holds
// the provider, whose declarations are only read, and what it derives from them once, when it is
// built: the blocks of the provider and of every type, and the schema answer. Calls may overlap
// freely, and what they share (the provider's meta, its stop context) is the provider's to guard.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <grpcpp/grpcpp.h>

#include "base/error.h"
#include "configs/configschema/block.h"
#include "helper/schema/provider.h"
#include "helper/schema/resource.h"
#include "vnplugin5.grpc.pb.h"

namespace helper::plugin {

class GRPCProviderServer final : public vnplugin5::Provider::Service {
 public:
  // `provider` must be fully declared, and its declarations stay as they are: they are read
  // here once. It is never changed here except through its own calls (Configure, Stop).
  explicit GRPCProviderServer(std::shared_ptr<helper::schema::Provider> provider);

  grpc::Status GetSchema(grpc::ServerContext* context,
                         const vnplugin5::GetProviderSchema::Request* request,
                         vnplugin5::GetProviderSchema::Response* response) override;
  grpc::Status PrepareProviderConfig(grpc::ServerContext* context,
                                     const vnplugin5::PrepareProviderConfig::Request* request,
                                     vnplugin5::PrepareProviderConfig::Response* response) override;
  grpc::Status ValidateResourceTypeConfig(
      grpc::ServerContext* context, const vnplugin5::ValidateResourceTypeConfig::Request* request,
      vnplugin5::ValidateResourceTypeConfig::Response* response) override;
  grpc::Status ValidateDataSourceConfig(
      grpc::ServerContext* context, const vnplugin5::ValidateDataSourceConfig::Request* request,
      vnplugin5::ValidateDataSourceConfig::Response* response) override;
  grpc::Status UpgradeResourceState(grpc::ServerContext* context,
                                    const vnplugin5::UpgradeResourceState::Request* request,
                                    vnplugin5::UpgradeResourceState::Response* response) override;
  grpc::Status Configure(grpc::ServerContext* context, const vnplugin5::Configure::Request* request,
                         vnplugin5::Configure::Response* response) override;
  grpc::Status ReadResource(grpc::ServerContext* context,
                            const vnplugin5::ReadResource::Request* request,
                            vnplugin5::ReadResource::Response* response) override;
  grpc::Status PlanResourceChange(grpc::ServerContext* context,
                                  const vnplugin5::PlanResourceChange::Request* request,
                                  vnplugin5::PlanResourceChange::Response* response) override;
  grpc::Status ApplyResourceChange(grpc::ServerContext* context,
                                   const vnplugin5::ApplyResourceChange::Request* request,
                                   vnplugin5::ApplyResourceChange::Response* response) override;
  grpc::Status ImportResourceState(grpc::ServerContext* context,
                                   const vnplugin5::ImportResourceState::Request* request,
                                   vnplugin5::ImportResourceState::Response* response) override;
  grpc::Status ReadDataSource(grpc::ServerContext* context,
                              const vnplugin5::ReadDataSource::Request* request,
                              vnplugin5::ReadDataSource::Response* response) override;
  grpc::Status Stop(grpc::ServerContext* context, const vnplugin5::Stop::Request* request,
                    vnplugin5::Stop::Response* response) override;

 private:
  // A resource type or data source with the block the host sees for it.
  struct TypeDeclaration {
    const helper::schema::Resource* resource = nullptr;
    configs::configschema::Block block;
  };
  using TypeDeclarations = std::map<std::string, TypeDeclaration, std::less<>>;
  static TypeDeclarations declare(const helper::schema::Provider::ResourceMap& types);
  base::Result<TypeDeclaration> resourceType(std::string_view name) const;
  base::Result<TypeDeclaration> dataSource(std::string_view name) const;
  vnplugin5::GetProviderSchema::Response schemaAnswer() const;

  // The calls' steps, one function per call. A failure they return is the call's one ERROR;
  // steps that report several diagnostics append them themselves and return success.
  base::Status getSchema(vnplugin5::GetProviderSchema::Response& response) const;
  base::Status prepareProviderConfig(const vnplugin5::PrepareProviderConfig::Request& request,
                                     vnplugin5::PrepareProviderConfig::Response& response) const;
  base::Status validateResourceTypeConfig(
      const vnplugin5::ValidateResourceTypeConfig::Request& request,
      vnplugin5::ValidateResourceTypeConfig::Response& response) const;
  base::Status validateDataSourceConfig(
      const vnplugin5::ValidateDataSourceConfig::Request& request,
      vnplugin5::ValidateDataSourceConfig::Response& response) const;
  base::Status upgradeResourceState(const vnplugin5::UpgradeResourceState::Request& request,
                                    vnplugin5::UpgradeResourceState::Response& response) const;
  base::Status configure(const vnplugin5::Configure::Request& request,
                         vnplugin5::Configure::Response& response) const;
  base::Status readResource(const vnplugin5::ReadResource::Request& request,
                            vnplugin5::ReadResource::Response& response) const;
  base::Status planResourceChange(const vnplugin5::PlanResourceChange::Request& request,
                                  vnplugin5::PlanResourceChange::Response& response) const;
  base::Status applyResourceChange(const vnplugin5::ApplyResourceChange::Request& request,
                                   vnplugin5::ApplyResourceChange::Response& response) const;
  base::Status importResourceState(const vnplugin5::ImportResourceState::Request& request,
                                   vnplugin5::ImportResourceState::Response& response) const;
  base::Status readDataSource(const vnplugin5::ReadDataSource::Request& request,
                              vnplugin5::ReadDataSource::Response& response) const;

  const std::shared_ptr<helper::schema::Provider> provider_;
  const configs::configschema::Block provider_block_;
  const TypeDeclarations resource_types_;
  const TypeDeclarations data_sources_;
  const vnplugin5::GetProviderSchema::Response schemas_;
};

}  // namespace helper::plugin
