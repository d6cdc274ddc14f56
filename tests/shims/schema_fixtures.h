// Small schema builders shared by the shim and instance-type tests.
#pragma once

#include "configs/configschema/block.h"

namespace testing_vn {

inline configs::configschema::Attribute OptionalAttribute(values::DataType type) {
  configs::configschema::Attribute a;
  a.Type = std::move(type);
  a.Optional = true;
  return a;
}

}  // namespace testing_vn
