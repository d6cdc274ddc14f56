// The order in which an export writes a zone's records, known from the listing alone: by name
// as DNS orders names (label by label from the right, letters without regard to case, so that
// the apex comes first and every name is followed by the names below it), then by type, then
// by identifier (by number: the order in which Dyn made the records).
#pragma once

#include <string_view>

#include "dynapi/record.h"

namespace dyn_export::internal {

// Whether the name `a` sorts before the name `b`.
bool NameBefore(std::string_view a, std::string_view b);

// Whether record `a` is written before record `b` (their FQDN, Type and ID count).
bool ExportsBefore(const dynapi::Record& a, const dynapi::Record& b);

}  // namespace dyn_export::internal
