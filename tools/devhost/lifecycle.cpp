/*
 * Drives a provider through the life of one A record and prints each exchange on the session's
 * output. Run calls begin first, which fetches the schema and configures the provider, and then
 * passes one Instance, a state with its private data, from call to call. Each answer replaces that
 * instance, so a later step works on what the provider last returned. Every call's answer goes
 * through show, which prints it and turns an error in it into a failed status; the first failure
 * ends the run.
 */
#include "devhost/lifecycle.h"

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "devhost/emulator_requests.h"
#include "devhost/proposed_state.h"
#include "devhost/provider_text.h"
#include "devhost/value_text.h"
#include "values/value_json.h"

namespace devhost {
namespace {

using configs::configschema::Block;
using values::DataValue;

constexpr std::string_view kType = "dyn_record";
// The host version that Configure announces.
constexpr std::string_view kHostVersion = "0.0.0-devhost";

// What the host takes from a plan.
struct DecodedPlan {
  DataValue state;
  // Opaque to the host: it comes with the plan and goes back to the provider in the apply of that
  // plan.
  std::string private_data;
  // Set when the plan lists at least one attribute that forces a replacement.
  bool replaces = false;
};

// `json` read as a value of `type`; attributes it leaves out are null.
base::Result<DataValue> valueOf(const std::string& json, const values::DataType& type) {
  auto value = values::DecodeValueJSON(json, type);
  if (!value) return base::Failf("reading %s: %s", json, value.error());
  return value;
}

// Good for one run. The session is held by reference and must outlive the object; the other
// helpers need the schema block that begin stores.
class Lifecycle {
 public:
  Lifecycle(ProviderSession& session, std::string zone, std::string_view name_prefix)
      : s_(session),
        client_(session.client()),
        zone_(std::move(zone)),
        www_(std::string(name_prefix) + "www"),
        web_(std::string(name_prefix) + "web") {}

  base::Status Run() {
    RETURN_IF_ERROR(begin());
    // A null state with no private data stands for a record that does not exist, which makes the
    // first plan a create.
    Instance record{DataValue::Null(block_.ImpliedType()), ""};

    phase("validate the record's configuration");
    ASSIGN_OR_RETURN(const DataValue www, config(www_, "192.0.2.1"));
    ASSIGN_OR_RETURN(auto validated, client_.ValidateResourceTypeConfig(kType, www));
    RETURN_IF_ERROR(show("ValidateResourceTypeConfig", validated));

    phase("create: plan, then apply");
    // The old `record` is the prior state of the call and is then overwritten with the answer.
    ASSIGN_OR_RETURN(record, planAndApply(record, www));

    phase("read: the record as Dyn has it");
    ASSIGN_OR_RETURN(record, read(record));

    phase("update of the value in place: plan, then apply");
    ASSIGN_OR_RETURN(const DataValue updated, config(www_, "192.0.2.2"));
    // Only the address differs from the created record, so this plan is applied directly, without
    // a look at whether it asks for a replacement.
    ASSIGN_OR_RETURN(record, planAndApply(record, updated));

    phase("change of the name: the plan replaces the record");
    ASSIGN_OR_RETURN(const DataValue renamed, config(web_, "192.0.2.2"));
    ASSIGN_OR_RETURN(record, replace(record, renamed));

    // For the zone "example.com" and no prefix this is "web.example.com", and the first import id
    // becomes "A/example.com/web.example.com".
    const std::string fqdn = web_ + "." + zone_;
    phase("import by type/zone/fqdn, then the read that follows an import");
    // The imported instance is shown and read, then dropped; `record` stays the instance that the
    // destroy below works on.
    RETURN_IF_ERROR(import(base::Sprintf("A/%s/%s", zone_, fqdn)));
    phase("import by type/zone/fqdn/id, then its read");
    // The id must be taken after the replacement, because the record created there is the one that
    // now exists.
    const std::string id = record.state.GetAttribute("id").AsString();
    RETURN_IF_ERROR(import(base::Sprintf("A/%s/%s/%s", zone_, fqdn, id)));

    phase("destroy: plan, then apply");
    // A null configuration asks for the destroy.
    ASSIGN_OR_RETURN(record, planAndApply(record, DataValue::Null(block_.ImpliedType())));
    return base::Ok();
  }

 private:
  // The schema, the provider configuration and the login.
  base::Status begin() {
    // The emulator's request log is optional: without it the run goes on and only the request
    // listings are left out.
    if (auto log = EmulatorRequests::FromEnvironment(s_.environment())) {
      emulator_ = std::move(*log);
      // What came before (the emulator's own start) is not this run's.
      RETURN_IF_ERROR(emulator_->Take());
    } else {
      s_.out() << "    (the Dyn API requests are not shown: " << log.error().message() << ")\n";
    }

    phase("schema");
    ASSIGN_OR_RETURN(GetSchemaAnswer schema, client_.GetSchema());
    RETURN_IF_ERROR(show("GetSchema", schema));
    const Block* block = schema.schemas.Resource(kType);
    if (block == nullptr) return base::Failf("the provider has no resource type %q", kType);
    // Copied because `schema` is local to this method, while the block is needed for the rest of
    // the run.
    block_ = *block;

    phase("prepare the provider configuration (the settings come from the environment)");
    // An empty object makes all provider attributes null, which leaves the settings to the
    // plug-in's environment.
    ASSIGN_OR_RETURN(const DataValue unset, valueOf("{}", schema.schemas.provider.ImpliedType()));
    ASSIGN_OR_RETURN(auto prepared, client_.PrepareProviderConfig(unset));
    RETURN_IF_ERROR(show("PrepareProviderConfig", prepared));
    if (!prepared.prepared_config.ok()) return base::Fail("no prepared configuration came back");

    phase("configure: the provider logs in to Dyn");
    // Configure gets the prepared configuration, not `unset`, so whatever the provider filled in
    // while preparing takes effect.
    ASSIGN_OR_RETURN(auto configured,
                     client_.Configure(*prepared.prepared_config.value, kHostVersion));
    return show("Configure", configured);
  }

  // The configuration of the A record `name` in the zone.
  base::Result<DataValue> config(std::string_view name, std::string_view address) const {
    // The ttl is a JSON string here, not a number. Attributes of the schema that are not listed
    // become null in valueOf.
    nlohmann::json record = {
        {"zone", zone_}, {"name", name}, {"type", "A"}, {"value", address}, {"ttl", "3600"}};
    return valueOf(record.dump(), block_.ImpliedType());
  }

  // Sends the prior state, the configuration and the proposed state computed from both. The prior
  // state is null for a create, the configuration for a destroy.
  base::Result<DecodedPlan> plan(const Instance& prior, const DataValue& config) {
    const DataValue proposed = ProposedNewState(block_, prior.state, config);
    ASSIGN_OR_RETURN(auto planned, client_.PlanResourceChange(kType, prior.state, proposed, config,
                                                              prior.private_data));
    // Shown before the planned state is checked, so that an error reported by the provider is
    // printed and returned ahead of the more general message below.
    RETURN_IF_ERROR(show("PlanResourceChange", planned));
    if (!planned.planned_state.ok()) return base::Fail("no planned state came back");
    return DecodedPlan{*planned.planned_state.value, planned.response.planned_private(),
                       !planned.requires_replace.empty()};
  }

  // `prior` and `config` must be the ones the plan was made from. The private data sent is the
  // plan's, not that of `prior`.
  base::Result<Instance> apply(const Instance& prior, const DecodedPlan& planned,
                               const DataValue& config) {
    ASSIGN_OR_RETURN(auto applied, client_.ApplyResourceChange(kType, prior.state, planned.state,
                                                               config, planned.private_data));
    RETURN_IF_ERROR(show("ApplyResourceChange", applied));
    if (!applied.new_state.ok()) return base::Fail("no new state came back");
    return Instance{*applied.new_state.value, applied.response.private_()};
  }

  base::Result<Instance> planAndApply(const Instance& prior, const DataValue& config) {
    ASSIGN_OR_RETURN(DecodedPlan planned, plan(prior, config));
    return apply(prior, planned, config);
  }

  base::Result<Instance> read(const Instance& current) {
    ASSIGN_OR_RETURN(auto refreshed,
                     client_.ReadResource(kType, current.state, current.private_data));
    RETURN_IF_ERROR(show("ReadResource", refreshed));
    if (!refreshed.new_state.ok()) return base::Fail("no new state came back");
    return Instance{*refreshed.new_state.value, refreshed.response.private_()};
  }

  // As a host replaces an instance: the plan that shows the replacement, then the destroy of
  // the old one and the create of the new one, each planned and applied on its own.
  base::Result<Instance> replace(const Instance& old, const DataValue& config) {
    // This plan is only asked whether it replaces; its planned state is never applied. The two
    // halves below make plans of their own.
    ASSIGN_OR_RETURN(DecodedPlan change, plan(old, config));
    if (!change.replaces) return base::Fail("the plan of a new name does not replace the record");
    // The create starts from nothing: neither the state nor the private data of the old record may
    // reach it.
    const Instance none{DataValue::Null(block_.ImpliedType()), ""};
    const DataValue destroyed = DataValue::Null(block_.ImpliedType());
    phase("replacement, first half: destroy the old record");
    // The old record must be gone before the new one is created; if the destroy fails, no create
    // is tried.
    RETURN_IF_ERROR(planAndApply(old, destroyed));
    phase("replacement, second half: create the new record");
    return planAndApply(none, config);
  }

  base::Result<Instance> import(const std::string& id) {
    ASSIGN_OR_RETURN(auto imported, client_.ImportResourceState(kType, id));
    RETURN_IF_ERROR(show("ImportResourceState", imported));
    // Both conditions guard the access to element 0 below and the use of its state value.
    if (imported.imported.size() != 1 || !imported.imported[0].state.ok()) {
      return base::Fail("the import did not answer one decodable instance");
    }
    return read({*imported.imported[0].state.value, imported.imported[0].private_data});
  }

  void phase(std::string_view title) { s_.out() << "  --> " << title << "\n"; }

  // Prints the call's exchange and the Dyn requests it caused; fails when its answer carries an
  // error.
  template <class Answer>
  base::Status show(std::string_view method, const Answer& answer) {
    s_.out() << "   -> " << method << "\n" << ExchangeText(answer);
    if (emulator_ != nullptr) {
      // Taken after each call, and once in begin, so that the list holds the requests of this call
      // alone.
      ASSIGN_OR_RETURN(std::vector<EmulatorRequest> requests, emulator_->Take());
      s_.out() << "    Dyn API requests\n"
               << "      " << IndentFollowingLines(EmulatorRequestsText(requests), 6) << "\n";
    }
    // Checked last, so that a failed call is still printed together with the requests it caused.
    if (answer.HasErrors()) return base::Fail("the plug-in answered with an error");
    return base::Ok();
  }

  ProviderSession& s_;
  ProviderClient& client_;
  const std::string zone_;
  const std::string www_;
  const std::string web_;
  // Empty until begin has found the resource type; its implied type shapes the configurations and
  // the null states.
  Block block_;
  // Null when no emulator log could be opened.
  std::unique_ptr<EmulatorRequests> emulator_;
};

}  // namespace

base::Status RunLifecycle(ProviderSession& session, std::string_view zone,
                          std::string_view name_prefix) {
  return Lifecycle(session, std::string(zone), name_prefix).Run();
}

}  // namespace devhost
