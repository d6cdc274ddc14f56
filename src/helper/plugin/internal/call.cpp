#include "helper/plugin/internal/call.h"

#include <string>
#include <utility>

#include "base/format.h"
#include "base/outside_text.h"
#include "helper/logging/plain_logger.h"
#include "helper/plugin/internal/validate_config_nulls.h"
#include "values/msgpack.h"

namespace helper::plugin::internal {

void logAbandoned(std::string_view method, std::string_view message) {
  helper::logging::Printf("[ERROR] %s abandoned: %s", method, message);
}

void abandon(std::string_view method, ::plugin::convert::ProtoDiagnostics& diagnostics,
             std::string_view message) {
  logAbandoned(method, message);
  ::plugin::convert::AppendProtoDiag(diagnostics, base::Error(std::string(message)));
}

namespace {

bool isReadable(const std::string& text, size_t limit) {
  return text.size() <= limit && base::IsValidUTF8(text);
}

// Makes the text that `mutable_text` gives readable within `limit` bytes; touches it only when it
// is not.
template <class Mutable>
void makeReadable(const std::string& text, size_t limit, Mutable mutable_text) {
  if (isReadable(text, limit)) return;
  std::string* changed = mutable_text();
  *changed = base::Excerpt(base::ToValidUTF8(*changed), limit);
}

}  // namespace

void makeReadable(::plugin::convert::ProtoDiagnostics& diagnostics) {
  for (vnplugin5::Diagnostic& d : diagnostics) {
    makeReadable(d.summary(), kMaxDiagnosticTextBytes, [&] { return d.mutable_summary(); });
    makeReadable(d.detail(), kMaxDiagnosticTextBytes, [&] { return d.mutable_detail(); });
    if (!d.has_attribute()) continue;
    for (vnplugin5::AttributePath::Step& step : *d.mutable_attribute()->mutable_steps()) {
      if (step.has_attribute_name()) {
        makeReadable(step.attribute_name(), base::kMaxQuotedBytes,
                     [&] { return step.mutable_attribute_name(); });
      } else if (step.has_element_key_string()) {
        makeReadable(step.element_key_string(), base::kMaxQuotedBytes,
                     [&] { return step.mutable_element_key_string(); });
      }
    }
  }
}

base::Result<values::DataValue> decodeValue(const vnplugin5::DynamicValue& value,
                                            const values::DataType& type, std::string_view field) {
  // Tested before decoding, so that a missing value is reported under its field name and not as a
  // decoder error. Only msgpack is consulted: a value sent in another encoding counts as missing.
  if (value.msgpack().empty()) return base::Failf("the request has no %s value", field);
  return values::DecodeMsgpack(value.msgpack(), type);
}

base::Result<values::DataValue> decodeState(const vnplugin5::DynamicValue& value,
                                            const values::DataType& type, std::string_view field) {
  ASSIGN_OR_RETURN(values::DataValue state, decodeValue(value, type, field));
  // Looks at the value as a whole; unknown parts inside a known object are not searched for.
  if (!state.IsKnown()) return base::Failf("the %s value is unknown", field);
  return state;
}

base::Result<vnplugin5::DynamicValue> encodeValue(const values::DataValue& value,
                                                  const values::DataType& type) {
  ASSIGN_OR_RETURN(std::string bytes, values::EncodeMsgpack(value, type));
  vnplugin5::DynamicValue encoded;
  // The bytes are moved, so `bytes` must not be read after this.
  encoded.set_msgpack(std::move(bytes));
  return encoded;
}

vantor::InstanceInfo instanceInfo(std::string_view type_name) {
  vantor::InstanceInfo info;
  info.Type = type_name;
  return info;
}

bool reportNulls(const values::DataValue& value, ::plugin::convert::ProtoDiagnostics& diagnostics) {
  ::plugin::convert::ProtoDiagnostics nulls = validateConfigNulls(value);
  // Nothing is appended in this case, and the caller may go on with the value.
  if (nulls.empty()) return false;
  ::plugin::convert::AppendProtoDiag(diagnostics, nulls);
  return true;
}

base::Result<vantor::ResourceConfig> resourceConfig(const values::DataValue& value,
                                                    const configs::configschema::Block& block,
                                                    std::string_view field) {
  if (!value.IsKnown()) return base::Failf("the %s value is unknown", field);
  return vantor::NewResourceConfigShimmed(value, block);
}

}  // namespace helper::plugin::internal
