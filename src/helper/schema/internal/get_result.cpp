#include "helper/schema/internal/get_result.h"

namespace helper::schema::internal {

getResult finalizeResult(const SchemaList& schemas, FieldReadResult&& result) {
  getResult out;
  if (!schemas.empty()) out.Schema = schemas.back();
  // An absent list reads as an empty list, an absent set as an empty set that hashes as the
  // schema says.
  if (result.Value.IsAbsent() && out.Schema != nullptr) {
    out.Value = result.ValueOrZero(*out.Schema);
  } else {
    out.Value = std::move(result.Value);
  }
  out.ValueProcessed = std::move(result.ValueProcessed);
  out.Computed = result.Computed;
  out.Exists = result.Exists;
  return out;
}

bool isSetValue(const getResult& r) {
  if (!r.Exists || r.Computed || r.Schema == nullptr) return false;
  // A set compares by its own equality (codes and elements), which Value's equality uses.
  return r.Value != ZeroValue(r.Schema->Type);
}

Address keyAddress(std::string_view key) {
  if (key.empty()) return {};
  return splitAddress(key);
}

}  // namespace helper::schema::internal
