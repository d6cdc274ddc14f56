// What every call of the provider service does alike: its protocol boundary, and its values'
// way in and out of DynamicValue.
#pragma once

#include <cstddef>
#include <exception>
#include <string_view>

#include <grpcpp/grpcpp.h>

#include "base/error.h"
#include "configs/configschema/block.h"
#include "plugin/convert/diagnostics.h"
#include "values/data_type.h"
#include "values/data_value.h"
#include "vantor/instance_info.h"
#include "vantor/resource_config.h"
#include "vnplugin5.pb.h"

namespace helper::plugin::internal {

// Logs "[ERROR] <method> abandoned: <message>".
void logAbandoned(std::string_view method, std::string_view message);
// Logs it, and appends an ERROR of `message`.
void abandon(std::string_view method, ::plugin::convert::ProtoDiagnostics& diagnostics,
             std::string_view message);

// The most a diagnostic's summary or detail holds. Outside text is quoted a kilobyte at a time
// (base::Excerpt); this bounds what many quotes, or one that no step cut, make of it.
inline constexpr size_t kMaxDiagnosticTextBytes = size_t{16} << 10;

// Makes every text of `diagnostics` one a host can read: bytes that are not UTF-8 (quoted from a
// request's bytes or a Dyn answer) become U+FFFD, since a host's protocol library refuses a
// whole answer over one such string; a summary or detail longer than kMaxDiagnosticTextBytes, and
// an attribute path's step name longer than base::kMaxQuotedBytes (a key of the request's own),
// is cut, marked as such. Texts that need neither are left as they are.
void makeReadable(::plugin::convert::ProtoDiagnostics& diagnostics);

// Runs the steps of one call: the failure they return becomes one ERROR in the response, and so
// does an exception escaping them, so that no request ends the process. The call itself always
// succeeds, and its diagnostics are readable (makeReadable).
template <class Response, class Steps>
grpc::Status serveCall(std::string_view method, Response& response, Steps&& steps) {
  try {
    base::Status status = steps();
    if (!status)
      ::plugin::convert::AppendProtoDiag(*response.mutable_diagnostics(), status.error());
  } catch (const std::exception& e) {
    abandon(method, *response.mutable_diagnostics(), e.what());
  } catch (...) {
    abandon(method, *response.mutable_diagnostics(), "an exception of unknown type");
  }
  makeReadable(*response.mutable_diagnostics());
  return grpc::Status::OK;
}

// The value in `value.msgpack` read as `type`. Fails with "the request has no <field> value"
// when the field is empty (a host encodes even a null value), or with the decoder's error.
base::Result<values::DataValue> decodeValue(const vnplugin5::DynamicValue& value,
                                            const values::DataType& type, std::string_view field);

// A stored state of an instance (a prior or current state) read as decodeValue reads it. A state
// is null or known, never unknown as a whole: that fails with "the <field> value is unknown".
base::Result<values::DataValue> decodeState(const vnplugin5::DynamicValue& value,
                                            const values::DataType& type, std::string_view field);

// `value` encoded as `type`, in the msgpack field only.
base::Result<vnplugin5::DynamicValue> encodeValue(const values::DataValue& value,
                                                  const values::DataType& type);

// The instance info of a call: the type name is all the framework reads.
vantor::InstanceInfo instanceInfo(std::string_view type_name);

// Appends the "Null value found in list" diagnostics of `value` (validate_config_nulls.h); true
// when there was one, and the call is to end.
bool reportNulls(const values::DataValue& value, ::plugin::convert::ProtoDiagnostics& diagnostics);

// The configuration the framework reads from `value`, an object of the block's implied type (a
// null one is empty). A value unknown as a whole has nothing to read: "the <field> value is
// unknown".
base::Result<vantor::ResourceConfig> resourceConfig(const values::DataValue& value,
                                                    const configs::configschema::Block& block,
                                                    std::string_view field);

}  // namespace helper::plugin::internal
