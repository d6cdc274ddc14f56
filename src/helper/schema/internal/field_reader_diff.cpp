/*
 * Answers reads by laying a diff's attributes over what the source reader gives. ReadField and
 * MergeField both go through the cache, where a miss is resolved against the schema and dispatched
 * on its type. Primitives and maps start from the source and apply the diff on top, whereas a set
 * takes its elements from the diff and turns to the source just when the diff holds none of it.
 * Lists and objects are handed this reader itself, so their parts are read and cached the same
 * way.
 */
#include "helper/schema/internal/field_reader_diff.h"

#include "base/format.h"
#include "helper/schema/internal/decode.h"
#include "helper/schema/set.h"
#include "vantor/flatmap.h"

namespace helper::schema::internal {

using helper::schema::internal::WeakDecodeString;

base::Result<FieldReadResult> DiffFieldReader::ReadField(const FieldAddress& address) {
  ASSIGN_OR_RETURN(const FieldReadResult* read, cached(address));
  return *read;
}

base::Status DiffFieldReader::MergeField(const FieldAddress& address, FieldReadResult& result) {
  ASSIGN_OR_RETURN(const FieldReadResult* read, cached(address));
  if (read->Exists) result = *read;
  return base::Ok();
}

base::Result<const FieldReadResult*> DiffFieldReader::cached(const FieldAddress& address) {
  std::string buffer;
  // Joined with "|" because a segment may hold a dot itself: {"m", "a.b"} gives m|a.b and {"m",
  // "a", "b"} gives m|a|b, where dots would make one key of both.
  const std::string_view cache_key = flatKey(address.Segments(), buffer, "|");
  auto it = cache_.lower_bound(cache_key);
  if (it == cache_.end() || it->first != cache_key) {
    // Runs before the entry is made, as nested reads insert into the same map. Insertion into a
    // std::map leaves iterators and element addresses valid, so `it` and the pointers handed out
    // earlier survive it.
    base::Result<FieldReadResult> res = readUncached(address);
    // The read may have cached other addresses (a list's elements): the position found is then
    // only a hint, which the insertion checks.
    it = cache_.try_emplace(it, std::string(cache_key));
    if (res) {
      it->second.val = std::move(*res);
    } else {
      it->second.err = std::move(res).error();
    }
  }
  if (it->second.err) return base::Fail(*it->second.err);
  return &it->second.val;
}

base::Result<FieldReadResult> DiffFieldReader::readUncached(const FieldAddress& field) {
  const SchemaList& schemas = field.Schemas(*schema_);
  // An address that the schema does not resolve is no error here; it reads as a value that does
  // not exist.
  if (schemas.empty()) return FieldReadResult{};
  const Address& address = field.Segments();
  const Schema& schema = *schemas.back();
  switch (schema.Type) {
    case TypeBool:
    case TypeInt:
    case TypeFloat:
    case TypeString:
      return readPrimitive(field, schema);
    case TypeList:
      return readListField(*this, address, schema);
    case TypeMap:
      return readMap(address, schema);
    case TypeSet:
      return readSet(address, schema);
    case typeObject:
      return readObjectField(*this, address, *schema.ObjectFields());
    default:
      base::ThrowProgrammingError(base::Sprintf("Unknown type: %#v", schema.Type));
  }
}

base::Result<FieldReadResult> DiffFieldReader::readPrimitive(const FieldAddress& field,
                                                             const Schema& schema) {
  ASSIGN_OR_RETURN(FieldReadResult result, source_->ReadField(field));
  const Address& address = field.Segments();
  std::string buffer;
  auto it = diff_->Attributes.find(flatKey(address, buffer));
  // Without an entry for this key, or with a null one, the source's reading stands whole, its
  // Computed flag included.
  if (it == diff_->Attributes.end() || it->second == nullptr) return result;
  const vantor::ResourceAttrDiff& attr = *it->second;

  std::string_view text;
  // Declared out here because `text` may view it until the conversion at the end.
  std::string configured;
  // For a computed value New is passed over and empty text is converted; the Computed flag tells
  // the caller.
  if (!attr.NewComputed) {
    text = attr.New;
    if (!attr.NewExtra.IsAbsent()) {
      // The state function's output is what is stored; the configured value is what reads.
      result.ValueProcessed = vantor::Value::String(attr.New);
      ASSIGN_OR_RETURN(configured, WeakDecodeString(attr.NewExtra));
      text = configured;
    }
  }
  result.Computed = attr.NewComputed;
  result.Exists = true;
  ASSIGN_OR_RETURN(result.Value, stringToPrimitive(text, false, schema));
  return result;
}

base::Result<FieldReadResult> DiffFieldReader::readMap(const Address& address,
                                                       const Schema& schema) {
  vantor::Value::Map result;
  bool exists = false;
  ASSIGN_OR_RETURN(FieldReadResult source, source_->ReadField(address));
  if (source.Exists) {
    // A computed map has no entries to start from.
    if (source.Value.IsMap()) result = source.Value.map();
    exists = true;
  }

  // The trailing dot keeps siblings out: for `tags` the range takes tags.a but not tags_all.a.
  const std::string prefix = joinAddress(address) + ".";
  for (const auto& [key, attr] : vantor::PrefixRange(diff_->Attributes, prefix)) {
    std::string_view sub = std::string_view(key).substr(prefix.size());
    if (sub.starts_with("%")) continue;  // the count
    // Set ahead of the null and removal checks, so a diff that removes the last entry still reads
    // as an existing, empty map. With {a: 1, b: 2} in the source, and a removed and c = 3 in the
    // diff, the entries are {b: 2, c: 3}.
    exists = true;
    if (attr == nullptr) continue;
    if (attr->NewRemoved) {
      if (auto e = result.find(sub); e != result.end()) result.erase(e);
      continue;
    }
    result.insert_or_assign(std::string(sub), vantor::Value::String(attr->New));
  }

  return mapReadResult(address.back(), std::move(result), exists, schema);
}

base::Result<FieldReadResult> DiffFieldReader::readSet(const Address& address,
                                                       const Schema& schema) {
  const std::string prefix = joinAddress(address) + ".";
  vantor::Value zero = schema.ZeroValue();
  Set set = *Set::From(zero);

  Address element_address = address;
  element_address.emplace_back();
  for (const auto& [key, attr] : vantor::PrefixRange(diff_->Attributes, prefix)) {
    if (attr == nullptr || attr->NewRemoved) continue;
    // Catches nested counts as well as the set's own: s.12.ports.# does not name an element by
    // itself.
    if (key.ends_with("#")) continue;  // a count
    std::string_view rest = std::string_view(key).substr(prefix.size());
    // The code runs to the next dot, or to the end for a set of primitives. Both s.12.name and
    // s.12.port give 12, and the second read is answered from the cache.
    std::string_view code = rest.substr(0, rest.find('.'));
    element_address.back() = std::string(code);
    ASSIGN_OR_RETURN(FieldReadResult raw, ReadField(element_address));
    if (!raw.Exists) {
      base::ThrowProgrammingError("missing field in set: " + key + "." + std::string(code));
    }
    set.Add(raw.Value);
  }

  // A diff that empties the set holds its count alone.
  bool exists = set.Len() > 0 || diff_->Attributes.contains(prefix + "#");
  // A lone s.# is enough for the empty set to stand without asking the source. If the source has
  // no set either, the empty one goes back with Exists false.
  if (!exists) {
    ASSIGN_OR_RETURN(FieldReadResult source, source_->ReadField(address));
    if (source.Exists) return source;
  }
  FieldReadResult out;
  out.Value = set.ToValue();
  out.Exists = exists;
  return out;
}

}  // namespace helper::schema::internal
