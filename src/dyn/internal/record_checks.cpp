/*
 * Validates the settings of a record and reports each problem as an error bound to an attribute's
 * path; a result without errors means the value passed or could not be judged yet. Three checks
 * look at one string, while the last reads type and value together, since the type decides which
 * values are valid.
 */
#include "dyn/internal/record_checks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "base/format.h"
#include "base/outside_text.h"
#include "base/utf8.h"
#include "dynapi/record_types.h"
#include "values/value_path.h"

namespace dyn::internal {
namespace {

using helper::schema::ValidateResult;

// The largest time to live the DNS carries: a signed 32-bit number of seconds.
constexpr uint64_t kMaxTTL = 2147483647;

// Makes a result with a single error, whose path is `key` as a top-level attribute.
template <class... Args>
ValidateResult failure(std::string_view key, std::string_view format, const Args&... args) {
  ValidateResult result;
  result.Errors.push_back(
      values::ValuePathErrorf(values::ValuePath().Attribute(key), format, args...));
  return result;
}

std::string typeList() {
  std::string list;
  for (const std::string_view type : dynapi::SupportedRecordTypes()) {
    if (!list.empty()) list += ", ";
    list += type;
  }
  return list;
}

// The supported type that `type` was probably meant to be: the same letters in upper case,
// without blanks around them.
std::string suggestion(std::string_view type) {
  const size_t start = type.find_first_not_of(" \t");
  const size_t end = type.find_last_not_of(" \t");
  // Empty or all-blank text has no first character to keep, so it leaves before the positions are
  // used in substr.
  if (start == std::string_view::npos) return "";
  std::string upper(type.substr(start, end - start + 1));
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which
  // bytes above 0x7F may be as plain char.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return dynapi::IsSupportedRecordType(upper) ? upper : "";
}

}  // namespace

ValidateResult checkRecordType(const vantor::Value& value, std::string_view key) {
  const std::string& type = value.string_value();
  if (dynapi::IsSupportedRecordType(type)) return {};
  // Empty when trimming and upper-casing give no supported type; the message then only lists the
  // types.
  const std::string meant = suggestion(type);
  if (!meant.empty()) {
    return failure(key,
                   "%s: %q is not a record type that Dyn serves; did you mean %q? The types are %s",
                   key, type, meant, typeList());
  }
  return failure(key, "%s: %q is not a record type that Dyn serves; the types are %s", key, type,
                 typeList());
}

ValidateResult checkTTL(const vantor::Value& value, std::string_view key) {
  const std::string& ttl = value.string_value();
  // An empty text counts as no time to live given, and passes.
  if (ttl.empty()) return {};
  uint64_t seconds = 0;
  // Checked apart from the parse, since from_chars stops at the first non-digit without an error:
  // "60s" would read as 60.
  const bool digits =
      std::all_of(ttl.begin(), ttl.end(), [](char c) { return c >= '0' && c <= '9'; });
  const auto [end, ec] = std::from_chars(ttl.data(), ttl.data() + ttl.size(), seconds);
  // `ec` catches numbers too large for 64 bits; the comparison catches those that fit but exceed
  // the limit, such as 2147483648.
  if (!digits || ec != std::errc() || seconds > kMaxTTL) {
    return failure(key,
                   "%s: %q is not a time to live: a whole number of seconds from 0 to %d is "
                   "expected",
                   key, ttl, kMaxTTL);
  }
  return {};
}

ValidateResult checkNameText(const vantor::Value& value, std::string_view key) {
  const std::string& text = value.string_value();
  // Must come before the control character check, which stops at the first malformed byte and
  // would miss a control character behind it.
  if (!base::IsValidUTF8(text)) return failure(key, "%s: %q is not valid UTF-8", key, text);
  if (base::HasControlCharacter(text)) {
    return failure(key, "%s: %q holds a control character", key, text);
  }
  return {};
}

ValidateResult checkRecordValue(const vantor::ResourceConfig& config) {
  const vantor::ResourceConfig::Read type = config.GetWithComputed("type");
  const vantor::ResourceConfig::Read value = config.GetWithComputed("value");
  // A type or value that is still computed, absent or not a string cannot be checked against the
  // other, so the pair passes here.
  if (type.Computed || value.Computed || !type.Value || !value.Value || !type.Value->IsString() ||
      !value.Value->IsString()) {
    return {};
  }
  const std::string& text = value.Value->string_value();
  // The error is placed on "value" even though the type takes part in the decision.
  if (base::Status valid = dynapi::CheckRecordValue(type.Value->string_value(), text); !valid) {
    return failure("value", "value: %q is not a valid %s value: %s", text,
                   type.Value->string_value(), valid.error());
  }
  return {};
}

}  // namespace dyn::internal
