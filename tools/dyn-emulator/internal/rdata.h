// The record data ("rdata") of every record type the API has, as the API stores and answers it:
// each type's keys, which of them are required, and which are numbers. Numbers are answered as
// JSON integers and accepted as integers or as their digits; every other key is a string.
// Keys a type does not have are dropped; the API keeps only its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dyn_emulator::internal {

// Whether the API has records of `type` ("A", "MX", ...; exactly as written in the path).
bool KnownRecordType(std::string_view type);

// Checks `rdata` for a record of `type` and brings it to the stored form in place: numbers as
// integers, only the type's keys, a type's documented defaults filled in. With `prior` (an
// update), keys left out keep their stored values. Returns the API's message for data it
// refuses, nullopt for good data.
std::optional<std::string> NormalizeRData(std::string_view type, nlohmann::json& rdata,
                                          const nlohmann::json* prior = nullptr);

}  // namespace dyn_emulator::internal
