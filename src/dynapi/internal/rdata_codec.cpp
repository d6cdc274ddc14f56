/*
 * Translates between a record's zone-file value and the data block exchanged with the API, driven
 * by the type's table entry. Going out, RecordDataOf splits the value into canonical fields and
 * puts each into the member its slot points at; coming back, RecordValueOf takes the members,
 * checks them and joins them with blanks. The type's form picks the path: kWhole values pass
 * through as text, kMX values are read leniently, and kFields values take the full field-by-field
 * route. Fields are handled in table order because a later one may depend on those before it.
 */
#include "dynapi/internal/rdata_codec.h"

#include <cctype>
#include <charconv>

#include "base/format.h"
#include "base/outside_text.h"
#include "dynapi/internal/value_fields.h"
#include "dynapi/internal/zone_text.h"

namespace dynapi::internal {
namespace {

using S = FieldSyntax;

base::Error fieldError(const FieldSpec& field, const base::Error& why) {
  return base::Errorf("%s: %s", field.key, why.message());
}

// The API's JSON carries nothing but UTF-8.
base::Status checkUTF8(std::string_view value) {
  if (!base::IsValidUTF8(value)) return base::Fail("the value is not valid UTF-8");
  return base::Ok();
}

// The UTF-8 check comes first, so the field reader never sees malformed text. Finish must succeed
// before Take moves the fields out.
base::Result<std::vector<std::string>> splitFields(const RecordTypeSpec& type,
                                                   std::string_view value) {
  RETURN_IF_ERROR(checkUTF8(value));
  ValueFields fields(type, value);
  while (!fields.AtEnd()) RETURN_IF_ERROR(fields.Next());
  RETURN_IF_ERROR(fields.Finish());
  return std::move(fields).Take();
}

// An optionally signed decimal integer, white space, and a word running to the next white
// space: the preference and exchange of an MX value as they have always been read. Reading
// stops at the first part that does not fit, leaving the rest unset.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void skipSpaces(std::string_view& s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
}

// Has no error result: what could not be read simply stays unset in `data`. "10 mail.example.com."
// gives preference 10 and that exchange, while "mail.example.com." alone sets neither.
void readMXLeniently(std::string_view value, DataBlock& data) {
  skipSpaces(value);
  size_t digits_start = 0;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) digits_start = 1;
  size_t end = digits_start;
  while (end < value.size() && value[end] >= '0' && value[end] <= '9') ++end;
  if (end == digits_start) return;
  int64_t preference = 0;
  // std::from_chars accepts a leading "-" but not a "+", so the plus sign is stepped over here.
  const char* first = value.data() + (value.front() == '+' ? 1 : 0);
  const auto [ptr, ec] = std::from_chars(first, value.data() + end, preference);
  if (ec != std::errc() || ptr != value.data() + end) return;  // out of range
  data.Preference = preference;
  value.remove_prefix(end);
  skipSpaces(value);
  // No white space is required after the number, and whatever follows the first word is ignored.
  size_t word_end = 0;
  while (word_end < value.size() && !isSpace(value[word_end])) ++word_end;
  if (word_end > 0) data.Exchange = std::string(value.substr(0, word_end));
}

// Tests the slot's pointers in a fixed order and falls back to `flexible`, so a slot with none of
// the other three set must have that one. `as_number` then chooses which alternative the flexible
// member holds.
void put(const RDataSlot& slot, const std::string& text, DataBlock& data) {
  if (slot.text != nullptr) {
    data.*slot.text = text;
  } else if (slot.optional_text != nullptr) {
    data.*slot.optional_text = text;
  } else if (slot.number != nullptr) {
    data.*slot.number = FieldNumber(text);
  } else if (slot.as_number) {
    data.*slot.flexible = FieldNumber(text);
  } else {
    data.*slot.flexible = text;
  }
}

// The field's text in the answer; empty when the answer lacks it.
std::string taken(const RDataSlot& slot, const DataBlock& data) {
  if (slot.text != nullptr) return data.*slot.text;
  if (slot.optional_text != nullptr) return (data.*slot.optional_text).value_or("");
  // An unset number gives empty text but a stored 0 gives "0", so zero is not mistaken for a
  // missing field.
  if (slot.number != nullptr) {
    const auto& n = data.*slot.number;
    return n ? std::to_string(*n) : std::string();
  }
  const TextOrNumber& flexible = data.*slot.flexible;
  if (const auto* n = std::get_if<int64_t>(&flexible)) return std::to_string(*n);
  if (const auto* text = std::get_if<std::string>(&flexible)) return *text;
  return {};
}

base::Error missing(const FieldSpec& field) { return base::Errorf("%q is missing", field.key); }

// A field of the answer in canonical form; `fields` holds the fields before it.
base::Result<std::string> answeredField(const RecordTypeSpec& type, size_t i,
                                        const std::vector<std::string>& fields,
                                        const std::string& text) {
  // The gateway type is worked out from the fields already read, which is why they must be passed
  // in canonical form and in table order.
  auto result = CanonicalFieldOf(type.fields[i].syntax, text, GatewayType(type, fields));
  if (!result) return base::Failf("%q: %s", type.fields[i].key, result.error().message());
  return result;
}

std::string presented(const FieldSpec& field, const std::string& canonical_text) {
  if (field.syntax == S::kCharString) return QuoteZoneText(canonical_text);
  // Canonical metres carry no unit, so the "m" is put back here: "100" is written as "100m".
  if (field.syntax == S::kAltitude || field.syntax == S::kDistance) return canonical_text + "m";
  return canonical_text;
}

base::Result<std::string> joinFields(const RecordTypeSpec& type, const DataBlock& data) {
  std::vector<std::string> fields;
  std::string value;
  for (size_t i = 0; i < type.fields.size(); ++i) {
    const FieldSpec& field = type.fields[i];
    std::string text = taken(field.slot, data);
    // An empty optional field first takes its default. If it has none, the value ends there and
    // later fields are not looked at, since a gap would shift them into the wrong position. A
    // required field may be empty only when it is a character-string, which is still written, as
    // an empty quoted text.
    if (text.empty() && field.optional) text = field.default_text;
    if (text.empty() && field.optional) break;
    if (text.empty() && field.syntax != S::kCharString) return base::Fail(missing(field));
    ASSIGN_OR_RETURN(std::string canonical_text, answeredField(type, i, fields, text));
    if (!value.empty()) value += ' ';
    value += presented(field, canonical_text);
    fields.push_back(std::move(canonical_text));
  }
  return value;
}

}  // namespace

std::string FieldNames(const RecordTypeSpec& type) {
  std::string names;
  for (const FieldSpec& field : type.fields) {
    if (!names.empty()) names += ' ';
    names += field.optional ? "[" + std::string(field.key) + "]" : std::string(field.key);
  }
  return names;
}

base::Result<std::vector<std::string>> SplitRecordValue(const RecordTypeSpec& type,
                                                        std::string_view value) {
  // For a whole value the canonical form serves only as a check; the caller gets the text exactly
  // as written.
  if (type.form != ValueForm::kWhole) return splitFields(type, value);
  RETURN_IF_ERROR(checkUTF8(value));
  const FieldSpec& field = type.fields.front();
  auto text = CanonicalField(field.syntax, value);
  if (!text) return base::Fail(fieldError(field, text.error()));
  return std::vector<std::string>{std::string(value)};
}

bool SameFields(const RecordTypeSpec& type, std::string_view a, std::string_view b) {
  ValueFields left(type, a);
  ValueFields right(type, b);
  for (size_t i = 0; !left.AtEnd(); ++i) {
    auto l = left.Next();
    auto r = right.Next();
    // The read results are tested before `type.fields[i]` is used, so the syntax is looked up only
    // after both sides gave a field.
    if (!l || !r || !SameField(type.fields[i].syntax, *l, *r)) return false;
  }
  return left.Finish().has_value() && right.Finish().has_value();
}

base::Result<DataBlock> RecordDataOf(const RecordTypeSpec& type, std::string_view value) {
  DataBlock data;
  switch (type.form) {
    case ValueForm::kWhole:
      // The slot of a whole value is used without a test, so the table must give such a type a
      // `text` member for its first field.
      data.*type.fields.front().slot.text = std::string(value);
      return data;
    case ValueForm::kMX:
      readMXLeniently(value, data);
      return data;
    case ValueForm::kFields:
      break;
  }
  ASSIGN_OR_RETURN(const std::vector<std::string> fields, splitFields(type, value));
  for (size_t i = 0; i < fields.size(); ++i) {
    // A field left out is not sent; an empty character-string is.
    const FieldSpec& field = type.fields[i];
    if (!fields[i].empty() || field.syntax == FieldSyntax::kCharString) {
      put(field.slot, fields[i], data);
    }
  }
  // Fixed texts are stored last and so replace anything a field put into the same member.
  for (const FixedField& fixed : type.fixed) data.*fixed.member = std::string(fixed.text);
  return data;
}

base::Result<std::string> RecordValueOf(const RecordTypeSpec& type, const DataBlock& data) {
  switch (type.form) {
    case ValueForm::kWhole: {
      const FieldSpec& field = type.fields.front();
      const std::string& text = data.*field.slot.text;
      if (text.empty() && field.syntax != S::kCharString) return base::Fail(missing(field));
      return text;
    }
    case ValueForm::kMX: {
      const FieldSpec& preference = type.fields[0];
      if (!data.Preference) return base::Fail(missing(preference));
      if (data.Exchange.empty()) return base::Fail(missing(type.fields[1]));
      // The preference is checked by the syntax of its field, and the field list is empty because
      // nothing precedes it. The exchange only has to be present and is copied as answered.
      ASSIGN_OR_RETURN(const std::string number,
                       answeredField(type, 0, {}, std::to_string(*data.Preference)));
      return base::Sprintf("%d %s", FieldNumber(number), data.Exchange);
    }
    case ValueForm::kFields:
      break;
  }
  return joinFields(type, data);
}

}  // namespace dynapi::internal
