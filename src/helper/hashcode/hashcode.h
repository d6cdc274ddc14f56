// hashcode: the checksum from which set element codes are made.
//
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace helper::hashcode {

// The CRC-32 (IEEE 802.3 polynomial, as zlib computes it) of the bytes of `s`, as a non-negative
// integer. The integer is 64 bits wide, so every checksum is already non-negative; codes are
// kept as decimal text in stored states and must read the same in every later run.
int64_t String(std::string_view s);

}  // namespace helper::hashcode
