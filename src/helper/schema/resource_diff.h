// ResourceDiff: what a resource's custom diff function gets, to adjust the planned change of an
// instance. It reads like a ResourceData whose top level is the diff computed so far plus the
// values the function sets; it can give computed attributes new values (SetNew,
// SetNewComputed), drop their planned changes (Clear) and make a change force the instance's
// replacement (ForceNew).
//
//   base::Status customizeDiff(ResourceDiff& d, const std::any& meta) {
//     if (d.HasChange("value")) RETURN_IF_ERROR(d.SetNewComputed("fqdn"));
//     return base::Ok();
//   }
//
// It works on a private deep copy of the resource's schema map, so ForceNew never touches the
// shared declaration. The configuration, state and diff belong to the diff engine and must
// outlive the ResourceDiff; the diff is changed in place. One call, one thread.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "helper/schema/attr_value.h"
#include "helper/schema/internal/field_reader_diff.h"
#include "helper/schema/internal/field_reader_multi.h"
#include "helper/schema/internal/new_value.h"
#include "helper/schema/internal/resource_differ.h"
#include "helper/schema/schema.h"
#include "vantor/instance_diff.h"
#include "vantor/instance_state.h"
#include "vantor/resource_config.h"

namespace helper::schema {

class ResourceDiff;

// A resource's custom diff function; `meta` is the provider's configured value, passed through
// unchanged. An error fails the plan.
using CustomizeDiffFunc = std::function<base::Status(ResourceDiff& diff, const std::any& meta)>;

class ResourceDiff final : public internal::resourceDiffer {
 public:
  // Over a deep copy of `schema`, the configuration, the prior state (null for a new instance)
  // and the diff computed so far.
  ResourceDiff(const SchemaMap& schema, const vantor::ResourceConfig& config,
               const vantor::InstanceState* state, vantor::InstanceDiff& diff);
  ResourceDiff(const ResourceDiff&) = delete;
  ResourceDiff& operator=(const ResourceDiff&) = delete;

  // Reads, as ResourceData's, of the planned new values.
  vantor::Value Get(std::string_view key) override;
  std::pair<vantor::Value, bool> GetOk(std::string_view key) override;
  std::pair<vantor::Value, bool> GetOkExists(std::string_view key);
  // The prior value and the planned one (a value set here wins).
  std::pair<vantor::Value, vantor::Value> GetChange(std::string_view key) override;
  bool HasChange(std::string_view key) override;
  // The planned value of `key` is known.
  bool NewValueKnown(std::string_view key);
  // The prior state's identifier; empty for a new instance.
  std::string Id() const override;

  // Plans `value` for the computed top-level attribute `key`, replacing its planned change.
  // Fails with "SetNew: invalid key: %s", "SetNew only operates on computed keys - %s is not
  // one" or "Cannot set new diff value for key %s: %s".
  base::Status SetNew(std::string_view key, const AttrValue& value);
  // Plans the computed top-level attribute `key` as not known yet; fails as SetNew does, with
  // "SetNewComputed" in the messages.
  base::Status SetNewComputed(std::string_view key);
  // Drops the planned change of the computed `key` (nested keys too) and of everything under
  // it. Fails with "Clear: invalid key: %s" or "Clear only operates on computed keys - %s is
  // not one".
  base::Status Clear(std::string_view key);
  // Makes the change of `key` replace the instance. Fails with "ForceNew: No changes for %s"
  // or "ForceNew: %s is not a valid key".
  base::Status ForceNew(std::string_view key);

  // The keys of the planned changes that start with `prefix` (as text), in key order.
  std::vector<std::string> GetChangedKeysPrefix(std::string_view prefix) const;
  // The top-level keys given new values, then those marked ForceNew: what the diff engine
  // computes again after the custom diff function.
  std::vector<std::string> UpdatedKeys() const;

  // The framework.

  // The private schema map, with the ForceNew marks.
  const SchemaMap& schemaMap() const { return schema_; }
  // The prior value against the planned one, customized when a value set here covers `key`.
  internal::DiffChangeResult diffChange(std::string_view key) override;

 private:
  struct change {
    internal::getResult old;
    internal::getResult planned;
    bool customized = false;
  };

  internal::getResult get(const internal::FieldAddress& address, std::string_view level);
  internal::getResult getExact(const internal::FieldAddress& address, std::string_view level);
  change getChange(std::string_view key);
  base::Status checkKey(std::string_view key, std::string_view caller, bool nested) const;
  base::Status clear(std::string_view key);
  base::Status setDiff(std::string_view key, const vantor::Value& value, bool computed);
  // A fresh reader of the diff, whose cache would otherwise keep entries that were cleared.
  void readDiff();
  // The schema whose ForceNew governs the entries of `address` in the private copy.
  Schema* forceNewTarget(const internal::Address& address);

  SchemaMap schema_;
  const vantor::InstanceState* state_;
  vantor::InstanceDiff* diff_;
  std::shared_ptr<internal::MultiLevelFieldReader> source_;
  internal::MultiLevelFieldReader multiReader_;
  internal::newValueWriter newWriter_;
  std::set<std::string, std::less<>> updatedKeys_;
  std::set<std::string, std::less<>> forcedNewKeys_;
};

}  // namespace helper::schema
