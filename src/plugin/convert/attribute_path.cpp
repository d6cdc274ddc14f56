/*
 * Translates value paths into protocol attribute paths and back. Both outward functions run the
 * same loop and differ only in a flag that decides what an element step with an unnameable key
 * does to the rest of the path. The way back switches on which selector a protocol step has set.
 * Number keys pass through a truncation to int64, so a fractional or out-of-range key does not
 * survive a round trip.
 */
#include "plugin/convert/attribute_path.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include "values/number.h"

namespace plugin::convert {

namespace {

// Truncates toward zero, saturating at the limits of int64.
int64_t truncateToInt64(const values::Number& number) {
  if (std::optional<int64_t> exact = number.ToInt64()) return *exact;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // An integer that gets here did not fit in int64, so its sign alone picks the limit.
  if (number.IsInfinite() || number.IsInteger()) return number.IsNegative() ? kMin : kMax;
  // A fraction. Its shortest text keeps the integer part intact: every integer below 2^precision
  // is exact at that precision, so no shorter text rounds across one.
  const std::string text = number.ToString();
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  int64_t result = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (negative) {
      // Tested before multiplying, because signed overflow is undefined. Negative numbers are
      // built downwards since kMin has no positive counterpart: with digit 8 the bound is
      // -922337203685477580, which still passes and yields exactly kMin, while digit 9 saturates.
      if (result < (kMin + digit) / 10) return kMin;
      result = result * 10 - digit;
    } else {
      if (result > (kMax - digit) / 10) return kMax;
      result = result * 10 + digit;
    }
  }
  return result;
}

// Fills `step` from `element` when its key can be named in the protocol.
bool elementStepToProto(const values::ElementStep& element, vnplugin5::AttributePath::Step& step) {
  const values::DataValue& key = element.key;
  // An unknown or null key has no value to send, even when its type is string or number.
  if (!key.IsKnown() || key.IsNull()) return false;
  if (key.type().IsString()) {
    step.set_element_key_string(key.AsString());
    return true;
  }
  if (key.type().IsNumber()) {
    step.set_element_key_int(truncateToInt64(key.AsNumber()));
    return true;
  }
  return false;
}

vnplugin5::AttributePath toAttributePath(const values::ValuePath& path, bool skip_unnamed) {
  vnplugin5::AttributePath result;
  for (const values::PathStep& step : path) {
    vnplugin5::AttributePath::Step proto_step;
    if (const auto* attribute = std::get_if<values::AttributeStep>(&step)) {
      proto_step.set_attribute_name(attribute->name);
    } else if (!elementStepToProto(std::get<values::ElementStep>(step), proto_step)) {
      // For attribute a, a set element, then attribute b, skipping yields a, b and stopping yields
      // a alone.
      if (skip_unnamed) continue;
      break;
    }
    *result.add_steps() = std::move(proto_step);
  }
  return result;
}

}  // namespace

vnplugin5::AttributePath PathToAttributePath(const values::ValuePath& path) {
  return toAttributePath(path, /*skip_unnamed=*/false);
}

vnplugin5::AttributePath pathToAttributePath(const values::ValuePath& path) {
  return toAttributePath(path, /*skip_unnamed=*/true);
}

values::ValuePath AttributePathToPath(const vnplugin5::AttributePath& path) {
  values::ValuePath result;
  for (const vnplugin5::AttributePath::Step& step : path.steps()) {
    switch (step.selector_case()) {
      case vnplugin5::AttributePath::Step::kAttributeName:
        result.PushBack(values::AttributeStep{step.attribute_name()});
        break;
      case vnplugin5::AttributePath::Step::kElementKeyString:
        result.PushBack(values::ElementStep::Key(step.element_key_string()));
        break;
      case vnplugin5::AttributePath::Step::kElementKeyInt:
        result.PushBack(values::ElementStep::Index(step.element_key_int()));
        break;
      case vnplugin5::AttributePath::Step::SELECTOR_NOT_SET:
        break;
    }
  }
  return result;
}

}  // namespace plugin::convert
