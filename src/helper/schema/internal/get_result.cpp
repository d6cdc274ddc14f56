#include "helper/schema/internal/get_result.h"

namespace helper::schema::internal {

getResult finalizeResult(const SchemaList& schemas, FieldReadResult&& result) {
  return finalizeResult(schemas.empty() ? nullptr : schemas.back(), std::move(result));
}

getResult finalizeResult(SchemaPtr schema, FieldReadResult&& result) {
  // An absent list reads as an empty list, an absent set as an empty set that hashes as the
  // schema says.
  const bool zero = result.Value.IsAbsent() && schema != nullptr;
  return {.Value = zero ? schema->ZeroValue() : std::move(result.Value),
          .ValueProcessed = std::move(result.ValueProcessed),
          .Computed = result.Computed,
          .Exists = result.Exists,
          .Schema = std::move(schema)};
}

bool isSetValue(const getResult& r) {
  if (!r.Exists || r.Computed || r.Schema == nullptr) return false;
  return !isZeroValue(r.Value, r.Schema->Type);
}

bool isZeroValue(const vantor::Value& v, ValueType t) {
  // The primitives are compared as Value's equality compares them, without building the zero
  // value; a set compares by its own equality (codes and elements), which Value's equality uses.
  switch (t) {
    case TypeBool:
      return v.IsBool() && !v.bool_value();
    case TypeInt:
      return v.IsInt() && v.int_value() == 0;
    case TypeFloat:
      return v.IsFloat() && v.float_value() == 0;
    case TypeString:
      return v.IsStringEqual("");
    default:
      return v == ZeroValue(t);
  }
}

Address keyAddress(std::string_view key) {
  if (key.empty()) return {};
  return splitAddress(key);
}

}  // namespace helper::schema::internal
