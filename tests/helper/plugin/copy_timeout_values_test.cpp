/*
 * Runs copyTimeoutValues over a table of target and source objects and compares the whole result.
 * The target keeps its own attributes, and its timeouts block is taken from the source when that
 * block is wholly known. Otherwise the block becomes null rather than keeping its old value.
 */
#include "helper/plugin/internal/copy_timeout_values.h"

#include <gtest/gtest.h>

#include "helper/plugin/value_builders.h"

using helper::plugin::internal::copyTimeoutValues;

namespace helper::plugin {
namespace {

using namespace testvals;

TEST(CopyTimeoutValues, TakesTheTimeoutsBlockFromTheSourceWhenItIsWhollyKnown) {
  const DataType timeouts = DataType::Object({{"create", DataType::String()}});
  const DataType type = DataType::Object({{"id", DataType::String()}, {"timeouts", timeouts}});
  // The target starts with a block of its own, so returning it untouched would fail the first five
  // cases.
  const DataValue stale = Obj({{"create", Str("1m")}});
  const DataValue to = Obj({{"id", Str("1")}, {"timeouts", stale}});
  const DataValue configured = Obj({{"create", Str("5m")}});
  // The null carries the block's object type, and id stays "1" although the sources hold a null
  // id.
  const DataValue cleared = Obj({{"id", Str("1")}, {"timeouts", DataValue::Null(timeouts)}});
  const struct {
    std::string_view name;
    DataValue to, from, want;
  } kCases[] = {
      {"known block", to, Obj({{"id", NullStr()}, {"timeouts", configured}}),
       Obj({{"id", Str("1")}, {"timeouts", configured}})},
      {"null block", to, Obj({{"id", NullStr()}, {"timeouts", DataValue::Null(timeouts)}}),
       cleared},
      {"partly unknown block", to,
       Obj({{"id", NullStr()}, {"timeouts", Obj({{"create", UnknownStr()}})}}), cleared},
      {"null source", to, DataValue::Null(type), cleared},
      {"unknown source", to, DataValue::Unknown(type), cleared},
      {"null target", DataValue::Null(type), Obj({{"id", NullStr()}, {"timeouts", configured}}),
       DataValue::Null(type)},
      {"target without timeouts", Obj({{"id", Str("1")}}), Obj({{"id", Str("2")}}),
       Obj({{"id", Str("1")}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(copyTimeoutValues(c.to, c.from), c.want);
  }
}

}  // namespace
}  // namespace helper::plugin
