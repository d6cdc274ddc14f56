/*
 * Looks each type up by exact name in the internal record type table, then hands the checking and
 * comparing of values to the internal codec.
 */
#include "dynapi/record_types.h"

#include <vector>

#include "dynapi/internal/rdata_codec.h"
#include "dynapi/internal/record_type_table.h"

namespace dynapi {

using internal::FindRecordType;
using internal::RecordTypeSpec;

std::span<const std::string_view> SupportedRecordTypes() {
  // Built once, on the first call; the returned span points into this static vector, so it stays
  // valid after the call.
  static const std::vector<std::string_view> kNames = [] {
    std::vector<std::string_view> names;
    for (const RecordTypeSpec& type : internal::RecordTypeTable()) names.push_back(type.name);
    return names;
  }();
  return kNames;
}

bool IsSupportedRecordType(std::string_view type) { return FindRecordType(type) != nullptr; }

base::Status CheckRecordValue(std::string_view type, std::string_view value) {
  const RecordTypeSpec* spec = FindRecordType(type);
  if (spec == nullptr) return base::Ok();
  // Only success or failure matters here; the split fields are dropped.
  RETURN_IF_ERROR(internal::SplitRecordValue(*spec, value));
  return base::Ok();
}

bool SameRecordData(std::string_view type, std::string_view a, std::string_view b) {
  const RecordTypeSpec* spec = FindRecordType(type);
  if (spec == nullptr || spec->form != internal::ValueForm::kFields) return false;
  return internal::SameFields(*spec, a, b);
}

}  // namespace dynapi
