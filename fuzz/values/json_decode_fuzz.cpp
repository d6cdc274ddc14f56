// DecodeValueJSON on arbitrary text: it must fail cleanly or give a value that encodes and
// decodes back to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/fuzz_target.h"
#include "fuzz_types.h"
#include "values/value_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const values::DataType& type = values_fuzz::PickType(data, size);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Result<values::DataValue> decoded = values::DecodeValueJSON(text, type);
  if (!decoded) return 0;
  // JSON has no unknown values and no infinities, so whatever it decodes to encodes again.
  base::Result<std::string> encoded = values::EncodeValueJSON(*decoded, type);
  if (!encoded) {
    std::fprintf(stderr, "decoded value does not encode: %s\n", encoded.error().message().c_str());
    std::abort();
  }
  base::Result<values::DataValue> again = values::DecodeValueJSON(*encoded, type);
  if (!again) {
    std::fprintf(stderr, "encoded value does not decode: %s\n", again.error().message().c_str());
    std::abort();
  }
  if (!values_fuzz::RoundTripHolds(*decoded, *again, type, [&] {
        base::Result<std::string> next = values::EncodeValueJSON(*again, type);
        if (!next) return base::Result<values::DataValue>(base::Fail(next.error()));
        return values::DecodeValueJSON(*next, type);
      })) {
    std::fprintf(stderr, "decode(encode(v)) differs from v\n");
    std::abort();
  }
  return 0;
}
