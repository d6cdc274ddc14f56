// ValuePath: a path from a root value to a nested value, as an ordered list of steps, outermost
// first. An AttributeStep selects an attribute of an object by name; an ElementStep selects an
// element by key: a number for a list or tuple index, a string for a map key, and the element
// value itself for a set.
//
// ValuePathError is the detail that ties a base::Error to the path of the value it concerns. The
// error's text is the message alone; the path travels beside it, so callers that do not care
// about paths print errors as usual and the diagnostic converter reads the path with
// ErrorValuePath.
//
// Paths are plain values: copyable, comparable, thread-compatible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "values/data_value.h"

namespace values {

struct AttributeStep {
  std::string name;

  friend bool operator==(const AttributeStep& a, const AttributeStep& b) = default;
};

struct ElementStep {
  DataValue key;

  static ElementStep Index(int64_t index) { return ElementStep{DataValue::Int(index)}; }
  static ElementStep Key(std::string_view key) { return ElementStep{DataValue::String(key)}; }

  // Keys compare by raw equality.
  friend bool operator==(const ElementStep& a, const ElementStep& b) {
    return a.key.RawEquals(b.key);
  }
};

using PathStep = std::variant<AttributeStep, ElementStep>;

class ValuePath {
 public:
  ValuePath() = default;
  explicit ValuePath(std::vector<PathStep> steps) : steps_(std::move(steps)) {}

  const std::vector<PathStep>& steps() const { return steps_; }
  size_t size() const { return steps_.size(); }
  bool empty() const { return steps_.empty(); }
  const PathStep& operator[](size_t i) const { return steps_[i]; }
  std::vector<PathStep>::const_iterator begin() const { return steps_.begin(); }
  std::vector<PathStep>::const_iterator end() const { return steps_.end(); }

  // Copies extended by one step (attribute names are normalised to form C).
  ValuePath Attribute(std::string_view name) const;
  ValuePath Index(int64_t index) const;
  ValuePath Key(std::string_view key) const;
  ValuePath Element(const DataValue& key) const;
  // This path followed by `tail`.
  ValuePath Concat(const ValuePath& tail) const;

  // In-place extension, for walkers that descend and come back.
  void PushBack(PathStep step) { steps_.push_back(std::move(step)); }
  void PopBack() { steps_.pop_back(); }

  friend bool operator==(const ValuePath& a, const ValuePath& b) = default;

 private:
  std::vector<PathStep> steps_;
};

// The detail of a value error: the path of the nested value it concerns.
class ValuePathError final : public base::ErrorDetail {
 public:
  explicit ValuePathError(ValuePath path) : path_(std::move(path)) {}
  const ValuePath& path() const { return path_; }

 private:
  ValuePath path_;
};

// An error with `message` at `path`.
base::Error NewValuePathError(ValuePath path, std::string message);
// Formats the message with base::Sprintf.
template <class... Args>
base::Error ValuePathErrorf(ValuePath path, std::string_view format, const Args&... args) {
  return NewValuePathError(std::move(path), base::Sprintf(format, args...));
}

// Wraps `error` in `outer`: a value path error keeps its message and gets the path `outer`
// followed by its own path; any other error becomes a value path error with its text at `outer`.
base::Error WrapPathError(const base::Error& error, const ValuePath& outer);

// The path of a value path error, or null for a plain error.
const ValuePath* ErrorValuePath(const base::Error& error);

// %v prints the steps as an accessor chain: .name for attributes, [0] for indexes, ["k"] for
// string keys, [<element>] for other keys (the empty path prints nothing); %#v a source-like
// literal values.ValuePath{values.AttributeStep{Name:"a"}, values.ElementStep{Key:...}};
// %T "values.ValuePath".
void GoFormat(std::string& out, const ValuePath& path, const base::FormatSpec& spec);
std::string GoTypeName(const ValuePath& path);

}  // namespace values
