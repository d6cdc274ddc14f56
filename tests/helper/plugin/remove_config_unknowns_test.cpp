/*
 * Checks that removeConfigUnknowns deletes map entries holding the unknown marker, both on a bare
 * map and on a ResourceConfig. The call edits its argument in place, so the tests compare the same
 * variable afterwards.
 */
#include "helper/plugin/internal/remove_config_unknowns.h"

#include <gtest/gtest.h>

#include "vantor/flatmap.h"

using helper::plugin::internal::removeConfigUnknowns;

namespace helper::plugin {
namespace {

using vantor::Value;

Value S(std::string_view s) { return Value::String(std::string(s)); }
Value M(std::initializer_list<std::pair<const std::string, Value>> entries) {
  return Value::FromMap(Value::Map(entries));
}
Value L(std::initializer_list<Value> items) { return Value::FromList(items); }
const Value kUnknown = S(vantor::UnknownVariableValue);

// A list element is not removed even when it is unknown, so rules keeps its three positions. Maps
// directly in a list are cleaned, but a list within a list is not entered, which is why kept
// survives. A map that loses its last entry stays as an empty map, as deep does.
TEST(RemoveConfigUnknowns, DeletesUnknownMembersOfMapsAndOfMapsInLists) {
  Value::Map config =
      M({
            {"id", kUnknown},
            {"name", S("www")},
            {"tags", M({{"a", kUnknown}, {"b", S("x")}, {"deep", M({{"c", kUnknown}})}})},
            {"rules", L({M({{"port", kUnknown}, {"proto", S("tcp")}}), kUnknown, S("y")})},
            {"nested_lists", L({L({M({{"kept", kUnknown}})})})},
        })
          .map();
  removeConfigUnknowns(config);
  EXPECT_EQ(Value::FromMap(config), M({
                                        {"name", S("www")},
                                        {"tags", M({{"b", S("x")}, {"deep", M({})}})},
                                        {"rules", L({M({{"proto", S("tcp")}}), kUnknown, S("y")})},
                                        {"nested_lists", L({L({M({{"kept", kUnknown}})})})},
                                    }));
}

// Raw and Config are separate maps, and each has to lose its own id.
TEST(RemoveConfigUnknowns, CleansBothTreesOfAConfiguration) {
  vantor::ResourceConfig config;
  config.Raw = M({{"id", kUnknown}, {"raw", S("1")}}).map();
  config.Config = M({{"id", kUnknown}, {"interpolated", S("2")}}).map();
  removeConfigUnknowns(config);
  EXPECT_EQ(Value::FromMap(config.Raw), M({{"raw", S("1")}}));
  EXPECT_EQ(Value::FromMap(config.Config), M({{"interpolated", S("2")}}));
}

}  // namespace
}  // namespace helper::plugin
