// Set element order and merging, shared by the set factory and set equality.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "values/data_value.h"

namespace values::internal {

// CRC-32 (IEEE) of a canonical form: the bucket of a set element. Elements that are equal
// (Equal true) have equal canonical forms and so share a bucket.
uint32_t CanonicalHash(std::string_view canonical);

// Merges the equal elements of `elements` (the first one added stays) and puts the rest in set
// order. Returns the bucket hash of each remaining element, in the same order.
std::vector<uint32_t> NormalizeSetElements(std::vector<DataValue>& elements);

}  // namespace values::internal
