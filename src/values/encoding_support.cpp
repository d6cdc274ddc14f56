/*
 * Decides whether values fit a wanted type, so that encoders can skip conversion and decoders can
 * keep the type they already hold. The encoding side tests conformance by a recursive walk of both
 * types and converts only on a mismatch. The decoding side compares element or attribute types
 * with the declared one, and objects fall back to a type built from their values. Repeated nulls
 * and unknowns come from per-type caches held by SharedStates.
 */
#include "values/encoding_support.h"

#include "values/convert.h"

namespace values {

bool TypeConforms(const DataType& have, const DataType& want) {
  // The rule is one-way: `dynamic` in `have` against a concrete `want` fails on the kind test
  // below. So list(dynamic) does not conform to list(string), while list(string) conforms to
  // list(dynamic).
  if (want.IsDynamic() || have == want) return true;
  if (have.kind() != want.kind()) return false;
  switch (want.kind()) {
    case TypeKind::kList:
    case TypeKind::kSet:
    case TypeKind::kMap:
      return TypeConforms(have.ElementType(), want.ElementType());
    case TypeKind::kObject: {
      const AttributeTypeMap& a = have.AttributeTypes();
      const AttributeTypeMap& b = want.AttributeTypes();
      // Equal sizes let the loop below step both iterators while testing only `i` for the end.
      if (a.size() != b.size()) return false;
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || !TypeConforms(i->second, j->second)) return false;
      }
      return true;
    }
    case TypeKind::kTuple: {
      const std::vector<DataType>& a = have.TupleElementTypes();
      const std::vector<DataType>& b = want.TupleElementTypes();
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!TypeConforms(a[i], b[i])) return false;
      }
      return true;
    }
    default:
      return true;
  }
}

base::Status EncodeConforming(const DataValue& value, const DataType& type,
                              const std::function<base::Status(const DataValue&)>& encode) {
  if (TypeConforms(value.type(), type)) return encode(value);
  ASSIGN_OR_RETURN(DataValue converted, ConvertValue(value, type));
  return encode(converted);
}

namespace {

template <class Range, class Get>
bool typesAgree(const Range& range, Get get) {
  const DataType* common = nullptr;
  for (const auto& item : range) {
    const DataType& t = get(item).type();
    // Dynamic elements never set or break the common type: string, dynamic, string agree, and so
    // do an empty range and one that is all dynamic.
    if (t.IsDynamic()) continue;
    if (common == nullptr) {
      common = &t;
    } else if (!(*common == t)) {
      return false;
    }
  }
  return true;
}

template <class Range, class Get>
bool allOf(const Range& range, const DataType& element_type, Get get) {
  for (const auto& item : range) {
    const DataType& t = get(item).type();
    // With element type string a `dynamic` element passes; with list(dynamic) it fails, since only
    // the exact type is accepted there.
    if (!(t == element_type) && !(t.IsDynamic() && !element_type.HasDynamicTypes())) return false;
  }
  return true;
}

}  // namespace

bool AllOfElementType(const std::vector<DataValue>& elements, const DataType& element_type) {
  return allOf(elements, element_type, [](const DataValue& v) -> const DataValue& { return v; });
}

bool AllOfElementType(const ValueEntries& entries, const DataType& element_type) {
  return allOf(entries, element_type,
               [](const auto& entry) -> const DataValue& { return entry.second; });
}

DataValue ObjectOfTypeOrValues(const DataType& type, ValueEntries entries) {
  const AttributeTypeMap& types = type.AttributeTypes();
  bool as_declared = types.size() == entries.size();
  auto attribute = types.begin();
  // `as_declared` is tested first, so a size mismatch or an earlier difference stops the walk
  // before `attribute` is dereferenced.
  for (size_t i = 0; as_declared && i < entries.size(); ++i, ++attribute) {
    as_declared =
        attribute->first == entries[i].first && entries[i].second.type() == attribute->second;
  }
  // ObjectOfType throws on any mismatch in name or type, hence the full check before it.
  if (as_declared) return DataValue::ObjectOfType(type, std::move(entries));
  return DataValue::ObjectFromEntries(std::move(entries));
}

bool ElementTypesAgree(const std::vector<DataValue>& elements) {
  return typesAgree(elements, [](const DataValue& v) -> const DataValue& { return v; });
}

bool ElementTypesAgree(const ValueEntries& entries) {
  return typesAgree(entries, [](const auto& entry) -> const DataValue& { return entry.second; });
}

namespace {

DataValue shared(std::unordered_map<DataType, DataValue>& values, const DataType& type,
                 DataValue (*make)(const DataType&)) {
  // The primitive and dynamic ones are shared by the whole process already.
  if (type.IsPrimitive() || type.IsDynamic()) return make(type);
  // A new slot starts as the default DataValue, and the next line replaces it; later requests for
  // the type copy the stored pointer.
  auto [it, added] = values.try_emplace(type);
  if (added) it->second = make(type);
  return it->second;
}

}  // namespace

// Nulls and unknowns need separate maps because the key is the type alone.
DataValue SharedStates::Null(const DataType& type) { return shared(nulls_, type, DataValue::Null); }

DataValue SharedStates::Unknown(const DataType& type) {
  return shared(unknowns_, type, DataValue::Unknown);
}

}  // namespace values
