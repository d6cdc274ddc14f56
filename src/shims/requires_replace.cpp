#include "shims/requires_replace.h"

#include <cstddef>
#include <string_view>

#include "base/format.h"
#include "base/parse_int.h"

namespace shims {
namespace {

using values::DataType;
using values::ValuePath;

// Appends to `path` the steps that `key` names inside a value of type `t`.
base::Status resolve(std::string_view key, const DataType& t, ValuePath& path) {
  const size_t dot = key.find('.');
  std::string_view head = key.substr(0, dot);
  std::string_view rest = dot == std::string_view::npos ? "" : key.substr(dot + 1);

  if (t.IsObject()) {
    path.PushBack(values::AttributeStep{std::string(head)});
    if (!t.HasAttribute(head)) return base::Failf("attribute %q not found", head);
    if (rest.empty()) return base::Ok();
    return resolve(rest, t.AttributeType(head), path);
  }
  if (t.IsPrimitive()) return base::Failf("invalid step %q with type %#v", key, t);
  if (t.IsTuple()) {
    if (head == "#") return base::Ok();
    ASSIGN_OR_RETURN(int64_t index, base::StrconvParseInt(head));
    path.PushBack(values::ElementStep::Index(index));
    const auto& types = t.TupleElementTypes();
    if (index < 0 || index >= static_cast<int64_t>(types.size())) {
      return base::Failf("index %s out of range in %#v", key, types);
    }
    if (rest.empty()) return base::Ok();
    return resolve(rest, types[static_cast<size_t>(index)], path);
  }
  if (t.IsList()) {
    if (key == "#") return base::Ok();
    ASSIGN_OR_RETURN(int64_t index, base::StrconvParseInt(head));
    path.PushBack(values::ElementStep::Index(index));
    if (rest.empty()) return base::Ok();
    return resolve(rest, t.ElementType(), path);
  }
  if (t.IsMap()) {
    if (t.ElementType().IsPrimitive()) {
      // Map keys may contain dots: below a map of primitives the whole key is the element key.
      head = key;
      rest = "";
    }
    if (head == "%") return base::Ok();
    path.PushBack(values::ElementStep::Key(head));
    if (rest.empty()) return base::Ok();
    return resolve(rest, t.ElementType(), path);
  }
  if (t.IsSet()) return base::Ok();
  return base::Failf("unrecognized type: %s", values::FriendlyTypeName(t));
}

// The path cut back to end at its last attribute step.
ValuePath trimmed(const ValuePath& path) {
  size_t keep = path.size();
  while (keep > 0 && !std::holds_alternative<values::AttributeStep>(path[keep - 1])) --keep;
  return ValuePath(std::vector<values::PathStep>(path.begin(),
                                                 path.begin() + static_cast<std::ptrdiff_t>(keep)));
}

}  // namespace

base::Result<std::vector<ValuePath>> RequiresReplace(const std::vector<std::string>& keys,
                                                     const DataType& type) {
  if (!type.IsObject()) {
    base::ThrowProgrammingError(base::Sprintf(
        "RequiresReplace given %s; an object type is required", values::FriendlyTypeName(type)));
  }
  std::vector<ValuePath> paths;
  paths.reserve(keys.size());
  for (const std::string& key : keys) {
    ValuePath path;
    if (!key.empty()) {
      if (auto status = resolve(key, type, path); !status) {
        return base::Failf("[%s] %s", key, status.error().message());
      }
    }
    ValuePath cut = trimmed(path);
    if (!cut.empty()) paths.push_back(std::move(cut));
  }
  // A duplicate is replaced by the last path and the position looked at again, so the result
  // keeps the order of the keys except for those moves.
  for (size_t i = 0; i + 1 < paths.size(); ++i) {
    for (size_t j = i + 1; j < paths.size();) {
      if (paths[j] == paths[i]) {
        if (j + 1 < paths.size()) paths[j] = std::move(paths.back());
        paths.pop_back();
      } else {
        ++j;
      }
    }
  }
  return paths;
}

}  // namespace shims
