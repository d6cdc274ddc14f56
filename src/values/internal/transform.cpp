/*
 * Walks a value depth first and calls the callback on children before their parent, so for the
 * list [1, 2] it sees index 0, index 1, then the rebuilt list. One path object is shared by the
 * whole recursion, and each level pushes a step before descending and pops it afterwards. The
 * first error unwinds through the callers without reaching the callback for any enclosing value.
 */
#include "values/internal/transform.h"

#include <utility>
#include <vector>

namespace values::internal {

namespace {

base::Result<DataValue> transformAt(ValuePath& path, const DataValue& value,
                                    const TransformCallback& callback) {
  const DataType& type = value.type();
  if (!value.IsKnown() || value.IsNull()) return callback(path, value);
  switch (type.kind()) {
    case TypeKind::kList:
    case TypeKind::kSet:
    case TypeKind::kTuple: {
      const auto& elements = value.AsSequence();
      // An empty collection goes on as the original value, since an empty vector would carry no
      // element to show its element type.
      if (elements.empty()) break;
      std::vector<DataValue> rebuilt;
      rebuilt.reserve(elements.size());
      int64_t index = 0;
      for (const auto& element : elements) {
        // A set step holds the element as it was before the callback changed it.
        path.PushBack(type.IsSet() ? ElementStep{element} : ElementStep::Index(index++));
        auto result = transformAt(path, element, callback);
        // Popping before the error check keeps the path balanced on both outcomes.
        path.PopBack();
        if (!result) return result;
        rebuilt.push_back(std::move(*result));
      }
      // The set factory merges equal elements, so a set of null and "" shrinks to one element if
      // the callback turns null into "".
      const DataValue next = type.IsList()  ? DataValue::List(std::move(rebuilt))
                             : type.IsSet() ? DataValue::Set(std::move(rebuilt))
                                            : DataValue::Tuple(std::move(rebuilt));
      return callback(path, next);
    }
    case TypeKind::kMap:
    case TypeKind::kObject: {
      const auto& entries = value.AsMapping();
      if (entries.empty()) break;
      ValueEntries rebuilt;
      rebuilt.reserve(entries.size());
      for (const auto& [key, element] : entries) {
        if (type.IsMap()) {
          path.PushBack(ElementStep::Key(key));
        } else {
          path.PushBack(AttributeStep{key});
        }
        auto result = transformAt(path, element, callback);
        path.PopBack();
        if (!result) return result;
        rebuilt.emplace_back(key, std::move(*result));
      }
      const DataValue next = type.IsMap() ? DataValue::MapFromEntries(std::move(rebuilt))
                                          : DataValue::ObjectFromEntries(std::move(rebuilt));
      return callback(path, next);
    }
    default:
      break;
  }
  return callback(path, value);
}

}  // namespace

base::Result<DataValue> Transform(const DataValue& value, const TransformCallback& callback) {
  ValuePath path;
  return transformAt(path, value, callback);
}

}  // namespace values::internal
