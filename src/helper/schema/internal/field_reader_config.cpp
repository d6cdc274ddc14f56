/*
 * Reads typed values from a configuration, where sets are stored as lists and their elements have
 * positions instead of codes. An outside read first has its set codes replaced by positions, then
 * readAt picks the read that suits the last schema. Lists, sets and objects read their parts
 * through nestedConfigFieldReader, which comes back to readField with translation turned off.
 * readSet records the code-to-position map that codesToPositions looks up, so the two must build
 * their keys in the same way.
 */
#include "helper/schema/internal/field_reader_config.h"

#include <algorithm>

#include "base/format.h"
#include "helper/logging/plain_logger.h"
#include "helper/schema/internal/decode.h"
#include "helper/schema/resource.h"
#include "helper/schema/set.h"

namespace helper::schema::internal {

using helper::schema::internal::WeakDecodeString;

namespace {

// The first step of `address` that is a set followed by an element code (not by its count "#"):
// a configuration holds a set as a list, where the element sits at a position instead. Npos
// when there is none.
size_t firstSetCode(const Address& address, const SchemaList& schemas) {
  // Schema i describes segment i, so the segment after a set is its element. The bound on the
  // address leaves out a set that is itself the last segment, and the empty address of the whole
  // object.
  for (size_t i = 0; i < schemas.size() && i + 1 < address.size(); ++i) {
    if (schemas[i]->Type == TypeSet && address[i + 1] != "#") return i;
  }
  return std::string::npos;
}

}  // namespace

base::Result<FieldReadResult> ConfigFieldReader::ReadField(const FieldAddress& address) {
  return readField(address, false);
}

base::Result<FieldReadResult> ConfigFieldReader::readField(const FieldAddress& address,
                                                           bool nested) {
  const SchemaList& schemas = address.Schemas(*schema_);
  if (schemas.empty()) return FieldReadResult{};
  // A nested address already holds positions. Looking those up as codes would fail or pick another
  // element.
  const size_t set_step = nested ? std::string::npos : firstSetCode(address.Segments(), schemas);
  if (set_step == std::string::npos) return readAt(address.Segments(), schemas);
  // Codes and positions address the same steps, so the schemas stay those of the codes.
  Address positions = address.Segments();
  ASSIGN_OR_RETURN(const bool found, codesToPositions(positions, set_step, schemas));
  if (!found) return FieldReadResult{};
  return readAt(positions, schemas);
}

// Works from the outside in, so that a set inside another is looked up under its parent's
// position. If code "1234" sits at position 0, ["rule", "1234", "port"] becomes ["rule", "0",
// "port"].
base::Result<bool> ConfigFieldReader::codesToPositions(Address& address, size_t from,
                                                       const SchemaList& schemas) {
  for (size_t i = from; i < schemas.size() && i + 1 < address.size(); ++i) {
    const Schema& step = *schemas[i];
    if (step.Type != TypeSet || address[i + 1] == "#") continue;
    // The set's own address, with the positions of the sets it sits in.
    const Address set_address(address.begin(), address.begin() + static_cast<ptrdiff_t>(i) + 1);
    const std::string set_key = joinAddress(set_address);
    auto found = indexMaps_.find(set_key);
    // A successful readSet leaves an entry even for an absent or unknown set, an empty one, so
    // later lookups fail at once without reading the set again.
    if (found == indexMaps_.end()) {
      RETURN_IF_ERROR(readSet(set_address, step));
      found = indexMaps_.find(set_key);
      if (found == indexMaps_.end()) return false;
    }
    auto index = found->second.find(address[i + 1]);
    if (index == found->second.end()) return false;
    address[i + 1] = std::to_string(index->second);
  }
  return true;
}

// Needs a non-empty schema list, which readField makes sure of, and an address whose set codes are
// already positions.
base::Result<FieldReadResult> ConfigFieldReader::readAt(const Address& address,
                                                        const SchemaList& schemas) {
  std::string buffer;
  const std::string_view k = flatKey(address, buffer);
  const Schema& schema = *schemas.back();

  // The one element of a promoted list may be configured as a lone value. (The whole object,
  // whose address is empty, has one step: it has no last segment to look at.)
  if (schemas.size() > 1 && address.back() == "0") {
    const Schema& list = *schemas[schemas.size() - 2];
    if (list.Type == TypeList && list.PromoteSingle) {
      const Address parent(address.begin(), address.end() - 1);
      // Reads "foo.0" from the key "foo" with the element's schema. A successful read is returned
      // even when it finds nothing; a failed one is dropped and the ordinary read of "foo.0"
      // follows.
      auto lone = ReadPrimitive(joinAddress(parent), schema);
      if (lone) return lone;
    }
  }

  if (isProto5()) {
    switch (schema.Type) {
      case TypeList:
      case TypeSet:
      case TypeMap:
      case typeObject: {
        // The only sign protocol 5 gives of an unknown collection.
        const auto& keys = config_->ComputedKeys;
        // The match is on the full dotted key, with positions in place of set codes. Exists is set
        // together with Computed so that a merge lets the unknown collection replace a lower
        // level's value.
        if (std::find(keys.begin(), keys.end(), k) != keys.end()) {
          helper::logging::Printf("[DEBUG] setting computed for %q from ComputedKeys", k);
          FieldReadResult out;
          out.Exists = true;
          out.Computed = true;
          return out;
        }
        break;
      }
      default:
        break;
    }
  }

  switch (schema.Type) {
    case TypeBool:
    case TypeInt:
    case TypeFloat:
    case TypeString:
      return ReadPrimitive(k, schema);
    case TypeList: {
      if (schema.PromoteSingle) {
        const Schema* elem = schema.ElemSchema();
        // Stands in as the element schema when Elem is a bare kind, since ReadPrimitive needs a
        // Schema; it must live until that call is done.
        Schema kind;
        if (elem == nullptr && schema.ElemValueType() != nullptr) {
          kind.Type = *schema.ElemValueType();
          elem = &kind;
        }
        // Relies on the primitive kinds lying between TypeBool and TypeString in the enum's order.
        if (elem != nullptr && elem->Type >= TypeBool && elem->Type <= TypeString) {
          auto lone = ReadPrimitive(k, *elem);
          if (lone && lone->Exists) {
            // A lone 80 under a promoted list of ints reads as [80], with its Computed flag kept.
            // If the read fails or finds nothing, the ordinary list read below takes over.
            lone->Value = vantor::Value::FromList({lone->Value});
            return lone;
          }
        }
      }
      // Wraps this same reader, so the elements share its index maps; their addresses are resolved
      // again from the top-level schema map.
      nestedConfigFieldReader nested_reader(this);
      return readListField(nested_reader, address, schema);
    }
    case TypeMap:
      return readMap(std::string(k), schema);
    case TypeSet:
      return readSet(address, schema);
    case typeObject: {
      nestedConfigFieldReader nested_reader(this);
      return readObjectField(nested_reader, address, *schema.ObjectFields());
    }
    default:
      base::ThrowProgrammingError(base::Sprintf("Unknown type: %s", schema.Type));
  }
}

base::Result<FieldReadResult> ConfigFieldReader::ReadPrimitive(std::string_view k,
                                                               const Schema& schema) {
  vantor::ResourceConfig::Read read = config_->GetWithComputed(k);
  std::optional<vantor::Value>& raw = read.Value;
  if (!raw) {
    // Nothing configured: the schema's default, if there is one.
    auto d = schema.DefaultValue();
    if (!d) return base::Failf("%s, error loading default: %s", k, d.error());
    if (d->IsAbsent()) return FieldReadResult{};
    // raw refers to read.Value, so a default goes through the same conversion below as a
    // configured value.
    raw = std::move(*d);
  }
  FieldReadResult out;
  if (schema.Type == TypeString && raw->IsString()) {
    // Its own text: nothing to convert.
    out.Value = std::move(*raw);
  } else {
    // Other cases go through text, so that stringToPrimitive alone decides how a value becomes the
    // schema's kind and when an unknown one becomes null.
    ASSIGN_OR_RETURN(std::string text, WeakDecodeString(*raw));
    ASSIGN_OR_RETURN(out.Value, stringToPrimitive(text, read.Computed, schema));
  }
  out.Exists = true;
  out.Computed = read.Computed;
  return out;
}

// Goes depth first through the fields of a Resource element and stops at the first unknown key. A
// schema whose Elem is not a Resource has no named fields to check and gives false.
bool ConfigFieldReader::hasComputedSubKeys(const std::string& key, const Schema& schema) const {
  const Resource* r = schema.ElemResource();
  if (r == nullptr) return false;
  const std::string prefix = key + ".";
  for (const auto& [name, field] : r->Schema) {
    if (config_->IsComputed(prefix + name)) return true;
    if (hasComputedSubKeys(prefix + name, field)) return true;
  }
  return false;
}

base::Result<FieldReadResult> ConfigFieldReader::readSet(const Address& address,
                                                         const Schema& schema) {
  const std::string set_key = joinAddress(address);
  vantor::Value zero = schema.ZeroValue();
  nestedConfigFieldReader nested_reader(this);
  // The set is read as a list first, by position; codes exist only after the elements have been
  // added to a Set below.
  ASSIGN_OR_RETURN(FieldReadResult raw, readListField(nested_reader, address, schema));
  if (!raw.Exists || raw.Computed) {
    // No element can be addressed by code in a set that is absent or not known yet.
    indexMaps_[set_key].clear();
    FieldReadResult out;
    out.Value = std::move(zero);
    out.Exists = raw.Exists;
    out.Computed = raw.Computed;
    return out;
  }

  Set set = *Set::From(zero);
  std::map<std::string, int64_t, std::less<>> index_map;
  const auto& items = raw.Value.list();
  for (size_t i = 0; i < items.size(); ++i) {
    const bool computed = hasComputedSubKeys(set_key + "." + std::to_string(i), schema);
    // If two elements produce the same code, the later position replaces the earlier one: a code
    // found at positions 0 and 2 maps to 2.
    index_map[set.AddReturningCode(items[i], computed)] = static_cast<int64_t>(i);
  }
  // The key is the set's address with the positions of outer sets, the same form that
  // codesToPositions searches for.
  indexMaps_[set_key] = std::move(index_map);
  FieldReadResult out;
  out.Value = set.ToValue();
  out.Exists = true;
  return out;
}

// The raw value decides the shape: a string is taken as an interpolation, a list as several map
// blocks to merge, and a map as itself. Entries are then fetched one by one through
// GetWithComputed.
base::Result<FieldReadResult> ConfigFieldReader::readMap(const std::string& k,
                                                         const Schema& schema) {
  std::optional<vantor::Value> mraw = config_->GetRaw(k);
  if (!mraw) {
    if (!config_->Get(k)) return FieldReadResult{};
    // Present only after interpolation: read it as an interpolated map.
    mraw = vantor::Value::String("${INTERPOLATED}");
  }

  vantor::Value::Map result;
  bool computed = false;
  // Returns false at an unknown entry so that the caller's loop stops; one such entry makes the
  // whole map unknown.
  auto copy_entry = [&](const std::string& key, const std::string& entry) {
    vantor::ResourceConfig::Read read = config_->GetWithComputed(key);
    if (read.Computed) {
      computed = true;
      return false;
    }
    // Blocks of a list are merged under the bare entry name, so with "a" in both, the value at
    // "tags.1.a" replaces the one at "tags.0.a".
    result.insert_or_assign(entry, read.Value ? std::move(*read.Value) : vantor::Value());
    return true;
  };

  switch (mraw->kind()) {
    case vantor::Value::Kind::kString: {
      auto v = config_->Get(k);
      // A string that does not resolve to a map leaves the entries unknown, so this is reported as
      // computed and not as an error.
      if (!v || !v->IsMap()) {
        computed = true;
      } else {
        result = v->map();
      }
      break;
    }
    case vantor::Value::Kind::kList: {
      const auto& items = mraw->list();
      for (size_t i = 0; i < items.size() && !computed; ++i) {
        if (!items[i].IsMap()) {
          base::ThrowProgrammingError(base::Sprintf("unknown type: %#v", *mraw));
        }
        for (const auto& [ik, unused] : items[i].map()) {
          // The break leaves just the inner loop; the test of computed in the outer one stops the
          // remaining blocks.
          if (!copy_entry(k + "." + std::to_string(i) + "." + ik, ik)) break;
        }
      }
      break;
    }
    case vantor::Value::Kind::kMap:
      for (const auto& [ik, unused] : mraw->map()) {
        if (!copy_entry(k + "." + ik, ik)) break;
      }
      break;
    // A null that is present in the configuration reads as an existing, empty map, unlike a key
    // that is not there at all.
    case vantor::Value::Kind::kAbsent:
      break;
    default:
      base::ThrowProgrammingError(base::Sprintf("unknown type: %#v", *mraw));
  }

  // Values that do not parse for the map's kind read as no map (validation reports them).
  if (!mapValuesToPrimitive(k, result, schema)) return FieldReadResult{};
  FieldReadResult out;
  // Entries gathered before an unknown one are incomplete, so the value stays null and only the
  // flags are reported.
  if (!computed) out.Value = vantor::Value::FromMap(std::move(result));
  out.Exists = true;
  out.Computed = computed;
  return out;
}

}  // namespace helper::schema::internal
