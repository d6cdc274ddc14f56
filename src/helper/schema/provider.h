// Provider: what a provider plug-in is made of. It declares the schema of its own configuration,
// the resource types and data sources it offers, and the function that turns its configuration
// into the value (meta; for a remote API, a logged-in client) that every resource function gets.
// It checks its own declaration, validates and applies configuration, routes every instance
// operation to the right Resource by type name, and carries the host's stop signal.
//
//   auto p = std::make_shared<Provider>();
//   p->Schema = {{"token", tokenSchema}};
//   p->ResourcesMap = {{"dns_record", recordResource()}};
//   p->ConfigureFunc = [](ResourceData& d, std::any& meta) -> base::Status {
//     ASSIGN_OR_RETURN(Client client, Login(d.Get("token").string_value()));
//     meta = std::move(client);
//     return base::Ok();
//   };
//   plugin::Serve({.NewProvider = [p] { return p; }, ...});
//
// Provider code fills the public fields once, before serving; they are only read afterwards.
// Everything else is safe to call from any number of threads at once: the host's calls overlap.
// Meta is replaced whole under a lock, and each operation works with the meta it found when it
// began, so a Configure arriving during an apply never pulls the value from under it.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellation.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "helper/schema/resource.h"
#include "helper/schema/resource_data.h"
#include "helper/schema/schema.h"
#include "plugin/resource_provider.h"
#include "vantor/instance_diff.h"
#include "vantor/instance_info.h"
#include "vantor/instance_state.h"
#include "vantor/provider_schema.h"
#include "vantor/resource_config.h"

namespace helper::schema {

// Turns the provider's configuration into its meta value, stored into `meta`; an error fails the
// configuration and leaves the provider's meta as it was. (An out-parameter, because a Result
// cannot hold a std::any: the any would take in the Result itself.)
using ConfigureFunc = std::function<base::Status(ResourceData& d, std::any& meta)>;

class Provider final : public ::plugin::ResourceProvider {
 public:
  using ResourceMap = std::map<std::string, Resource, std::less<>>;

  Provider();
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  // The declaration.

  SchemaMap Schema;
  ResourceMap ResourcesMap;
  ResourceMap DataSourcesMap;
  // Null: there is nothing to configure, and meta stays empty.
  schema::ConfigureFunc ConfigureFunc;
  // Called by TestReset; null when meta needs no reset.
  std::function<base::Status()> MetaReset;
  // Called by the Stop that cancels the stop context (once per context), after it cancelled it,
  // with the meta value of that moment; for ending what meta holds open, such as a session with
  // a remote API. It runs on the stopping thread and Stop returns after it, so it should be
  // brief. Null when meta needs nothing at a stop.
  std::function<void(const std::any& meta)> MetaStop;

  // The consistency of the whole declaration: the provider's schema, every resource type and
  // every data source, their errors combined into one multi-error ("resource %s: %s", "data
  // source %s: %s"). A reserved provider attribute name is the only error then ("%s is a
  // reserved field name for a provider").
  base::Status InternalValidate() const;

  // Configuration.

  // The provider's configuration against its schema; a declaration that fails InternalValidate
  // is the single error "Internal validation of the provider failed! ...".
  ValidateResult Validate(const vantor::ResourceConfig& config) const;
  // A resource type's or data source's configuration; an unknown type is the single error
  // "Provider doesn't support resource: %s" or "Provider doesn't support data source: %s".
  ValidateResult ValidateResource(std::string_view type,
                                  const vantor::ResourceConfig& config) const;
  ValidateResult ValidateDataSource(std::string_view type,
                                    const vantor::ResourceConfig& config) const;
  // Runs ConfigureFunc over a ResourceData of the configuration (defaults, environment defaults
  // among them, filled in) and keeps what it returns as meta. Errors of the diff and of the
  // function are returned; meta is then left as it was.
  base::Status Configure(const vantor::ResourceConfig& config);
  // The meta value: empty before Configure, or when there is no ConfigureFunc. A snapshot,
  // never null, that stays valid however often meta is replaced afterwards.
  std::shared_ptr<const std::any> Meta() const;
  void SetMeta(std::any meta);
  // The host's version text, as the configure request gave it; empty before.
  std::string VantorVersion() const;
  void SetVantorVersion(std::string version);

  // Instance operations, routed by `info.Type` to the resource type (the data source for the
  // ReadData calls) with the current meta. An unknown type is the error "unknown resource type:
  // %s" ("unknown data source: %s"); see Resource for the rest.

  StateResult Apply(const vantor::InstanceInfo& info, const vantor::InstanceState* state,
                    const vantor::InstanceDiff& diff) const;
  base::Result<std::unique_ptr<vantor::InstanceDiff>> Diff(
      const vantor::InstanceInfo& info, const vantor::InstanceState* state,
      const vantor::ResourceConfig& config) const;
  base::Result<std::unique_ptr<vantor::InstanceDiff>> SimpleDiff(
      const vantor::InstanceInfo& info, const vantor::InstanceState* state,
      const vantor::ResourceConfig& config) const;
  StateResult Refresh(const vantor::InstanceInfo& info, const vantor::InstanceState* state) const;
  // The states of importing the object `id`: without an importer "resource %s doesn't support
  // import"; without its State function one state with that ID. Each state carries the type
  // name in its ephemeral data (an importer may name another). A result without ID is the error
  // "nil entry in ImportState results. ...".
  base::Result<std::vector<std::unique_ptr<vantor::InstanceState>>> ImportState(
      const vantor::InstanceInfo& info, const std::string& id) const;
  base::Result<std::unique_ptr<vantor::InstanceDiff>> ReadDataDiff(
      const vantor::InstanceInfo& info, const vantor::ResourceConfig& config) const;
  StateResult ReadDataApply(const vantor::InstanceInfo& info,
                            const vantor::InstanceDiff* diff) const;

  // Listings, in name order.
  std::vector<vantor::ResourceType> Resources() const;
  std::vector<vantor::DataSource> DataSources() const;
  // The provider's block and those of the requested types; names it does not have are skipped.
  vantor::ProviderSchema GetSchema(const vantor::ProviderSchemaRequest& request) const;

  // The stop signal.

  // The context that Stop cancels. Provider code waits on it to abandon long work.
  std::shared_ptr<const base::Cancellation> StopContext() const;
  // Cancels the stop context, then, the first time for this context, runs MetaStop; always
  // succeeds, and stopping twice is harmless.
  base::Status Stop();
  // Whether the stop context is cancelled. Never blocks.
  bool Stopped() const;
  // A fresh, uncancelled stop context (waiters on the old one stay stopped), then MetaReset.
  base::Status TestReset();

 private:
  const Resource* resource(std::string_view type) const;
  const Resource* dataSource(std::string_view type) const;

  mutable base::Mutex meta_mu_;
  std::shared_ptr<const std::any> meta_ GUARDED_BY(meta_mu_);
  std::string vantor_version_ GUARDED_BY(meta_mu_);

  mutable base::Mutex stopMu_;
  std::shared_ptr<base::Cancellation> stopCtx_ GUARDED_BY(stopMu_);
};

}  // namespace helper::schema
