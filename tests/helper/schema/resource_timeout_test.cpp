/*
 * Follows time limits from configuration text to a ResourceTimeout and on into the meta of diffs
 * and states. The ParseDuration tests fix which texts are durations and how the others are
 * refused. The ConfigDecode tests lay such texts over the limits a Resource declares. The encoding
 * tests write nanosecond counts into meta and read them back, and DefaultTimeout turns a single
 * such value into a duration. Where a refusal or fallback is also logged, the log is captured and
 * compared.
 */
#include "helper/schema/resource_timeout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helper/schema/internal/duration.h"
#include "helper/schema/resource.h"
#include "log_capture.h"
#include "test_values.h"
#include "testing/matchers.h"

namespace helper::schema {
namespace {

using namespace std::chrono_literals;
using namespace testvals;
using internal::ParseDuration;
using testing_vn::ErrorIs;
using testing_vn::IsOk;
using testing_vn::IsOkAndHolds;

// Zero is accepted without a unit, and the digits before or after the point may be missing, but
// not both. Fractions scale their unit, so "1.5h" is 90 minutes. The last two cases are the ends
// of the int64 range; the negative end is one larger in magnitude, so it cannot be read as a
// positive int64 and then negated.
TEST(ParseDuration, ReadsSignedSumsOfUnits) {
  const struct {
    std::string_view text;
    std::chrono::nanoseconds want;
  } kCases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"1h30m", 90min},
      {"1.5h", 90min},
      {"90s", 90s},
      {"-2m", -2min},
      {"+300ms", 300ms},
      {".5s", 500ms},
      {"1.s", 1s},
      {"1h1m1s1ms1us1ns", 1h + 1min + 1s + 1ms + 1us + 1ns},
      {"0.000000001s", 1ns},
      {"9223372036854775807ns", std::chrono::nanoseconds(INT64_MAX)},
      {"-9223372036854775808ns", std::chrono::nanoseconds(INT64_MIN)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(ParseDuration(c.text), IsOkAndHolds(c.want));
  }
}

// A sign counts only at the very start, so in "1h-1m" the unit is read as "h-". Overflow is an
// error rather than a wrapped value: 2562048h is about 9.2233728e18 ns, just above the int64
// maximum of about 9.2233720e18.
TEST(ParseDuration, RefusesWhatIsNoDuration) {
  const struct {
    std::string_view text;
    std::string_view error;
  } kCases[] = {
      {"", R"(time: invalid duration "")"},
      {"-", R"(time: invalid duration "-")"},
      {"x", R"(time: invalid duration "x")"},
      {".s", R"(time: invalid duration ".s")"},
      {"1h-1m", R"(time: unknown unit "h-" in duration "1h-1m")"},
      {"1", R"(time: missing unit in duration "1")"},
      {"1h30", R"(time: missing unit in duration "1h30")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"5 m", R"(time: unknown unit " m" in duration "5 m")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"2562048h", R"(time: invalid duration "2562048h")"},
      {"99999999999999999999s", R"(time: invalid duration "99999999999999999999s")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(ParseDuration(c.text), ErrorIs(std::string(c.error)));
  }
}

// A resource that declares create (10 minutes) and delete (5 minutes).
Resource createAndDelete() {
  Resource r;
  r.Timeouts = ResourceTimeout{.Create = 10min, .Delete = 5min};
  return r;
}

TEST(ResourceTimeout, ConfigDecodeAppliesTheBlockOverTheDeclaration) {
  const Resource r = createAndDelete();
  // In the list case the first block sets delete to 1 minute in place of 5, while the 2 minutes
  // for create in the second block are ignored and the declared 10 remain. Empty, unknown and null
  // parts leave the declaration in force.
  const struct {
    std::string_view name;
    Value config;  // the whole configuration
    ResourceTimeout want;
  } kCases[] = {
      {"no block", M({}), {.Create = 10min, .Delete = 5min}},
      {"a block", M({{"timeouts", M({{"create", S("1h")}})}}), {.Create = 1h, .Delete = 5min}},
      {"a list of blocks, the first counts",
       M({{"timeouts", L({M({{"delete", S("1m")}}), M({{"create", S("2m")}})})}}),
       {.Create = 10min, .Delete = 1min}},
      {"an empty list", M({{"timeouts", L({})}}), {.Create = 10min, .Delete = 5min}},
      {"a block not known yet", M({{"timeouts", Unknown()}}), {.Create = 10min, .Delete = 5min}},
      {"a null entry",
       M({{"timeouts", M({{"create", Value()}})}}),
       {.Create = 10min, .Delete = 5min}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The target starts empty, so limits that were not configured can only have come from the
    // declaration in `r`.
    ResourceTimeout t;
    ASSERT_THAT(t.ConfigDecode(r, Config(c.config)), IsOk());
    EXPECT_EQ(t, c.want);
  }
  // Configured values never reach the declaration.
  EXPECT_EQ(r.Timeouts, (ResourceTimeout{.Create = 10min, .Delete = 5min}));
}

TEST(ResourceTimeout, ConfigDecodeRefusesBadBlocks) {
  LogCapture log;
  Resource deleteOnly;
  // With just delete declared, "create" tests a known key that this resource does not support,
  // while "forever" tests a key that no resource could have. The messages differ.
  deleteOnly.Timeouts = ResourceTimeout{.Delete = 5min};
  const struct {
    std::string_view name;
    Value timeouts;
    std::string_view error;
    // Empty means that nothing at all may be logged. Refusals of a single key name it in the
    // error; refusals of the block's shape log the offending value instead.
    std::string_view logged;
  } kCases[] = {
      {"undeclared key", M({{"create", S("1h")}}), "Timeout Key (create) is not supported", ""},
      {"no such key", M({{"forever", S("1h")}}),
       "Unsupported Timeout configuration key found (forever)", ""},
      {"bad text", M({{"delete", S("soon")}}),
       R"(Error parsing "delete" timeout: time: invalid duration "soon")", ""},
      {"a number", M({{"delete", I(5)}}),
       R"(Error parsing "delete" timeout: expected a duration text, got int)", ""},
      {"a plain string", S("1h"), "Invalid Timeout value found",
       R"([ERROR] Invalid timeout value: "1h")"},
      {"a number for the block", I(3), "Invalid Timeout structure found",
       "[ERROR] Invalid timeout structure: 3"},
      {"a list of strings", L({S("1h")}), "Invalid Timeout structure found",
       R"([ERROR] Invalid timeout structure: []interface {}{"1h"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResourceTimeout t;
    EXPECT_THAT(t.ConfigDecode(deleteOnly, Config(M({{"timeouts", c.timeouts}}))),
                ErrorIs(std::string(c.error)));
    const std::string logged = log.Take();
    if (c.logged.empty()) {
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_THAT(logged, testing::HasSubstr(std::string(c.logged)));
    }
  }
}

TEST(ResourceTimeout, EncodesNanosecondsAndDecodesThemBack) {
  const auto ns = [](std::chrono::nanoseconds d) { return I(d.count()); };
  const struct {
    std::string_view name;
    ResourceTimeout t;
    Value want;  // the meta entry; absent: none
  } kCases[] = {
      {"nothing set", {}, Value()},
      {"two keys",
       {.Create = 1min, .Delete = 2min},
       M({{"create", ns(1min)}, {"delete", ns(2min)}})},
      {"a default fills every key",
       {.Default = 10min},
       M({{"create", ns(10min)},
          {"read", ns(10min)},
          {"update", ns(10min)},
          {"delete", ns(10min)},
          {"default", ns(10min)}})},
      {"own values win over the default",
       {.Read = 1s, .Default = 10min},
       M({{"create", ns(10min)},
          {"read", ns(1s)},
          {"update", ns(10min)},
          {"delete", ns(10min)},
          {"default", ns(10min)}})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    vantor::InstanceDiff diff;
    c.t.DiffEncode(diff);
    vantor::InstanceState state;
    c.t.StateEncode(state);
    // With no limit set, the meta must stay unset rather than hold an empty entry. There is
    // nothing to decode then, so the case ends here.
    if (c.want.IsAbsent()) {
      EXPECT_FALSE(diff.Meta.has_value());
      EXPECT_FALSE(state.Meta.has_value());
      continue;
    }
    ASSERT_TRUE(diff.Meta.has_value());
    EXPECT_EQ(diff.Meta->at(std::string(vantor::kTimeoutsKey)), c.want);
    ASSERT_TRUE(state.Meta.has_value());
    EXPECT_EQ(state.Meta->at(std::string(vantor::kTimeoutsKey)), c.want);

    ResourceTimeout fromDiff;
    ASSERT_THAT(fromDiff.DiffDecode(diff), IsOk());
    ResourceTimeout fromState;
    ASSERT_THAT(fromState.StateDecode(state), IsOk());
    EXPECT_EQ(fromDiff, fromState);
    for (std::string_view key : kTimeoutKeys) {
      SCOPED_TRACE(key);
      // Decoding does not give back the original struct when a default was set, because encoding
      // wrote it out for each key. With read at 1s and a default of 10 minutes, read stays 1s and
      // create decodes as an explicit 10 minutes. Without a default, unset fields stay unset.
      EXPECT_EQ(*fromDiff.Field(key),
                c.t.Default ? c.t.Field(key)->value_or(*c.t.Default) : *c.t.Field(key));
    }
  }
}

TEST(ResourceTimeout, DecodeReadsAnyNumberAndRefusesAnEntryThatIsNoMap) {
  LogCapture log;
  vantor::InstanceState state;
  state.Meta = Value::Map{
      {std::string(vantor::kTimeoutsKey),
       M({{"create", F(1.5e9)}, {"delete", Value::Number("2000000000")}, {"read", S("1s")}})}};
  // Update is preset and missing from the meta, which shows that decoding overwrites the keys it
  // finds and leaves the others.
  ResourceTimeout t{.Update = 1min};
  ASSERT_THAT(t.StateDecode(state), IsOk());
  // 1.5e9 ns gives 1500ms and the number text "2000000000" gives 2s. The string "1s" is not parsed
  // as a duration here: it becomes a limit of 0ns, which is set, not absent.
  EXPECT_EQ(t, (ResourceTimeout{.Create = 1500ms, .Read = 0ns, .Update = 1min, .Delete = 2s}));

  state.Meta = Value::Map{{std::string(vantor::kTimeoutsKey), S("1h")}};
  EXPECT_THAT(t.StateDecode(state), ErrorIs(R"(Invalid timeouts in meta: "1h")"));

  ResourceTimeout untouched{.Create = 1min};
  // A diff without any meta is no error and changes nothing.
  EXPECT_THAT(untouched.DiffDecode(vantor::InstanceDiff()), IsOk());
  EXPECT_EQ(untouched, (ResourceTimeout{.Create = 1min}));
}

// Fractions are cut toward zero, so 1.9 becomes 1 and -2.5 becomes -2. A number beyond the int64
// range, such as 1e300, is handled like a value of the wrong type: zero and a warning.
TEST(DefaultTimeout, ReadsNumbersAndWarnsAboutTheRest) {
  LogCapture log;
  const struct {
    Value value;
    std::chrono::nanoseconds want;
    bool warns;
  } kCases[] = {
      {I(60'000'000'000), 1min, false},
      {F(1.9), 1ns, false},
      {F(-2.5), -2ns, false},
      {Value::Number("7"), 7ns, false},
      {Value::Number("7.9"), 7ns, false},
      {F(1e300), 0ns, true},
      {S("1m"), 0ns, true},
      {B(true), 0ns, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(base::Sprintf("%#v", c.value));
    EXPECT_EQ(DefaultTimeout(c.value), c.want);
    // Compared as a bool, so an unexpected warning fails the case just as a missing one does.
    EXPECT_EQ(log.Take().find("[WARN] Unknown type in DefaultTimeout: ") != std::string::npos,
              c.warns);
  }
}

}  // namespace
}  // namespace helper::schema
