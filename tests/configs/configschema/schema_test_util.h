// Small builders and matchers shared by the schema model tests.
#pragma once

#include <string>

#include <gmock/gmock.h>

#include "base/format.h"
#include "configs/configschema/block.h"
#include "values/data_value.h"
#include "values/value_path.h"

namespace configschema_test {

namespace configschema = configs::configschema;
using values::DataType;
using values::DataValue;

inline configschema::Attribute Required(DataType type) {
  return {.Type = std::move(type), .Required = true};
}
inline configschema::Attribute Optional(DataType type) {
  return {.Type = std::move(type), .Optional = true};
}
inline configschema::Attribute Computed(DataType type) {
  return {.Type = std::move(type), .Computed = true};
}

// Raw equality, showing both values as literals when they differ.
MATCHER_P(RawEquals, want, base::Sprintf("is %#v", want)) {
  *result_listener << base::Sprintf("which is %#v", arg);
  return arg.RawEquals(want);
}

// A failed Result whose error is a value path error with this message at this path.
MATCHER_P2(PathErrorIs, message, path,
           base::Sprintf("fails with %q at %#v", std::string(message), path)) {
  if (arg.has_value()) {
    *result_listener << base::Sprintf("which succeeded with %#v", *arg);
    return false;
  }
  const values::ValuePath* got = values::ErrorValuePath(arg.error());
  if (got == nullptr) {
    *result_listener << base::Sprintf("which failed with %q and no path", arg.error().message());
    return false;
  }
  *result_listener << base::Sprintf("which failed with %q at %#v", arg.error().message(), *got);
  return arg.error().message() == message && *got == path;
}

}  // namespace configschema_test
