#include "helper/schema/internal/field_reader_config.h"

#include <algorithm>

#include "base/format.h"
#include "helper/logging/plain_logger.h"
#include "helper/schema/internal/decode.h"
#include "helper/schema/resource.h"
#include "helper/schema/set.h"

namespace helper::schema::internal {

using helper::schema::internal::WeakDecodeString;

base::Result<FieldReadResult> ConfigFieldReader::ReadField(const Address& address) {
  return readField(address, addrToSchema(address, *schema_), false);
}

base::Result<FieldReadResult> ConfigFieldReader::ReadResolved(const Address& address,
                                                              const SchemaList& schemas) {
  return readField(address, schemas, false);
}

base::Result<FieldReadResult> ConfigFieldReader::readField(const Address& input,
                                                           const SchemaList& schema_list,
                                                           bool nested) {
  if (schema_list.empty()) return FieldReadResult{};

  // Copied only when a set code is translated.
  Address translated;
  const Address* addressp = &input;
  if (!nested) {
    // A set element is addressed by its code; in the configuration it sits at a list position.
    for (size_t i = 0; i < schema_list.size() && i + 1 < addressp->size(); ++i) {
      const Schema& step = *schema_list[i];
      if (step.Type != TypeSet || (*addressp)[i + 1] == "#") continue;
      const Address set_address(addressp->begin(),
                                addressp->begin() + static_cast<ptrdiff_t>(i) + 1);
      const std::string set_key = joinAddress(set_address);
      auto found = indexMaps_.find(set_key);
      if (found == indexMaps_.end()) {
        RETURN_IF_ERROR(readSet(set_address, step));
        found = indexMaps_.find(set_key);
        if (found == indexMaps_.end()) return FieldReadResult{};
      }
      auto index = found->second.find((*addressp)[i + 1]);
      if (index == found->second.end()) return FieldReadResult{};
      if (addressp != &translated) {
        translated = input;
        addressp = &translated;
      }
      translated[i + 1] = std::to_string(index->second);
    }
  }

  const Address& address = *addressp;
  std::string buffer;
  const std::string_view k = flatKey(address, buffer);
  const Schema& schema = *schema_list.back();

  // The one element of a promoted list may be configured as a lone value.
  if (address.back() == "0" && schema_list.size() > 1) {
    const Schema& list = *schema_list[schema_list.size() - 2];
    if (list.Type == TypeList && list.PromoteSingle) {
      const Address parent(address.begin(), address.end() - 1);
      auto lone = readPrimitive(joinAddress(parent), schema);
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
      return readPrimitive(k, schema);
    case TypeList: {
      if (schema.PromoteSingle) {
        const Schema* elem = schema.ElemSchema();
        Schema kind;
        if (elem == nullptr && schema.ElemValueType() != nullptr) {
          kind.Type = *schema.ElemValueType();
          elem = &kind;
        }
        if (elem != nullptr && elem->Type >= TypeBool && elem->Type <= TypeString) {
          auto lone = readPrimitive(k, *elem);
          if (lone && lone->Exists) {
            lone->Value = vantor::Value::FromList({lone->Value});
            return lone;
          }
        }
      }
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

base::Result<FieldReadResult> ConfigFieldReader::readPrimitive(std::string_view k,
                                                               const Schema& schema) {
  vantor::ResourceConfig::Read read = config_->GetWithComputed(k);
  std::optional<vantor::Value>& raw = read.Value;
  if (!raw) {
    // Nothing configured: the schema's default, if there is one.
    auto d = schema.DefaultValue();
    if (!d) return base::Failf("%s, error loading default: %s", k, d.error());
    if (d->IsAbsent()) return FieldReadResult{};
    raw = std::move(*d);
  }
  FieldReadResult out;
  if (schema.Type == TypeString && raw->IsString()) {
    // Its own text: nothing to convert.
    out.Value = std::move(*raw);
  } else {
    ASSIGN_OR_RETURN(std::string text, WeakDecodeString(*raw));
    ASSIGN_OR_RETURN(out.Value, stringToPrimitive(text, read.Computed, schema));
  }
  out.Exists = true;
  out.Computed = read.Computed;
  return out;
}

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
    index_map[set.AddReturningCode(items[i], computed)] = static_cast<int64_t>(i);
  }
  indexMaps_[set_key] = std::move(index_map);
  FieldReadResult out;
  out.Value = set.ToValue();
  out.Exists = true;
  return out;
}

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
  auto copy_entry = [&](const std::string& key, const std::string& entry) {
    vantor::ResourceConfig::Read read = config_->GetWithComputed(key);
    if (read.Computed) {
      computed = true;
      return false;
    }
    result.insert_or_assign(entry, read.Value ? std::move(*read.Value) : vantor::Value());
    return true;
  };

  switch (mraw->kind()) {
    case vantor::Value::Kind::kString: {
      auto v = config_->Get(k);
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
    case vantor::Value::Kind::kAbsent:
      break;
    default:
      base::ThrowProgrammingError(base::Sprintf("unknown type: %#v", *mraw));
  }

  // Values that do not parse for the map's kind read as no map (validation reports them).
  if (!mapValuesToPrimitive(k, result, schema)) return FieldReadResult{};
  FieldReadResult out;
  if (!computed) out.Value = vantor::Value::FromMap(std::move(result));
  out.Exists = true;
  out.Computed = computed;
  return out;
}

}  // namespace helper::schema::internal
