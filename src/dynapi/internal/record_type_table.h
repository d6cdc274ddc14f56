// The record types the client supports: for each, the fields of its value in the order its
// zone-file form writes them, the syntax of each and the "rdata" key it goes to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dynapi/internal/rdata_field.h"
#include "dynapi/internal/record_blocks.h"

namespace dynapi::internal {

// Where one field goes in the record data: exactly one member pointer is set. A TextOrNumber
// field is sent as a JSON number when `as_number`, else as text.
struct RDataSlot {
  std::string DataBlock::*text = nullptr;
  std::optional<std::string> DataBlock::*optional_text = nullptr;
  std::optional<int64_t> DataBlock::*number = nullptr;
  TextOrNumber DataBlock::*flexible = nullptr;
  bool as_number = false;
};

struct FieldSpec {
  std::string_view key;  // the "rdata" key, which also names the field in messages
  FieldSyntax syntax;
  RDataSlot slot;
  // May be left out of the value, as may every field after it; the record data then gets
  // `default_text` (nothing when it is empty).
  bool optional = false;
  std::string_view default_text = {};
};

// A key that every record of the type carries with the same text, whatever its value says.
struct FixedField {
  std::string DataBlock::*member;
  std::string_view text;
};

// How a type's value maps to its fields.
enum class ValueForm : uint8_t {
  // The value is the one field as it stands, written and read unchanged; checked only when the
  // configuration is validated.
  kWhole,
  // "preference exchange", written as leniently as ever: reading stops quietly at the first part
  // that does not fit. Checked strictly when the configuration is validated.
  kMX,
  // Fields separated by blanks, character-strings in zone-file quoting; a last field of hex,
  // base64 or record types takes the rest of the value.
  kFields,
};

struct RecordTypeSpec {
  std::string_view name;
  ValueForm form;
  std::span<const FieldSpec> fields;
  std::span<const FixedField> fixed = {};
};

// The type of that name, matched exactly; null when the client does not support it.
const RecordTypeSpec* FindRecordType(std::string_view name);

// Every supported type, in alphabetical order.
std::span<const RecordTypeSpec> RecordTypeTable();

// Whether the field takes the rest of the value: it is last, and its syntax allows blanks.
bool TakesTheRest(const RecordTypeSpec& type, size_t field);

}  // namespace dynapi::internal
