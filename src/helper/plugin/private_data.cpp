/*
 * Translates between an instance's meta map and the JSON bytes kept for it. PlannedPrivateData
 * gathers the NewExtra values out of a diff, and after DecodePrivateData has read the bytes back,
 * RestorePlannedPrivateData spreads them over another diff.
 */
#include "helper/plugin/private_data.h"

#include <memory>

namespace helper::plugin {

using vantor::Value;

base::Result<Value::Map> DecodePrivateData(std::string_view bytes) {
  // Empty input is not a JSON document, so it must be caught before the parser.
  if (bytes.empty()) return Value::Map{};
  ASSIGN_OR_RETURN(Value decoded, Value::ParseJSON(bytes, vantor::JsonNumbers::kDouble));
  if (decoded.IsAbsent()) return Value::Map{};
  if (!decoded.IsMap()) return base::Fail("private data is not a JSON object");
  return decoded.map();
}

std::string EncodePrivateData(const std::optional<Value::Map>& meta) {
  if (!meta) return Value().DumpJSON();
  return Value::FromMap(*meta).DumpJSON();
}

std::string PlannedPrivateData(const vantor::InstanceDiff& diff) {
  Value::Map planned = diff.Meta.value_or(Value::Map{});
  Value::Map new_extra;
  for (const auto& [key, attribute] : diff.Attributes) {
    if (attribute != nullptr && !attribute->NewExtra.IsAbsent()) {
      new_extra.emplace(key, attribute->NewExtra);
    }
  }
  // Replaces any member already there, as a restored meta map still carries the earlier one.
  // Written even when no attribute has a NewExtra: {"_new_extra_shim":{}}.
  planned.insert_or_assign(std::string(kNewExtraShimKey), Value::FromMap(std::move(new_extra)));
  return Value::FromMap(std::move(planned)).DumpJSON();
}

base::Status RestorePlannedPrivateData(Value::Map private_data, vantor::InstanceDiff& diff) {
  if (const auto shim = private_data.find(kNewExtraShimKey); shim != private_data.end()) {
    // Checked before the loop, so that a failure comes before the first change to the diff.
    if (!shim->second.IsMap()) {
      return base::Fail("\"_new_extra_shim\" in private data is not a JSON object");
    }
    for (const auto& [key, new_extra] : shim->second.map()) {
      std::shared_ptr<vantor::ResourceAttrDiff> attribute = diff.GetAttribute(key);
      if (attribute == nullptr) attribute = std::make_shared<vantor::ResourceAttrDiff>();
      attribute->NewExtra = new_extra;
      diff.SetAttribute(key, std::move(attribute));
    }
  }
  // Must come last: `shim` points into this map while the loop reads it.
  diff.Meta = std::move(private_data);
  return base::Ok();
}

}  // namespace helper::plugin
