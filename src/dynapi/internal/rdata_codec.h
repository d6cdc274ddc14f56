// A record's value (the zone-file form of its data: "10 60 5060 sip.example.com.") and its
// record data ("rdata"), both ways, for each supported type of the table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dynapi/internal/record_blocks.h"
#include "dynapi/internal/record_type_table.h"

namespace dynapi::internal {

// The fields of `value`, one for each field of the type, each in the form the API is sent it
// (CanonicalField); a field left out of the value is its default (empty when it has none). For a
// kWhole type the value is its one field. Fails with what is wrong, naming the field:
// `port: "70000" is not a number from 0 to 65535`, `the field target is missing (the value is
// "priority weight port target")`.
base::Result<std::vector<std::string>> SplitRecordValue(const RecordTypeSpec& type,
                                                        std::string_view value);

// Whether two values of a kFields `type` both read and hold the same fields (SameField), read
// only as far as the first field that differs.
bool SameFields(const RecordTypeSpec& type, std::string_view a, std::string_view b);

// The record data to send for `value`: for kWhole the value as it stands, unchecked; for kMX what
// the lenient reading finds; otherwise the fields of SplitRecordValue, or its failure.
base::Result<DataBlock> RecordDataOf(const RecordTypeSpec& type, std::string_view value);

// The value of a record of `type` whose answer holds `data`: the fields in order, separated by
// one blank, character-strings quoted, metres with their "m". Fails when a field the type needs
// is missing or does not fit it: `"port": "70000" is not a number from 0 to 65535`.
base::Result<std::string> RecordValueOf(const RecordTypeSpec& type, const DataBlock& data);

// The fields of the type, as a value writes them: "priority weight port target", optional fields
// in brackets.
std::string FieldNames(const RecordTypeSpec& type);

}  // namespace dynapi::internal
