// TypeFromJSON on arbitrary text: it must fail cleanly or give a type whose JSON reads back as
// the same type.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/fuzz_target.h"
#include "values/type_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Result<values::DataType> type = values::TypeFromJSON(text);
  if (!type) return 0;
  base::Result<std::string> json = values::TypeToJSON(*type);
  if (!json) std::abort();
  base::Result<values::DataType> again = values::TypeFromJSON(*json);
  if (!again || !(*again == *type)) {
    std::fprintf(stderr, "type JSON does not read back: %s\n", json->c_str());
    std::abort();
  }
  return 0;
}
