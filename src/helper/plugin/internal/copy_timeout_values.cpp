#include "helper/plugin/internal/copy_timeout_values.h"

#include <string_view>

#include "helper/plugin/internal/rebuild.h"

namespace helper::plugin::internal {
namespace {

constexpr std::string_view kTimeouts = "timeouts";

bool hasTimeouts(const values::DataValue& v) {
  return v.IsKnown() && !v.IsNull() && v.type().IsObject() && v.type().HasAttribute(kTimeouts);
}

}  // namespace

values::DataValue copyTimeoutValues(const values::DataValue& to, const values::DataValue& from) {
  if (!hasTimeouts(to)) return to;
  values::DataValue timeouts = values::DataValue::Null(to.type().AttributeType(kTimeouts));
  if (hasTimeouts(from)) {
    const values::DataValue& configured = from.GetAttribute(kTimeouts);
    if (!configured.IsNull() && configured.IsWhollyKnown()) timeouts = configured;
  }
  values::ValueEntries attributes = to.AsMapping();
  for (auto& [name, value] : attributes) {
    if (name == kTimeouts) value = timeouts;
  }
  return internal::RebuildObject(to.type(), std::move(attributes));
}

}  // namespace helper::plugin::internal
