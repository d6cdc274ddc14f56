// PathStack: the path of the value an encoder or decoder is at, kept as cheap frames (views and
// indexes) and turned into a ValuePath only when an error needs one, so that walking a large
// value allocates nothing for its paths.
//
// Frames refer to text and values owned by the caller, which must outlive the frame (they do:
// a frame is popped before the walker leaves the value it names). Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "values/data_value.h"
#include "values/value_path.h"

namespace values::internal {

class PathStack {
 public:
  // One allocation up front covers the depth of nearly every value walked.
  PathStack() { frames_.reserve(16); }

  void PushAttribute(std::string_view name) { frames_.push_back({Kind::kAttribute, name, 0, {}}); }
  void PushIndex(int64_t index) { frames_.push_back({Kind::kIndex, {}, index, {}}); }
  void PushKey(std::string_view key) { frames_.push_back({Kind::kKey, key, 0, {}}); }
  void PushElement(const DataValue* element) {
    frames_.push_back({Kind::kElement, {}, 0, element});
  }
  void Pop() { frames_.pop_back(); }

  ValuePath ToPath() const {
    std::vector<PathStep> steps;
    steps.reserve(frames_.size());
    for (const Frame& f : frames_) {
      switch (f.kind) {
        case Kind::kAttribute:
          steps.emplace_back(AttributeStep{std::string(f.text)});
          break;
        case Kind::kIndex:
          steps.emplace_back(ElementStep::Index(f.index));
          break;
        case Kind::kKey:
          steps.emplace_back(ElementStep::Key(f.text));
          break;
        case Kind::kElement:
          steps.emplace_back(ElementStep{*f.element});
          break;
      }
    }
    return ValuePath(std::move(steps));
  }

  // An error with `message` at the current path.
  base::Error Error(std::string message) const {
    return NewValuePathError(ToPath(), std::move(message));
  }
  // `error` (a plain error or one with a path relative to here) moved under the current path.
  base::Error Wrap(const base::Error& error) const { return WrapPathError(error, ToPath()); }

 private:
  enum class Kind : uint8_t { kAttribute, kIndex, kKey, kElement };
  struct Frame {
    Kind kind;
    std::string_view text;
    int64_t index;
    const DataValue* element;
  };
  std::vector<Frame> frames_;
};

}  // namespace values::internal
