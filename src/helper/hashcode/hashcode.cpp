#include "helper/hashcode/hashcode.h"

#include <algorithm>
#include <limits>

#include <zlib.h>

namespace helper::hashcode {

int64_t String(std::string_view s) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt: feed long inputs in pieces.
  while (!s.empty()) {
    const size_t n = std::min<size_t>(s.size(), std::numeric_limits<uInt>::max());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(n));
    s.remove_prefix(n);
  }
  return static_cast<int64_t>(crc & 0xffffffffu);
}

}  // namespace helper::hashcode
