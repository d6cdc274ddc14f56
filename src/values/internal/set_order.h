// Set element order and merging, shared by the set factory and set equality.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "values/data_value.h"

namespace values::internal {

// CRC-32 (IEEE) of a canonical form: the bucket of a set element. Elements that are equal
// (Equal true) have equal canonical forms and so share a bucket.
uint32_t CanonicalHash(std::string_view canonical);

// Whether `value` can ever be equal (Equal true) to anything: nulls, and wholly known values
// without dynamic types. Other elements never merge and make set equality false.
bool Mergeable(const DataValue& value);

// For mergeable values of one set: a text that two values share exactly when Equal gives true
// (nulls of any type give "~", numbers their exact identity, nested sets their sorted keys).
std::string IdentityKey(const DataValue& value);

// Equality (never unknown) and raw equality of the elements of two sets of equal type, given
// with their bucket hashes; for sets whose elements may sit in different orders.
bool SetElementsEqual(const std::vector<DataValue>& a, const std::vector<uint32_t>& a_hashes,
                      const std::vector<DataValue>& b, const std::vector<uint32_t>& b_hashes);
bool SetElementsRawEqual(const std::vector<DataValue>& a, const std::vector<uint32_t>& a_hashes,
                         const std::vector<DataValue>& b, const std::vector<uint32_t>& b_hashes);

// Merges the equal elements of `elements` (the first one added stays) and puts the rest in set
// order. Returns the bucket hash of each remaining element, in the same order.
std::vector<uint32_t> NormalizeSetElements(std::vector<DataValue>& elements);

}  // namespace values::internal
