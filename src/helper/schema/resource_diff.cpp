#include "helper/schema/resource_diff.h"

#include "base/format.h"
#include "helper/schema/internal/field_reader_config.h"
#include "helper/schema/internal/field_reader_map.h"
#include "helper/schema/internal/get_result.h"
#include "helper/schema/resource.h"

using helper::schema::internal::Address;
using helper::schema::internal::addrToSchema;
using helper::schema::internal::BasicMapReader;
using helper::schema::internal::childAddrOf;
using helper::schema::internal::ConfigFieldReader;
using helper::schema::internal::DiffChangeResult;
using helper::schema::internal::DiffFieldReader;
using helper::schema::internal::FieldAddress;
using helper::schema::internal::getResult;
using helper::schema::internal::MapFieldReader;
using helper::schema::internal::MultiLevelFieldReader;
using helper::schema::internal::newValueReader;
using helper::schema::internal::SchemaPtr;
using helper::schema::internal::splitAddress;

namespace helper::schema {
namespace {

using internal::finalizeResult;
using internal::isSetValue;

// The state reader is handed the address of its map, so the fallback for a state without
// attributes has to outlive the constructor; a static does, a local would not.
const vantor::Flatmap& emptyFlatmap() {
  static const vantor::Flatmap kEmpty;
  return kEmpty;
}

}  // namespace

ResourceDiff::ResourceDiff(const SchemaMap& schema, const vantor::ResourceConfig& config,
                           const vantor::InstanceState* state, vantor::InstanceDiff& diff)
    : schema_(DeepCopy(schema)),
      state_(state),
      diff_(&diff),
      source_(std::make_shared<MultiLevelFieldReader>()),
      newWriter_(schema_) {
  // source_ holds only the prior state and the configuration. It is the base on which
  // DiffFieldReader applies the diff, so it must not contain the diff itself.
  source_->Levels = {"state", "config"};
  if (state_ != nullptr) {
    const vantor::Flatmap& attributes = state_->Attributes ? *state_->Attributes : emptyFlatmap();
    source_->Readers.emplace(
        "state", std::make_shared<MapFieldReader>(BasicMapReader::View(&attributes), schema_));
  }
  source_->Readers.emplace("config", std::make_shared<ConfigFieldReader>(config, schema_));
  // The reader map is copied, so the "diff" and "newDiff" readers added next stay out of source_.
  multiReader_.Readers = source_->Readers;
  readDiff();
  multiReader_.Readers.emplace("newDiff", std::make_shared<newValueReader>(newWriter_, schema_));
  multiReader_.Levels = {"state", "config", "diff", "newDiff"};
}

void ResourceDiff::readDiff() {
  // insert_or_assign rather than emplace, because clear calls this again and the earlier reader
  // has to be replaced.
  multiReader_.Readers.insert_or_assign(
      "diff", std::make_shared<DiffFieldReader>(*diff_, source_, schema_));
}

getResult ResourceDiff::get(const FieldAddress& address, std::string_view level) {
  // Every level reads under the private schema map: the address is resolved once for all.
  auto result = multiReader_.ReadFieldMerge(address, level);
  if (!result) base::ThrowProgrammingError(result.error().message());
  return finalizeResult(address.Schemas(schema_), std::move(*result));
}

getResult ResourceDiff::getExact(const FieldAddress& address, std::string_view level) {
  auto result = multiReader_.ReadFieldExact(address, level);
  if (!result) base::ThrowProgrammingError(result.error().message());
  return finalizeResult(address.Schemas(schema_), std::move(*result));
}

ResourceDiff::change ResourceDiff::getChange(std::string_view key) {
  const Address segments = splitAddress(key);
  const FieldAddress address(segments, schema_);
  change out;
  out.old = get(address, "state");
  // A value set here is the whole truth for its key: lower levels must not fill it in.
  for (const std::string& updated : updatedKeys_) {
    if (childAddrOf(key, updated)) {
      out.planned = getExact(address, "newDiff");
      out.customized = true;
      return out;
    }
  }
  out.planned = get(address, "newDiff");
  return out;
}

vantor::Value ResourceDiff::Get(std::string_view key) { return GetOk(key).first; }

std::pair<vantor::Value, bool> ResourceDiff::GetOk(std::string_view key) {
  getResult r = get(splitAddress(key), "newDiff");
  const bool ok = isSetValue(r);
  return {std::move(r.Value), ok};
}

std::pair<vantor::Value, bool> ResourceDiff::GetOkExists(std::string_view key) {
  getResult r = get(splitAddress(key), "newDiff");
  // Unlike GetOk this does not test for the zero value, so an existing false, 0 or empty text
  // still gives true. A value that is not known yet gives false.
  return {std::move(r.Value), r.Exists && !r.Computed};
}

std::pair<vantor::Value, vantor::Value> ResourceDiff::GetChange(std::string_view key) {
  change c = getChange(key);
  return {std::move(c.old.Value), std::move(c.planned.Value)};
}

bool ResourceDiff::HasChange(std::string_view key) {
  auto [o, n] = GetChange(key);
  return o != n;
}

bool ResourceDiff::NewValueKnown(std::string_view key) {
  return !get(splitAddress(key), "newDiff").Computed;
}

std::string ResourceDiff::Id() const { return state_ != nullptr ? state_->ID : std::string(); }

DiffChangeResult ResourceDiff::diffChange(std::string_view key) {
  change c = getChange(key);
  DiffChangeResult out;
  if (c.old.Exists) out.Old = std::move(c.old.Value);
  auto removed = diff_->Attributes.find(key);
  const bool is_removed = removed != diff_->Attributes.end() && removed->second != nullptr &&
                          removed->second->NewRemoved;
  if (c.planned.Exists && !is_removed) out.New = std::move(c.planned.Value);
  out.Changed = out.Old != out.New;
  out.Computed = c.planned.Computed;
  out.Customized = c.customized;
  return out;
}

base::Status ResourceDiff::checkKey(std::string_view key, std::string_view caller,
                                    bool nested) const {
  const Schema* schema = nullptr;
  SchemaPtr keep;
  if (nested) {
    const std::vector<SchemaPtr> schema_list = addrToSchema(splitAddress(key), schema_);
    if (!schema_list.empty()) {
      keep = schema_list.back();
      schema = keep.get();
    }
  } else if (auto it = schema_.find(key); it != schema_.end()) {
    schema = &it->second;
  }
  if (schema == nullptr) return base::Failf("%s: invalid key: %s", caller, key);
  if (!schema->Computed) {
    return base::Failf("%s only operates on computed keys - %s is not one", caller, key);
  }
  return base::Ok();
}

base::Status ResourceDiff::clear(std::string_view key) {
  if (addrToSchema(splitAddress(key), schema_).empty()) {
    return base::Failf("%s is not a valid key", key);
  }
  // The key itself and what lies under it; "name" must not clear "name_prefix".
  auto& attributes = diff_->Attributes;
  // Keys sharing a text prefix are adjacent in the ordered map, so the walk starts at the first
  // candidate and stops at the first key without the prefix. Erasing yields the next iterator,
  // which keeps the loop valid.
  for (auto it = attributes.lower_bound(key);
       it != attributes.end() && it->first.starts_with(key);) {
    it = childAddrOf(it->first, key) ? attributes.erase(it) : std::next(it);
  }
  // The next read has to go through a reader built on the reduced diff.
  readDiff();
  return base::Ok();
}

base::Status ResourceDiff::setDiff(std::string_view key, const vantor::Value& value,
                                   bool computed) {
  // Clearing comes first so that entries of the old plan, such as extra list elements, do not
  // remain beside the new value. If the write then fails, the cleared entries are not restored and
  // the key is not recorded.
  RETURN_IF_ERROR(clear(key));
  if (auto written = newWriter_.WriteField(splitAddress(key), value, computed); !written) {
    return base::Failf("Cannot set new diff value for key %s: %s", key, written.error());
  }
  updatedKeys_.emplace(key);
  return base::Ok();
}

base::Status ResourceDiff::SetNew(std::string_view key, const AttrValue& value) {
  RETURN_IF_ERROR(checkKey(key, "SetNew", false));
  return setDiff(key, value.value(), false);
}

base::Status ResourceDiff::SetNewComputed(std::string_view key) {
  RETURN_IF_ERROR(checkKey(key, "SetNewComputed", false));
  return setDiff(key, vantor::Value(), true);
}

base::Status ResourceDiff::Clear(std::string_view key) {
  RETURN_IF_ERROR(checkKey(key, "Clear", true));
  return clear(key);
}

Schema* ResourceDiff::forceNewTarget(const Address& address) {
  auto top = schema_.find(address.front());
  if (top == schema_.end()) return nullptr;
  Schema* current = &top->second;
  // Field names and element positions alternate below a list or set of nested blocks; the
  // entries of a map, or of a list or set of primitives, take their flags from the collection.
  for (size_t i = 1; i + 1 < address.size(); i += 2) {
    if (current->Type != TypeList && current->Type != TypeSet) break;
    const Resource* element = current->ElemResource();
    if (element == nullptr) break;
    // The private copy's declarations are objects of its own, made without const (DeepCopy).
    auto& fields = const_cast<Resource*>(element)->Schema;
    auto field = fields.find(address[i + 1]);
    if (field == fields.end()) return nullptr;
    current = &field->second;
  }
  return current;
}

base::Status ResourceDiff::ForceNew(std::string_view key) {
  if (!HasChange(key)) return base::Failf("ForceNew: No changes for %s", key);
  const Address address = splitAddress(key);
  Schema* target = addrToSchema(address, schema_).empty() ? nullptr : forceNewTarget(address);
  if (target == nullptr) return base::Failf("ForceNew: %s is not a valid key", key);
  // The mark sits on the schema, not on one element: forcing "rule.0.port" applies to port in all
  // elements of rule.
  target->ForceNew = true;
  // The engine diffs the whole top-level attribute again, now with the mark.
  forcedNewKeys_.emplace(address.front());
  return base::Ok();
}

std::vector<std::string> ResourceDiff::GetChangedKeysPrefix(std::string_view prefix) const {
  std::vector<std::string> keys;
  // A plain text match, unlike clear: the prefix "name" also yields "name_prefix".
  for (const auto& [key, unused] : vantor::PrefixRange(diff_->Attributes, prefix)) {
    keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> ResourceDiff::UpdatedKeys() const {
  std::vector<std::string> keys(updatedKeys_.begin(), updatedKeys_.end());
  for (const std::string& k : forcedNewKeys_) {
    // A key that was both set and forced is listed once. With b and c set and a and c forced, the
    // result is b, c, a.
    if (!updatedKeys_.contains(k)) keys.push_back(k);
  }
  return keys;
}

}  // namespace helper::schema
