#include "dyn/internal/resource_dyn_record.h"

#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dyn/internal/record_checks.h"
#include "dynapi/convenient_client.h"
#include "dynapi/record.h"
#include "dynapi/record_types.h"
#include "dynapi/transport.h"
#include "helper/logging/plain_logger.h"
#include "helper/schema/meta.h"
#include "helper/schema/resource_diff.h"

namespace dyn::internal {

using dynapi::ConvenientClient;
using dynapi::Record;
using helper::schema::ResourceData;
using helper::schema::Schema;

namespace {

// Serialises the record operations of the whole process against the API.
std::mutex& resourceLock() {
  static std::mutex lock;
  return lock;
}

std::string get(ResourceData& d, std::string_view key) { return d.Get(key).string_value(); }

// A failed Set of a declared string attribute cannot happen; it is ignored.
void set(ResourceData& d, std::string_view key, const std::string& value) {
  (void)d.Set(key, value);
}

Schema attribute(bool required, bool optional, bool computed, bool force_new,
                 std::string description) {
  Schema s;
  s.Type = helper::schema::TypeString;
  s.Required = required;
  s.Optional = optional;
  s.Computed = computed;
  s.ForceNew = force_new;
  s.Description = std::move(description);
  return s;
}

// "A, AAAA, ... or TXT".
std::string supportedTypes() {
  const auto types = dynapi::SupportedRecordTypes();
  std::string list;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) list += i + 1 == types.size() ? " or " : ", ";
    list += types[i];
  }
  return list;
}

// No change when the configuration leaves the name empty and the state holds the zone's name,
// as an apex record reads back.
bool suppressNameDiff(std::string_view, std::string_view old_value, std::string_view new_value,
                      ResourceData* d) {
  if (old_value == new_value) return true;
  return new_value.empty() && old_value == get(*d, "zone");
}

// Whether two values of a record of `type` are the same data, in the same or another form: for
// CNAME, NS and MX a value with and without its trailing dot; for the types whose value is split
// into fields, the same fields (a host name field with and without its trailing dot, a number
// with leading zeros, a character-string quoted or not).
bool sameValue(std::string_view type, std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (type == "CNAME" || type == "NS" || type == "MX") {
    auto undotted = [](std::string_view v) {
      return v.ends_with('.') ? v.substr(0, v.size() - 1) : v;
    };
    return undotted(a) == undotted(b);
  }
  return dynapi::SameRecordData(type, a, b);
}

// No change for another form of the same data (see sameValue).
bool suppressValueDiff(std::string_view, std::string_view old_value, std::string_view new_value,
                       ResourceData* d) {
  return sameValue(get(*d, "type"), old_value, new_value);
}

base::Result<const ConvenientClient*> client(const std::any& meta) {
  return helper::schema::MetaAs<ConvenientClient>(meta);
}

base::Status resourceDynRecordRead(ResourceData& d, const std::any& meta);

// The zones where a change was sent (a create, update or delete, carried out or not) and no
// publish went through since: changes of this session may be pending there, and the session
// shows them as if they were live, so the next read in the zone publishes it first. Guarded by
// the resource lock.
std::set<std::string>& unpublishedZones() {
  static std::set<std::string> zones;
  return zones;
}

// Called with the resource lock held.
base::Status publishZone(const ConvenientClient& c, const std::string& zone) {
  if (base::Status published = c.PublishZone(zone); !published) {
    unpublishedZones().insert(zone);
    return base::Failf("Failed to publish Dyn zone: %s", published.error());
  }
  unpublishedZones().erase(zone);
  return base::Ok();
}

// Publishes `zone` when a change there may be unpublished (see unpublishedZones).
base::Status publishPending(const ConvenientClient& c, const std::string& zone) {
  if (!unpublishedZones().contains(zone)) return base::Ok();
  return publishZone(c, zone);
}

// Whether `found`, read from Dyn, holds the data of `sent` (its TTL too, when one was sent). The
// value is compared as the plan compares two values of the type, since Dyn holds the record's
// data and reads it back in one form of it, whatever form was sent.
bool holdsSent(const Record& found, const Record& sent) {
  return sameValue(sent.Type, found.Value, sent.Value) &&
         (sent.TTL.empty() || found.TTL == sent.TTL);
}

// Whether Dyn may have carried a request out that failed with `why`: its answer was lost, or it
// was a failure on Dyn's side. A refusal (4xx) never was.
bool mayBeCarriedOut(const base::Error& why) {
  return dynapi::IsAnswerLost(why) || dynapi::IsServerFailure(why);
}

// After a create whose answer was lost: whether the API made the record after all. Only a record
// of the type at the fqdn whose data reads back as the data sent (in whatever form it was sent)
// can be the one made, so records that were there before with other data are never taken; the
// newest such record wins, and its identifier is set in `record`. Any failure to find out counts
// as not made.
bool findLostRecord(const ConvenientClient& c, Record& record) {
  auto ids = c.GetRecordIDs(record);
  if (!ids) return false;
  for (auto id = ids->rbegin(); id != ids->rend(); ++id) {
    Record found{
        .ID = *id,
        .Zone = record.Zone,
        .Name = "",
        .Value = "",
        .Type = record.Type,
        .FQDN = record.FQDN,
        .TTL = "",
    };
    if (!c.GetRecord(found)) continue;
    if (holdsSent(found, record)) {
      record.ID = *id;
      return true;
    }
  }
  return false;
}

// Whether the record is gone from Dyn: the listing of its name, which shows that the zone and the
// session are fine, no longer holds its identifier. Without an fqdn nothing is listed.
bool confirmedGone(const ConvenientClient& c, const Record& record) {
  if (record.FQDN.empty() || record.ID.empty()) return false;
  auto ids = c.GetRecordIDs(record);
  return ids && std::find(ids->begin(), ids->end(), record.ID) == ids->end();
}

// The last of the identifiers listed at the record's name, as GetRecordID takes it.
base::Status takeLastListed(const std::vector<std::string>& ids, Record& record) {
  for (const std::string& id : ids) helper::logging::Printf("[INFO] Found Dyn record ID: %s", id);
  if (ids.empty()) return base::Fail("Failed to find Dyn record id!");
  record.ID = ids.back();
  return base::Ok();
}

// After an update whose answer named no identifier: the record keeps its own while the listing
// of its name still holds it, so an update never takes over another record of the type at the
// name; otherwise it moved, and, as after a create, the newest record listed there is it.
base::Status findUpdatedRecord(const ConvenientClient& c, Record& record) {
  ASSIGN_OR_RETURN(const std::vector<std::string> ids, c.GetRecordIDs(record));
  if (std::find(ids.begin(), ids.end(), record.ID) != ids.end()) return base::Ok();
  return takeLastListed(ids, record);
}

// Keeps a record that the create made in the state: the instance stays (marked for replacement)
// rather than leaving a record behind that the next apply would make a second time. `fqdn` is set
// so that the delete reaches an apex record too.
void keepMadeRecord(ResourceData& d, const Record& record) {
  if (record.ID.empty()) return;
  d.SetId(record.ID);
  set(d, "fqdn", record.FQDN);
}

// The attributes of a record as Dyn holds it, in the order a read sets them.
void setRead(ResourceData& d, const Record& record) {
  set(d, "zone", record.Zone);
  set(d, "fqdn", record.FQDN);
  set(d, "name", record.Name);
  set(d, "type", record.Type);
  set(d, "ttl", record.TTL);
  set(d, "value", record.Value);
}

// A create's or an update's answer that holds the whole record of `id` reads as a read of it
// would, so it stands in for the read-back and saves its request.
bool tookAnswerAsRead(ResourceData& d, const dynapi::AnsweredRecord& answered,
                      const std::string& id) {
  if (!answered.Whole || answered.Whole->ID != id) return false;
  setRead(d, *answered.Whole);
  return true;
}

// The record as Dyn holds it now, or nullopt when Dyn has no such record.
base::Result<std::optional<Record>> readNow(const ConvenientClient& c, const Record& record) {
  Record found{
      .ID = record.ID,
      .Zone = record.Zone,
      .Name = "",
      .Value = "",
      .Type = record.Type,
      .FQDN = record.FQDN,
      .TTL = "",
  };
  if (base::Status read = c.GetRecord(found); !read) {
    if (dynapi::IsNotFound(read.error())) return std::optional<Record>();
    return base::Failf("Couldn't find Dyn record: %s", read.error());
  }
  return std::optional<Record>(std::move(found));
}

// Whether a change sent to Dyn is there: `send` sent it and published the zone.
using Landed = std::function<base::Result<bool>()>;

// Dyn drops a session's unpublished changes when the session ends, and the client then logs in
// again: a change sent in one session and published in the next is gone. `send` sends the change
// `what` and publishes it; when a new session was opened on the way, `landed` reads whether the
// change made it, and one that did not is sent and published once more.
base::Status publishedInItsSession(const ConvenientClient& c, std::string_view what,
                                   const std::function<base::Status()>& send,
                                   const Landed& landed) {
  for (int round = 1;; ++round) {
    const uint64_t session = c.SessionNumber();
    RETURN_IF_ERROR(send());
    if (c.SessionNumber() == session) return base::Ok();
    ASSIGN_OR_RETURN(const bool there, landed());
    if (there) return base::Ok();
    if (round == 2) {
      return base::Failf(
          "Failed to publish Dyn zone: Dyn ended the session before the record %s was "
          "published, twice, and dropped the change with it",
          what);
    }
    helper::logging::Printf(
        "[WARN] Dyn ended the session before the record %s was published, which dropped it; "
        "sending it again",
        what);
  }
}

// The create and its publish. When a step after the create fails, the record it made is kept in
// `d`.
base::Status createAndPublish(const ConvenientClient& c, ResourceData& d, Record& record,
                              dynapi::AnsweredRecord& answered) {
  unpublishedZones().insert(record.Zone);
  if (base::Status created = c.CreateRecord(record, &answered); !created) {
    // A lost answer, or a failure on Dyn's side, may come after Dyn made the record; a refusal
    // (4xx) never does.
    const base::Error& why = created.error();
    if (!mayBeCarriedOut(why) || !findLostRecord(c, record)) {
      return base::Failf("Failed to create Dyn record: %s", why);
    }
    helper::logging::Printf(
        dynapi::IsAnswerLost(why)
            ? "[WARN] The answer to the Dyn record create was lost, but the record was made: %s"
            : "[WARN] Dyn answered the record create with an error, but the record was made: %s",
        record.ID);
  }
  // The record exists at Dyn now, under the identifier the create's answer gave it. Only an
  // answer without one leaves it to the listing, whose last entry of the type at the name is the
  // newest record there. When a later step fails, the record is kept by what is known of it.
  const bool answered_id = !record.ID.empty();
  if (base::Status published = publishZone(c, record.Zone); !published) {
    if (!answered_id) (void)c.GetRecordID(record);
    keepMadeRecord(d, record);
    return published;
  }
  if (!answered_id) {
    if (base::Status found = c.GetRecordID(record); !found) {
      keepMadeRecord(d, record);
      return found;
    }
  }
  return base::Ok();
}

base::Status resourceDynRecordCreate(ResourceData& d, const std::any& meta) {
  ASSIGN_OR_RETURN(const ConvenientClient* c, client(meta));
  std::unique_lock lock(resourceLock());
  Record record{
      .ID = "",
      .Zone = get(d, "zone"),
      .Name = get(d, "name"),
      .Value = get(d, "value"),
      .Type = get(d, "type"),
      .FQDN = "",
      .TTL = get(d, "ttl"),
  };
  helper::logging::Printf("[DEBUG] Dyn record create configuration: %#v", record);
  dynapi::AnsweredRecord answered;
  const auto send = [&] {
    record.ID.clear();
    record.FQDN.clear();
    answered = {};
    return createAndPublish(*c, d, record, answered);
  };
  const Landed made = [&]() -> base::Result<bool> {
    auto found = readNow(*c, record);
    if (!found) keepMadeRecord(d, record);
    ASSIGN_OR_RETURN(const std::optional<Record> there, std::move(found));
    return there.has_value();
  };
  RETURN_IF_ERROR(publishedInItsSession(*c, "create", send, made));
  d.SetId(record.ID);
  if (tookAnswerAsRead(d, answered, record.ID)) return base::Ok();
  lock.unlock();
  return resourceDynRecordRead(d, meta);
}

base::Status resourceDynRecordRead(ResourceData& d, const std::any& meta) {
  ASSIGN_OR_RETURN(const ConvenientClient* c, client(meta));
  std::lock_guard lock(resourceLock());
  Record record{
      .ID = d.Id(),
      .Zone = get(d, "zone"),
      .Name = get(d, "name"),
      .Value = "",
      .Type = get(d, "type"),
      .FQDN = get(d, "fqdn"),
      .TTL = get(d, "ttl"),
  };
  if (base::Status pending = publishPending(*c, record.Zone); !pending) {
    return base::Failf("Couldn't find Dyn record: %s", pending.error());
  }
  if (base::Status found = c->GetRecord(record); !found) {
    // A record deleted at Dyn is gone from the state, so that the next plan makes it again. The
    // deletion may be one of this session's whose publish failed: the zone is published first,
    // so that the record is not left live with nothing in the state to delete it.
    if (dynapi::IsNotFound(found.error()) && confirmedGone(*c, record)) {
      if (base::Status published = publishZone(*c, record.Zone); !published) {
        return base::Failf("Couldn't find Dyn record: %s", published.error());
      }
      helper::logging::Printf("[WARN] The Dyn record is gone: %s, %s", record.FQDN, record.ID);
      d.SetId("");
      return base::Ok();
    }
    return base::Failf("Couldn't find Dyn record: %s", found.error());
  }
  setRead(d, record);
  return base::Ok();
}

// Whether the record at `record.ID` holds what `record` sent; any failure to find out counts as
// not.
bool updateMade(const ConvenientClient& c, const Record& record) {
  const base::Result<std::optional<Record>> there = readNow(c, record);
  return there && *there && holdsSent(**there, record);
}

// The update of the record at `record.ID` and its publish; `record.ID` and `d`'s identifier
// become the one Dyn gave the record.
base::Status updateAndPublish(const ConvenientClient& c, ResourceData& d, Record& record,
                              dynapi::AnsweredRecord& answered) {
  unpublishedZones().insert(record.Zone);
  // Until Dyn has the new values, the state keeps the old ones: a refused update changes nothing.
  // One whose answer was lost most likely reached Dyn, so the values sent stand.
  d.Partial(true);
  if (base::Status updated = c.UpdateRecord(record, &answered); !updated) {
    // An update that Dyn may have carried out went through when the record holds what was sent.
    const base::Error& why = updated.error();
    if (!mayBeCarriedOut(why) || !updateMade(c, record)) {
      if (dynapi::IsAnswerLost(why)) d.Partial(false);
      return base::Failf("Failed to update Dyn record: %s", why);
    }
    helper::logging::Printf(
        dynapi::IsAnswerLost(why)
            ? "[WARN] The answer to the Dyn record update was lost, but the record was changed: %s"
            : "[WARN] Dyn answered the record update with an error, but the record was changed: "
              "%s",
        record.ID);
  }
  d.Partial(false);
  // The record's identifier is the one the answer names (the API may move a record to a new one).
  if (!answered.ID.empty()) {
    record.ID = answered.ID;
    d.SetId(record.ID);
  }
  RETURN_IF_ERROR(publishZone(c, record.Zone));
  if (answered.ID.empty()) {
    RETURN_IF_ERROR(findUpdatedRecord(c, record));
    d.SetId(record.ID);
  }
  return base::Ok();
}

base::Status resourceDynRecordUpdate(ResourceData& d, const std::any& meta) {
  ASSIGN_OR_RETURN(const ConvenientClient* c, client(meta));
  std::unique_lock lock(resourceLock());
  Record record{
      .ID = d.Id(),
      .Zone = get(d, "zone"),
      .Name = get(d, "name"),
      .Value = get(d, "value"),
      .Type = get(d, "type"),
      .FQDN = "",
      .TTL = get(d, "ttl"),
  };
  // An apex record is the zone itself, as create makes it; after a read its name holds the
  // zone's name. Any other record's fqdn is derived by the update as name.zone.
  if (record.Name.empty() || record.Name == record.Zone) record.FQDN = record.Zone;
  helper::logging::Printf("[DEBUG] Dyn record update configuration: %#v", record);
  // An update that was dropped left the record as it was, under its identifier of before.
  const std::string prior_id = record.ID;
  dynapi::AnsweredRecord answered;
  const auto send = [&] {
    record.ID = prior_id;
    answered = {};
    return updateAndPublish(*c, d, record, answered);
  };
  const Landed changed = [&]() -> base::Result<bool> {
    ASSIGN_OR_RETURN(const std::optional<Record> there, readNow(*c, record));
    return there && holdsSent(*there, record);
  };
  RETURN_IF_ERROR(publishedInItsSession(*c, "update", send, changed));
  if (tookAnswerAsRead(d, answered, record.ID)) return base::Ok();
  lock.unlock();
  return resourceDynRecordRead(d, meta);
}

// The delete and its publish.
base::Status deleteAndPublish(const ConvenientClient& c, Record& record) {
  unpublishedZones().insert(record.Zone);
  if (base::Status deleted = c.DeleteRecord(record); !deleted) {
    // A record already gone (deleted by an earlier try whose answer was lost, or outside, or by
    // this one before Dyn failed to answer it) is deleted; the publish that follows makes that
    // live.
    const base::Error& why = deleted.error();
    if (!(dynapi::IsNotFound(why) || mayBeCarriedOut(why)) || !confirmedGone(c, record)) {
      return base::Failf("Failed to delete Dyn record: %s", why);
    }
    helper::logging::Printf("[WARN] The Dyn record was already gone: %s, %s", record.FQDN,
                            record.ID);
  }
  return publishZone(c, record.Zone);
}

base::Status resourceDynRecordDelete(ResourceData& d, const std::any& meta) {
  ASSIGN_OR_RETURN(const ConvenientClient* c, client(meta));
  std::lock_guard lock(resourceLock());
  Record record{
      .ID = d.Id(),
      .Zone = get(d, "zone"),
      .Name = get(d, "name"),
      .Value = "",
      .Type = get(d, "type"),
      .FQDN = get(d, "fqdn"),
      .TTL = "",
  };
  helper::logging::Printf("[INFO] Deleting Dyn record: %s, %s", record.FQDN, record.ID);
  const Landed gone = [&]() -> base::Result<bool> {
    ASSIGN_OR_RETURN(const std::optional<Record> there, readNow(*c, record));
    return !there.has_value();
  };
  return publishedInItsSession(
      *c, "delete", [&] { return deleteAndPublish(*c, record); }, gone);
}

// The identifier of the one record of the type at the fqdn. With several there, taking any of
// them could give two instances one record, so the import asks for the identifier instead.
base::Status findOnlyRecord(const ConvenientClient& c, Record& record) {
  ASSIGN_OR_RETURN(const std::vector<std::string> ids, c.GetRecordIDs(record));
  if (ids.size() > 1) {
    std::string listed;
    for (const std::string& id : ids) listed += (listed.empty() ? "" : ", ") + id;
    return base::Failf(
        "Found %d Dyn records of type %s at %s (ids %s); import one of them as "
        "{type}/{zone}/{fqdn}/{id}",
        ids.size(), record.Type, record.FQDN, listed);
  }
  return takeLastListed(ids, record);
}

// The import identifier: type/zone/fqdn, optionally followed by /record-identifier.
base::Result<std::vector<std::shared_ptr<ResourceData>>> resourceDynRecordImportState(
    std::shared_ptr<ResourceData> d, const std::any& meta) {
  ASSIGN_OR_RETURN(const ConvenientClient* c, client(meta));
  std::vector<std::string> parts;
  const std::string id = d->Id();
  for (size_t start = 0;;) {
    const size_t slash = id.find('/', start);
    parts.push_back(id.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) {
    return base::Fail("invalid id provided, expected format: {type}/{zone}/{fqdn}[/{id}]");
  }
  // A type Dyn does not serve, or spells otherwise, is refused as a plan refuses it, before any
  // request.
  if (helper::schema::ValidateResult checked =
          checkRecordType(vantor::Value::String(parts[0]), "type");
      !checked.Errors.empty()) {
    return base::Fail(checked.Errors.front().message());
  }
  Record record{
      .ID = parts.size() == 4 ? parts[3] : "",
      .Zone = parts[1],
      .Name = "",
      .Value = "",
      .Type = parts[0],
      .FQDN = parts[2],
      .TTL = "",
  };

  if (!record.ID.empty()) {
    RETURN_IF_ERROR(c->GetRecord(record));
  } else {
    RETURN_IF_ERROR(findOnlyRecord(*c, record));
  }
  d->SetId(record.ID);
  set(*d, "name", record.Name);
  set(*d, "zone", record.Zone);
  set(*d, "value", record.Value);
  set(*d, "type", record.Type);
  set(*d, "fqdn", record.FQDN);
  set(*d, "ttl", record.TTL);
  return std::vector<std::shared_ptr<ResourceData>>{std::move(d)};
}

// A zone's SOA record comes with the zone: Dyn refuses to create one, so a plan that would is
// refused, before any request. A SOA imported into the state plans its updates as any record.
base::Status refuseSOACreate(helper::schema::ResourceDiff& d, const std::any&) {
  if (!d.Id().empty() || !d.NewValueKnown("type")) return base::Ok();
  if (d.Get("type").string_value() != "SOA") return base::Ok();
  return base::Fail(
      "type: \"SOA\": a SOA record comes with its zone and cannot be created; import the "
      "zone's own (SOA/{zone}/{zone}) to change it");
}

}  // namespace

helper::schema::Resource resourceDynRecord() {
  helper::schema::Resource r;
  // The same words as the argument and attribute lists of docs/resources/record.md.
  r.Schema = {
      {"zone", attribute(true, false, false, true,
                         "The zone the record belongs to, for example example.com. It must "
                         "already exist at Dyn.")},
      {"name", attribute(false, true, false, true,
                         "The record's name inside the zone, without the zone: www for "
                         "www.example.com. Left out or empty, the record is at the zone's apex, "
                         "and a read then gives the zone's name here.")},
      {"fqdn", attribute(false, false, true, false,
                         "The record's full name: name and zone joined by a dot, or the zone "
                         "itself for a record at the apex.")},
      {"type", attribute(true, false, false, true,
                         "The record type, spelled as Dyn spells it: " + supportedTypes() +
                             ". A SOA record comes with its zone: it can be imported and "
                             "changed, not created.")},
      {"value", attribute(true, false, false, false,
                          "The record's data in its zone-file form: its fields in the order of "
                          "the record type, separated by one blank (for MX the preference and "
                          "the mail exchanger, 10 mail.example.com.). A TXT or SPF value is its "
                          "text without quotes.")},
      {"ttl", attribute(false, true, true, false,
                        "The record's time to live in seconds, a whole number from 0 to "
                        "2147483647 written as text (\"3600\"). Left out, Dyn gives the record "
                        "the zone's default, which a read then gives here.")},
  };
  r.IDDescription = "Dyn's identifier of the record.";
  r.Schema["zone"].ValidateFunc = checkNameText;
  r.Schema["name"].ValidateFunc = checkNameText;
  r.Schema["type"].ValidateFunc = checkRecordType;
  r.Schema["ttl"].ValidateFunc = checkTTL;
  r.ValidateConfig = checkRecordValue;
  r.Schema["name"].DiffSuppressFunc = suppressNameDiff;
  r.Schema["value"].DiffSuppressFunc = suppressValueDiff;
  r.CustomizeDiff = refuseSOACreate;
  r.Create = resourceDynRecordCreate;
  r.Read = resourceDynRecordRead;
  r.Update = resourceDynRecordUpdate;
  r.Delete = resourceDynRecordDelete;
  r.Importer = std::make_shared<const helper::schema::ResourceImporter>(
      helper::schema::ResourceImporter{.State = resourceDynRecordImportState});
  return r;
}

}  // namespace dyn::internal
