// The deepest values the model holds, for showing that every recursive walk over them fits the
// stack of a thread that serves the host's calls (testing/small_stack.h).
#pragma once

#include <vector>

#include "values/data_type.h"
#include "values/data_value.h"

namespace values_testing {

// A compound kind that one level of a deepest value takes.
enum class Level { kList, kSet, kMap, kObject, kTuple };

struct TypedValue {
  values::DataType type;
  values::DataValue value;
};

// `leaf` (a primitive) wrapped in the compound kinds of `levels`, taken in turn from the outside
// in, so that the type is kMaxNestingDepth deep; each level holds one element (attribute "a",
// map key "k").
inline TypedValue DeepestValue(const std::vector<Level>& levels, TypedValue leaf) {
  using values::DataType;
  using values::DataValue;
  TypedValue v = std::move(leaf);
  for (size_t outer = values::kMaxNestingDepth - 1; outer-- > 0;) {
    switch (levels[outer % levels.size()]) {
      case Level::kList:
        v = {DataType::List(v.type), DataValue::List({v.value})};
        break;
      case Level::kSet:
        v = {DataType::Set(v.type), DataValue::Set({v.value})};
        break;
      case Level::kMap:
        v = {DataType::Map(v.type), DataValue::Map({{"k", v.value}})};
        break;
      case Level::kObject:
        v = {DataType::Object({{"a", v.type}}), DataValue::Object({{"a", v.value}})};
        break;
      case Level::kTuple:
        v = {DataType::Tuple({v.type}), DataValue::Tuple({v.value})};
        break;
    }
  }
  return v;
}

}  // namespace values_testing
