// Reading and writing the fields of the API's JSON bodies.
//
// Answers are read the lenient way the API needs: a missing key or a null leaves the field at its
// zero value (the API sends null for several message fields), unknown keys are ignored, and only a
// value of the wrong kind is an error. Keys keep their insertion order on output, because some
// bodies are defined with their keys in a fixed order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace dynapi {

using Json = nlohmann::ordered_json;

// The identity mapping, so that a ready-made tree can be sent or received as it is.
inline Json ToJSON(const Json& json) { return json; }
inline base::Status FromJSON(const Json& json, Json& out) {
  out = json;
  return base::Ok();
}

// Reads the fields of one JSON object. `path` names the object in error messages ("data.rdata");
// it is empty for the whole answer. The reader refers to `object`, which must outlive it.
//
// Each accessor fails with "cannot decode <path>: want <kind>, got <kind>" when the key holds a
// value of another kind, and otherwise leaves `out` unchanged when the key is missing or null.
class JSONObjectReader {
 public:
  // Fails unless `value` is an object or null (null reads as an object without keys).
  static base::Result<JSONObjectReader> Open(const Json& value, std::string path);

  base::Status String(std::string_view key, std::string& out) const;
  base::Status Int(std::string_view key, int64_t& out) const;
  base::Status OptionalInt(std::string_view key, std::optional<int64_t>& out) const;
  // A list of strings; null elements read as empty strings.
  base::Status Strings(std::string_view key, std::vector<std::string>& out) const;
  // The raw value of `key` (null when missing) and the path to name it by.
  const Json& Raw(std::string_view key) const;
  std::string PathOf(std::string_view key) const;

 private:
  JSONObjectReader(const Json* object, std::string path)
      : object_(object), path_(std::move(path)) {}

  const Json* object_;  // null for an answer that was null
  std::string path_;
};

// The error for a value of the wrong kind at `path`.
base::Error WrongKind(std::string_view path, std::string_view want, const Json& got);

// The message of a JSON library failure, without the library's bracketed error code.
std::string JSONErrorText(const nlohmann::json::exception& error);

// Parses `text` as one JSON document, nested at most base::kMaxJSONTreeDepth levels deep
// (base/json_tree.h): an answer is read without copying its members, and any walk over it fits a
// serving thread's stack.
base::Result<Json> ParseJSON(std::string_view text);

// Encodes `value` as compact JSON text; fails on a string that is not valid UTF-8.
base::Result<std::string> EncodeJSON(const Json& value);

// Sets `key` to `value` unless it is empty (the omission rule of most API bodies).
void PutIfNotEmpty(Json& object, std::string_view key, const std::string& value);

}  // namespace dynapi
