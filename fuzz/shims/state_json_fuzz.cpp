// Reading a stored JSON state as the state upgrade does: the generic JSON parse
// (vantor::Value::ParseJSON) and, for an object, JSONMapToStateValue against the schema that the
// first byte picks (fuzz_blocks.h); the rest is the JSON text. Whatever decodes to a state value
// must survive the trip back through StateValueToJSONMap unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/format.h"
#include "common/fuzz_target.h"
#include "fuzz_blocks.h"
#include "shims/json_map.h"
#include "vantor/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const configs::configschema::Block& block = shims_fuzz::PickBlock(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Both number forms are parsed: the upgrade reads doubles, other readers keep the text.
  base::Result<vantor::Value> exact = vantor::Value::ParseJSON(text, vantor::JsonNumbers::kText);
  base::Result<vantor::Value> parsed = vantor::Value::ParseJSON(text);
  if (parsed.has_value() != exact.has_value()) {
    fuzz_support::Fail("the number forms disagree on whether the text is JSON", std::string(text));
  }
  if (!parsed || !parsed->IsMap()) return 0;

  base::Result<values::DataValue> state = shims::JSONMapToStateValue(parsed->map(), block);
  if (!state) return 0;
  base::Result<shims::JSONMap> tree = shims::StateValueToJSONMap(*state, block.ImpliedType());
  if (!tree) fuzz_support::Fail("a decoded state does not encode", tree.error().message());
  base::Result<values::DataValue> again = shims::JSONMapToStateValue(*tree, block);
  if (!again) fuzz_support::Fail("an encoded state does not decode", again.error().message());
  if (!(*again == *state)) {
    fuzz_support::Fail("the state changed on its way through JSON",
                       base::Sprintf("%v\nagain: %v", *state, *again));
  }
  return 0;
}
