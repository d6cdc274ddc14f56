// Helpers shared by the encoding tests: hex byte vectors and the path of a value error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/format.h"
#include "values/data_type.h"
#include "values/data_value.h"
#include "values/printers.h"
#include "values/value_path.h"

namespace values_testing {

// "d4 00 00" -> the three bytes. Blanks are ignored; a quoted run "\"abc\"" stands for its bytes.
inline std::string Bytes(std::string_view spec) {
  std::string out;
  for (size_t i = 0; i < spec.size();) {
    char c = spec[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\'') {
      size_t close = spec.find('\'', i + 1);
      out.append(spec.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      out += static_cast<char>(std::stoi(std::string(spec.substr(i, 2)), nullptr, 16));
      i += 2;
    }
  }
  return out;
}

inline std::string Hex(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += base::Sprintf("%02x", static_cast<int>(b));
  }
  return out;
}

// Shorthands for the types and values the tables are made of.
inline const values::DataType kStr = values::DataType::String();
inline const values::DataType kNum = values::DataType::Number();
inline const values::DataType kBool = values::DataType::Bool();
inline const values::DataType kDyn = values::DataType::Dynamic();

inline values::DataValue Str(std::string_view text) { return values::DataValue::String(text); }
// A number parsed from decimal text (at the parse precision).
inline values::DataValue Num(std::string_view text) {
  return values::DataValue::NumberVal(*values::Number::Parse(text));
}

// The %v form of the error's path ("" for the root), or "<none>" for a plain error.
template <class T>
std::string ErrorPath(const base::Result<T>& result) {
  if (result.has_value()) return "<ok>";
  const values::ValuePath* path = values::ErrorValuePath(result.error());
  return path == nullptr ? "<none>" : base::Sprintf("%v", *path);
}

}  // namespace values_testing
