// DataValueFromFlatmap on arbitrary stored states. The first byte picks the schema
// (fuzz_blocks.h); the rest is the flat map, one entry per line ("\n"), each line split at its
// first "=" into key and value (a line without "=" is a key with an empty value; a later line
// with the same key wins). Whatever decodes must write back to a flat map that decodes again.
// The first trip may drop set elements that write no key at all (an object element whose
// attributes are all null has no flat-map form), so from the second trip on the value must stay
// as it is: a state the framework stores and reads again does not keep changing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/format.h"
#include "common/fuzz_target.h"
#include "fuzz_blocks.h"
#include "shims/flatmap.h"

namespace {

vantor::Flatmap splitFlatmap(std::string_view text) {
  vantor::Flatmap map;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      map.insert_or_assign(std::string(line), std::string());
    } else {
      map.insert_or_assign(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
  }
  return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const configs::configschema::Block& block = shims_fuzz::PickBlock(data, size);
  const values::DataType& type = block.ImpliedType();
  const vantor::Flatmap map =
      splitFlatmap(std::string_view(reinterpret_cast<const char*>(data), size));

  base::Result<values::DataValue> decoded = shims::DataValueFromFlatmap(&map, type);
  if (!decoded) return 0;
  if (decoded->IsNull() || !decoded->IsKnown()) {
    fuzz_support::Fail("a present flat map decoded to a null or unknown object",
                       base::Sprintf("%v", *decoded));
  }
  values::DataValue value = *decoded;
  for (int trip = 0; trip < 2; ++trip) {
    const std::optional<vantor::Flatmap> written = shims::FlatmapValueFromDataValue(value);
    if (!written)
      fuzz_support::Fail("a known object wrote no flat map", base::Sprintf("%v", value));
    base::Result<values::DataValue> again = shims::DataValueFromFlatmap(&*written, type);
    if (!again) fuzz_support::Fail("a written flat map does not decode", again.error().message());
    if (trip == 1 && !(*again == value)) {
      fuzz_support::Fail("decode(write(v)) differs from v",
                         base::Sprintf("%v\nagain: %v", value, *again));
    }
    value = std::move(*again);
  }
  return 0;
}
