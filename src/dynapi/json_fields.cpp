/*
 * Decodes answer objects key by key and encodes request bodies. The typed accessors read through
 * Raw, which gives a shared null for a missing key and for any key of a null object, so a single
 * null test covers these cases and leaves the output alone. Errors name the value by the dotted
 * path from PathOf.
 */
#include "dynapi/json_fields.h"

#include <limits>

#include "base/format.h"
#include "base/json_tree.h"

namespace dynapi {
namespace {

std::string_view kindOf(const Json& value) {
  if (value.is_number()) return "number";
  return value.type_name();
}

}  // namespace

base::Error WrongKind(std::string_view path, std::string_view want, const Json& got) {
  return base::Errorf("cannot decode %s: want %s, got %s", path.empty() ? "the answer" : path, want,
                      kindOf(got));
}

base::Result<JSONObjectReader> JSONObjectReader::Open(const Json& value, std::string path) {
  if (value.is_null()) return JSONObjectReader(nullptr, std::move(path));
  if (!value.is_object()) return base::Fail(WrongKind(path, "an object", value));
  return JSONObjectReader(&value, std::move(path));
}

const Json& JSONObjectReader::Raw(std::string_view key) const {
  // Static because Raw returns a reference, which has to outlive the call.
  static const Json kNull;
  if (object_ == nullptr) return kNull;
  const auto it = object_->find(key);
  return it == object_->end() ? kNull : *it;
}

std::string JSONObjectReader::PathOf(std::string_view key) const {
  // Path "data" with key "rdata" gives "data.rdata"; at the top level the key stands alone.
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

base::Status JSONObjectReader::String(std::string_view key, std::string& out) const {
  const Json& value = Raw(key);
  if (value.is_null()) return base::Ok();
  if (!value.is_string()) return base::Fail(WrongKind(PathOf(key), "a string", value));
  out = value.get_ref<const std::string&>();
  return base::Ok();
}

base::Status JSONObjectReader::Int(std::string_view key, int64_t& out) const {
  // Goes through an optional so that a missing or null value can be told from a number, and `out`
  // then keeps what it held.
  std::optional<int64_t> value;
  RETURN_IF_ERROR(OptionalInt(key, value));
  if (value) out = *value;
  return base::Ok();
}

base::Status JSONObjectReader::OptionalInt(std::string_view key,
                                           std::optional<int64_t>& out) const {
  const Json& value = Raw(key);
  if (value.is_null()) return base::Ok();
  // Tested before is_number_integer, which is true for unsigned values as well. Without the range
  // check, 9223372036854775808, one above the int64_t maximum, would turn negative in the cast.
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return base::Failf("cannot decode %s: the number %d does not fit a 64-bit integer",
                         PathOf(key), n);
    }
    out = static_cast<int64_t>(n);
    return base::Ok();
  }
  if (value.is_number_integer()) {
    out = value.get<int64_t>();
    return base::Ok();
  }
  // Floating-point numbers end up here too, even 3.0, with the message "want an integer, got
  // number".
  return base::Fail(WrongKind(PathOf(key), "an integer", value));
}

base::Status JSONObjectReader::Strings(std::string_view key, std::vector<std::string>& out) const {
  const Json& value = Raw(key);
  if (value.is_null()) return base::Ok();
  if (!value.is_array()) return base::Fail(WrongKind(PathOf(key), "a list", value));
  // Collected apart from `out`, so a bad element halfway leaves the caller's list untouched; on
  // success the old contents are replaced, not added to.
  std::vector<std::string> items;
  items.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const Json& item = value[i];
    if (item.is_null()) {
      items.emplace_back();
    } else if (item.is_string()) {
      items.push_back(item.get<std::string>());
    } else {
      // The index counts from 0, so a bad third element of "data.names" is reported as
      // "data.names[2]".
      return base::Fail(WrongKind(base::Sprintf("%s[%d]", PathOf(key), i), "a string", item));
    }
  }
  out = std::move(items);
  return base::Ok();
}

std::string JSONErrorText(const nlohmann::json::exception& error) {
  std::string_view text = error.what();
  // The library prefixes "[json.exception.<kind>.<id>] ".
  if (text.starts_with("[json.exception.")) {
    // "[json.exception.type_error.316] invalid UTF-8" becomes "invalid UTF-8"; without a closing
    // bracket and space the text stays whole.
    const size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

base::Result<Json> ParseJSON(std::string_view text) { return base::ParseJSONTree<Json>(text); }

base::Result<std::string> EncodeJSON(const Json& value) {
  try {
    // dump throws on invalid UTF-8 by default; the catch turns that into an error result.
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(JSONErrorText(e));
  }
}

void PutIfNotEmpty(Json& object, std::string_view key, const std::string& value) {
  // An empty value does not remove a key that is already set.
  if (!value.empty()) object[std::string(key)] = value;
}

}  // namespace dynapi
