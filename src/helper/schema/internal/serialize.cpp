#include "helper/schema/internal/serialize.h"

#include "base/format.h"
#include "helper/hashcode/hashcode.h"
#include "helper/schema/set.h"

namespace helper::schema::internal {
namespace {

using vantor::Value;

[[noreturn]] void mismatch(const Value& v, const Schema& schema) {
  base::ThrowProgrammingError(
      base::Sprintf("cannot serialize %#v for hashing as %s", v, schema.Type));
}

std::string shortestG(double f) { return base::Sprintf("%g", f); }

void serializeCollectionMemberForHash(std::string& buf, const Value& v, const Schema& parent) {
  if (const Schema* elem = parent.ElemSchema()) {
    SerializeValueForHash(buf, v, *elem);
  } else if (const Resource* resource = parent.ElemResource()) {
    buf += '<';
    SerializeResourceForHash(buf, v, *resource);
    buf += ">;";
  } else {
    base::ThrowProgrammingError(base::Sprintf("invalid element type: %T", parent.Elem));
  }
}

}  // namespace

void SerializeValueForHash(std::string& buf, const Value& v, const Schema& schema) {
  if (v.IsAbsent()) {
    buf += ';';
    return;
  }
  switch (schema.Type) {
    case TypeBool:
      if (!v.IsBool()) mismatch(v, schema);
      buf += v.bool_value() ? '1' : '0';
      break;
    case TypeInt:
      if (!v.IsInt()) mismatch(v, schema);
      buf += std::to_string(v.int_value());
      break;
    case TypeFloat:
      if (!v.IsFloat()) mismatch(v, schema);
      buf += shortestG(v.float_value());
      break;
    case TypeString:
      if (!v.IsString()) mismatch(v, schema);
      buf += v.string_value();
      break;
    case TypeList:
      if (!v.IsList()) mismatch(v, schema);
      buf += '(';
      for (const Value& item : v.list()) serializeCollectionMemberForHash(buf, item, schema);
      buf += ')';
      break;
    case TypeMap:
      if (!v.IsMap()) mismatch(v, schema);
      buf += '[';
      for (const auto& [key, item] : v.map()) {  // the map iterates in sorted key order
        if (item.IsAbsent()) continue;
        buf += key;
        buf += ':';
        if (item.IsInt()) {
          buf += std::to_string(item.int_value());
        } else if (item.IsFloat()) {
          buf += shortestG(item.float_value());
        } else if (item.IsString()) {
          buf += item.string_value();
        } else {
          base::ThrowProgrammingError(base::Sprintf("unknown value type in TypeMap %T", item));
        }
        buf += ';';
      }
      buf += ']';
      break;
    case TypeSet: {
      const Set* set = Set::From(v);
      if (set == nullptr) mismatch(v, schema);
      buf += '{';
      for (const auto& [code, item] : set->Codes())
        serializeCollectionMemberForHash(buf, item, schema);
      buf += '}';
      break;
    }
    default:
      base::ThrowProgrammingError("unknown schema type to serialize");
  }
  buf += ';';
}

void SerializeResourceForHash(std::string& buf, const Value& v, const Resource& resource) {
  if (v.IsAbsent()) return;
  if (!v.IsMap()) {
    base::ThrowProgrammingError(base::Sprintf("cannot serialize %#v for hashing as an object", v));
  }
  static const Value kAbsent;
  for (const auto& [name, field] : resource.Schema) {
    if (!field.Required && !field.Optional) continue;
    buf += name;
    buf += ':';
    const Value* item = v.Find(name);
    SerializeValueForHash(buf, item != nullptr ? *item : kAbsent, field);
  }
}

SchemaSetFunc HashSchema(std::shared_ptr<const Schema> schema) {
  return [schema = std::move(schema)](const Value& v) -> int64_t {
    std::string buf;
    SerializeValueForHash(buf, v, *schema);
    return hashcode::String(buf);
  };
}

SchemaSetFunc HashResource(std::shared_ptr<const Resource> resource) {
  return [resource = std::move(resource)](const Value& v) -> int64_t {
    std::string buf;
    SerializeResourceForHash(buf, v, *resource);
    return hashcode::String(buf);
  };
}

}  // namespace helper::schema::internal
