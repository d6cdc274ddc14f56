// Reads the fields of a record's value one at a time, in the order of its type, each in the form
// the API is sent it. A caller that compares two values stops at the first field that differs,
// so a long key at the end is only looked at when everything before it is the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dynapi/internal/record_type_table.h"

namespace dynapi::internal {

class ValueFields {
 public:
  // The fields of `value`, a value of a kFields or kMX `type`; `value` must outlive the reader.
  ValueFields(const RecordTypeSpec& type, std::string_view value);

  // Whether every field of the type has been read.
  bool AtEnd() const { return read_.size() == type_->fields.size(); }

  // Reads the next field (not AtEnd): its canonical text, or its default when the value leaves
  // it out. Fails with what is wrong, naming the field: `port: "70000" is not a number from 0 to
  // 65535`, `the field target is missing (the value is "priority weight port target")`,
  // "unterminated quoted string".
  base::Result<std::string_view> Next();

  // At the end: fails when the value holds more than the type's fields.
  base::Status Finish() const;

  // The fields read.
  std::vector<std::string> Take() && { return std::move(read_); }

 private:
  // The text of the field that starts at pos_, as the value writes it, and pos_ moved past it.
  base::Result<std::string> takeField(const FieldSpec& field, bool rest);
  // The text up to and including the hemisphere letter of a latitude or longitude.
  base::Result<std::string_view> takeAngle(std::string_view letters);

  const RecordTypeSpec* type_;
  std::string_view value_;
  size_t pos_ = 0;  // where the next field starts
  std::vector<std::string> read_;
};

// The gateway type among the canonical `fields` read so far of a value of `type`; empty when
// there is none.
std::string_view GatewayType(const RecordTypeSpec& type, const std::vector<std::string>& fields);

// The text of a field of `syntax` in canonical form (CanonicalField), where a gateway takes its
// syntax from `gateway_type`, the value's gateway type.
base::Result<std::string> CanonicalFieldOf(FieldSyntax syntax, std::string_view text,
                                           std::string_view gateway_type);

}  // namespace dynapi::internal
