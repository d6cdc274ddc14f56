/*
 * Converts generic values to bool, int, float or string, either weakly or strictly. WeakDecode and
 * StrictDecode choose by the wanted type; the weak path goes through one function per type, while
 * the strict path tests the value's kind directly. Both share truncateFloat, numberToInt and
 * ParseFloat, so a float or a number kept as text becomes an int by the same rules on either path.
 * Failures are built by two helpers, one for a wrong kind and one for bad text.
 */
#include "helper/schema/internal/decode.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/format.h"
#include "base/parse_int.h"

namespace helper::schema::internal {
namespace {

using vantor::Value;

// Returning std::unexpected instead of a Result lets functions with different result types return
// this directly.
std::unexpected<base::Error> unconvertible(std::string_view want, const Value& v) {
  return base::Failf("expected type '%s', got unconvertible type '%T'", want, v);
}

std::unexpected<base::Error> parseFailure(std::string_view text, std::string_view as,
                                          std::string_view why) {
  return base::Failf("cannot parse %q as %s: %s", text, as, why);
}

// Truncation toward zero, refusing what an int64 cannot hold (the cast would be undefined).
base::Result<int64_t> truncateFloat(double f) {
  // The bounds are not symmetric: 2^63 is the first double too large for an int64, while -2^63
  // still fits. NaN compares false with both bounds, so isfinite has to catch it. Within range,
  // 2.9 gives 2 and -2.9 gives -2.
  if (!std::isfinite(f) || f >= 9223372036854775808.0 || f < -9223372036854775808.0) {
    return base::Failf("cannot convert %v to int: value out of range", f);
  }
  return static_cast<int64_t>(f);
}

// A JSON number kept as text: as an int when it is one, else as a float.
base::Result<int64_t> numberToInt(const std::string& text) {
  // The integer form is tried first to keep every digit: 9007199254740993 would become
  // 9007199254740992 through a double. Text such as "1e3" fails here and reaches 1000 as a float,
  // and an integer too large for int64 is refused by truncateFloat.
  if (auto i = ParseInt(text); i) return *i;
  ASSIGN_OR_RETURN(double f, ParseFloat(text));
  return truncateFloat(f);
}

std::string plainDecimal(double f) {
  // Fixed notation needs 309 digits for the largest double and under 330 characters for tiny ones,
  // so to_chars cannot run out of room and its error code is not tested.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace

base::Result<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    return false;
  }
  return parseFailure(text, "bool", "invalid syntax");
}

base::Result<int64_t> ParseInt(std::string_view text) {
  // Base 0 lets the prefix decide: "0x10" is 16 and "010" is 8.
  auto n = base::ParseInteger(text, 0);
  if (!n) return parseFailure(text, "int", n.error().message());
  return n;
}

base::Result<double> ParseFloat(std::string_view text) {
  std::string_view s = text;
  // from_chars accepts a leading minus but no plus, so one plus is taken off first. Error messages
  // still quote the full text.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return parseFailure(text, "float64", "invalid syntax");
  double f = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
  // from_chars stops at the first character it cannot use, so "1.5x" is caught by ptr falling
  // short of the end. An out-of-range result passes this test when all the text was consumed, and
  // gets its own message below.
  if (ptr != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return parseFailure(text, "float64", "invalid syntax");
  }
  if (ec == std::errc::result_out_of_range) {
    return parseFailure(text, "float64", "value out of range");
  }
  return f;
}

bool IsDecimalInteger(std::string_view s) { return base::ParseInteger(s).has_value(); }

base::Result<bool> WeakDecodeBool(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kAbsent:
      return false;
    case Value::Kind::kBool:
      return v.bool_value();
    case Value::Kind::kInt:
      return v.int_value() != 0;
    case Value::Kind::kFloat:
      return v.float_value() != 0;
    case Value::Kind::kNumber: {
      // Number text is judged by its value, so "0.0" is false and "0.5" is true.
      ASSIGN_OR_RETURN(double f, ParseFloat(v.number_text()));
      return f != 0;
    }
    case Value::Kind::kString:
      // ParseBool refuses the empty string, so it is handled here. Other strings must be one of
      // the listed words: the int 2 is true, but the string "2" fails.
      if (v.string_value().empty()) return false;
      return ParseBool(v.string_value());
    default:
      return unconvertible("bool", v);
  }
}

base::Result<int64_t> WeakDecodeInt(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kAbsent:
      return 0;
    case Value::Kind::kBool:
      return v.bool_value() ? 1 : 0;
    case Value::Kind::kInt:
      return v.int_value();
    case Value::Kind::kFloat:
      return truncateFloat(v.float_value());
    case Value::Kind::kNumber:
      return numberToInt(v.number_text());
    case Value::Kind::kString:
      // Strings must be written as integers, without the float fallback that number text has: the
      // number 1.5 gives 1, the string "1.5" fails.
      return ParseInt(v.string_value());
    default:
      return unconvertible("int", v);
  }
}

base::Result<double> WeakDecodeFloat(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kAbsent:
      return 0.0;
    case Value::Kind::kBool:
      return v.bool_value() ? 1.0 : 0.0;
    case Value::Kind::kInt:
      // Integers beyond 2^53 may be rounded to the nearest double.
      return static_cast<double>(v.int_value());
    case Value::Kind::kFloat:
      return v.float_value();
    case Value::Kind::kNumber:
      return ParseFloat(v.number_text());
    case Value::Kind::kString:
      return ParseFloat(v.string_value());
    default:
      return unconvertible("float64", v);
  }
}

base::Result<std::string> WeakDecodeString(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kAbsent:
      return std::string();
    case Value::Kind::kBool:
      // Both texts are among those ParseBool accepts, so the bool can be read back.
      return std::string(v.bool_value() ? "1" : "0");
    case Value::Kind::kInt:
      return std::to_string(v.int_value());
    case Value::Kind::kFloat:
      return plainDecimal(v.float_value());
    case Value::Kind::kNumber:
      // Number text is passed on unchanged: "1.0" stays "1.0", while the float 1.0 gives "1".
      return v.number_text();
    case Value::Kind::kString:
      return v.string_value();
    default:
      return unconvertible("string", v);
  }
}

base::Result<Value> WeakDecode(const Value& v, ValueType t) {
  switch (t) {
    case TypeBool: {
      ASSIGN_OR_RETURN(bool b, WeakDecodeBool(v));
      return Value::Bool(b);
    }
    case TypeInt: {
      ASSIGN_OR_RETURN(int64_t i, WeakDecodeInt(v));
      return Value::Int(i);
    }
    case TypeFloat: {
      ASSIGN_OR_RETURN(double f, WeakDecodeFloat(v));
      return Value::Float(f);
    }
    case TypeString: {
      ASSIGN_OR_RETURN(std::string s, WeakDecodeString(v));
      return Value::String(std::move(s));
    }
    default:
      // Only the four primitive types have a weak conversion. Another type is the caller's mistake
      // and not bad input, so it throws instead of returning an error.
      base::ThrowProgrammingError(base::Sprintf("Unknown validation type: %#v", t));
  }
}

base::Result<Value> StrictDecode(const Value& v, ValueType t) {
  // Tested before the type, so an absent value gives the zero value of whatever type is asked for,
  // without reaching the throw below.
  if (v.IsAbsent()) return ZeroValue(t);
  switch (t) {
    case TypeBool:
      if (v.IsBool()) return v;
      return unconvertible("bool", v);
    case TypeInt:
      if (v.IsInt()) return v;
      // Number kinds convert into each other, with a fraction cut off: 3.9 gives 3. Bools and
      // strings are refused here, unlike in WeakDecodeInt.
      if (v.IsFloat()) {
        ASSIGN_OR_RETURN(int64_t i, truncateFloat(v.float_value()));
        return Value::Int(i);
      }
      if (v.IsNumber()) {
        ASSIGN_OR_RETURN(int64_t i, numberToInt(v.number_text()));
        return Value::Int(i);
      }
      return unconvertible("int", v);
    case TypeFloat:
      if (v.IsFloat()) return v;
      if (v.IsInt()) return Value::Float(static_cast<double>(v.int_value()));
      if (v.IsNumber()) {
        ASSIGN_OR_RETURN(double f, ParseFloat(v.number_text()));
        return Value::Float(f);
      }
      return unconvertible("float64", v);
    case TypeString:
      if (v.IsString()) return v;
      return unconvertible("string", v);
    default:
      base::ThrowProgrammingError(base::Sprintf("Unknown type: %#v", t));
  }
}

base::Result<Value::List> StrictDecodeList(const Value& v) {
  if (v.IsAbsent()) return Value::List{};
  // The list is copied into the result, so the caller may change it without touching `v`.
  if (v.IsList()) return v.list();
  return unconvertible("[]interface {}", v);
}

base::Result<Value::Map> StrictDecodeMap(const Value& v) {
  if (v.IsAbsent()) return Value::Map{};
  if (v.IsMap()) return v.map();
  return unconvertible("map[string]interface {}", v);
}

}  // namespace helper::schema::internal
