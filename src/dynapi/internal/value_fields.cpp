/*
 * Turns a value's text into canonical fields, one per call of Next: it skips blanks, cuts out the
 * text of the field at pos_, brings it into canonical form and appends it to read_. The size of
 * read_ doubles as the index of the next field, and a gateway looks up its type among the entries
 * already there. Finish then checks that no text is left over.
 */
#include "dynapi/internal/value_fields.h"

#include <algorithm>
#include <cctype>

#include "base/format.h"
#include "dynapi/internal/char_class.h"
#include "dynapi/internal/rdata_codec.h"
#include "dynapi/internal/zone_text.h"

namespace dynapi::internal {
namespace {

using S = FieldSyntax;

// The gateway of an IPSECKEY record: none ("."), an IPv4 or IPv6 address, or a host name with its
// final dot, as its gateway type says; a gateway type the client does not know takes any word.
base::Result<std::string> gatewayField(std::string_view gateway_type, std::string_view text) {
  if (gateway_type == "0") {
    if (text != ".") return base::Failf("%q is not \".\", which gateway type 0 needs", text);
    return std::string(text);
  }
  if (gateway_type == "1") return CanonicalField(S::kIPv4, text);
  if (gateway_type == "2") return CanonicalField(S::kIPv6, text);
  if (gateway_type == "3") {
    ASSIGN_OR_RETURN(std::string name, CanonicalField(S::kHostName, text));
    if (!name.ends_with('.')) {
      return base::Failf("%q does not end with the dot that gateway type 3 needs", text);
    }
    return name;
  }
  return CanonicalField(S::kToken, text);
}

// Either case matches, so "n" counts for "NS", but a quoted letter does not. The cast to unsigned
// char is needed because toupper is undefined for negative char values.
bool isHemisphere(const ZoneToken& token, std::string_view letters) {
  return !token.quoted && token.raw.size() == 1 &&
         letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(token.raw[0])))) !=
             std::string_view::npos;
}

base::Error fieldError(const FieldSpec& field, const base::Error& why) {
  return base::Errorf("%s: %s", field.key, why.message());
}

}  // namespace

std::string_view GatewayType(const RecordTypeSpec& type, const std::vector<std::string>& fields) {
  // Looks only at the fields read so far, so the gateway type has to stand before the gateway in
  // the type's field list; otherwise the gateway is checked as a plain word.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (type.fields[i].key == "gatetype") return fields[i];
  }
  return {};
}

base::Result<std::string> CanonicalFieldOf(FieldSyntax syntax, std::string_view text,
                                           std::string_view gateway_type) {
  if (syntax == S::kGateway) return gatewayField(gateway_type, text);
  return CanonicalField(syntax, text);
}

ValueFields::ValueFields(const RecordTypeSpec& type, std::string_view value)
    : type_(&type), value_(value) {
  // With room for every field reserved, appending does not reallocate, so the views Next has
  // returned stay valid while later fields are read.
  read_.reserve(type.fields.size());
}

// Takes words until the hemisphere letter, four at most: "42 21 54 N" uses all four, "42 N" stops
// after two. When no letter turns up, the words taken are still returned, and the canonical form
// decides about them.
base::Result<std::string_view> ValueFields::takeAngle(std::string_view letters) {
  const size_t start = pos_;
  for (int n = 0; n < 4; ++n) {
    ASSIGN_OR_RETURN(const std::optional<ZoneToken> token, NextZoneToken(value_, &pos_));
    if (!token || isHemisphere(*token, letters)) break;
  }
  return value_.substr(start, pos_ - start);
}

// A character-string unescaped; anything else as the value writes it, the blanks inside a field
// of several words included (the rest of the value, a latitude). Only a character-string may be
// quoted.
base::Result<std::string> ValueFields::takeField(const FieldSpec& field, bool rest) {
  std::string_view text;
  if (rest) {
    text = value_.substr(pos_);
    while (!text.empty() && Is(text.back(), kBlank)) text.remove_suffix(1);
    // Nothing remains after such a field, so Finish finds no leftovers.
    pos_ = value_.size();
  } else if (field.syntax == S::kLatitude || field.syntax == S::kLongitude) {
    ASSIGN_OR_RETURN(text, takeAngle(field.syntax == S::kLatitude ? "NS" : "EW"));
  } else {
    // Next has skipped the blanks and seen that text remains, so a token is present whenever this
    // succeeds.
    ASSIGN_OR_RETURN(const std::optional<ZoneToken> token, NextZoneToken(value_, &pos_));
    if (field.syntax == S::kCharString) {
      // Escapes are resolved first, so the canonical form is applied to the bytes the text stands
      // for. A failure in either step is reported under the field's key.
      auto bytes = UnescapeZoneText(token->raw);
      if (bytes) bytes = CanonicalField(S::kCharString, *bytes);
      if (!bytes) return base::Fail(fieldError(field, bytes.error()));
      return bytes;
    }
    if (token->quoted) {
      return base::Failf("%s: \"%s\" is quoted, which only text fields may be", field.key,
                         token->raw);
    }
    text = token->raw;
  }
  auto canonical = CanonicalFieldOf(field.syntax, text, GatewayType(*type_, read_));
  if (!canonical) return base::Fail(fieldError(field, canonical.error()));
  return canonical;
}

base::Result<std::string_view> ValueFields::Next() {
  const size_t i = read_.size();
  const FieldSpec& field = type_->fields[i];
  SkipBlanks(value_, &pos_);
  // Once the value is used up, each further call lands here too, filling the remaining optional
  // fields one by one. The default is stored as the table gives it, without passing through
  // takeField.
  if (pos_ == value_.size()) {
    if (!field.optional) {
      return base::Failf("the field %s is missing (the value is \"%s\")", field.key,
                         FieldNames(*type_));
    }
    read_.emplace_back(field.default_text);
    return read_.back();
  }
  ASSIGN_OR_RETURN(std::string text, takeField(field, TakesTheRest(*type_, i)));
  read_.push_back(std::move(text));
  return read_.back();
}

base::Status ValueFields::Finish() const {
  // Works on a copy of the position, so checking does not move the reader. An unclosed quote after
  // the last field fails here as well.
  size_t pos = pos_;
  ASSIGN_OR_RETURN(const std::optional<ZoneToken> more, NextZoneToken(value_, &pos));
  if (more) {
    return base::Failf("\"%s\" follows the last field (the value is \"%s\")", more->raw,
                       FieldNames(*type_));
  }
  return base::Ok();
}

}  // namespace dynapi::internal
