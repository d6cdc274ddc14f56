// DecodeMsgpack on arbitrary bytes: it must fail cleanly or give a value that encodes and decodes
// back to itself (where dynamic types are involved: from the first round on), with the canonical
// bytes stable from the first re-encoding on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/fuzz_target.h"
#include "fuzz_types.h"
#include "values/encoding_support.h"
#include "values/msgpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const values::DataType& type = values_fuzz::PickType(data, size);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  base::Result<values::DataValue> decoded = values::DecodeMsgpack(bytes, type);
  if (!decoded) return 0;
  // An empty map or array decodes to the empty object or tuple whatever the type asks for; such a
  // value only encodes through a conversion, which may fail.
  const bool conforms = values::TypeConforms(decoded->type(), type);
  base::Result<std::string> encoded = values::EncodeMsgpack(*decoded, type);
  if (!encoded) {
    if (!conforms) return 0;
    std::fprintf(stderr, "decoded value does not encode: %s\n", encoded.error().message().c_str());
    std::abort();
  }
  base::Result<values::DataValue> again = values::DecodeMsgpack(*encoded, type);
  if (!again) {
    std::fprintf(stderr, "encoded value does not decode: %s\n", again.error().message().c_str());
    std::abort();
  }
  base::Result<std::string> reencoded = values::EncodeMsgpack(*again, type);
  if (!reencoded || *reencoded != *encoded) {
    std::fprintf(stderr, "re-encoding is not stable\n");
    std::abort();
  }
  if (conforms && !values_fuzz::RoundTripHolds(*decoded, *again, type, [&] {
        return values::DecodeMsgpack(*reencoded, type);
      })) {
    std::fprintf(stderr, "decode(encode(v)) differs from v\n");
    std::abort();
  }
  return 0;
}
