// The readable form of typed values and of what else the provider calls carry, as vantor-devhost
// prints them: values in a configuration-like syntax, paths as accessor chains, opaque bytes as
// text when they are printable. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "configs/configschema/block.h"
#include "values/data_value.h"
#include "values/value_path.h"

namespace devhost {

// A value over one or more lines, continuation lines indented from column 0:
//
//   {
//     name  = "www"
//     tags  = ["a", "b"]
//     ttl   = 300
//     value = (unknown)
//   }
//
// Strings are quoted with escapes, so no control character of a value reaches the terminal;
// unknown values print "(unknown)", nulls "null". Objects and maps take one line per element;
// lists, sets and tuples of primitives fit on one line when short. Printed against `block` (the
// block the value is of, when known), attributes the schema marks Sensitive show "(sensitive)"
// instead of their value.
std::string ValueText(const values::DataValue& value,
                      const configs::configschema::Block* block = nullptr);

// "name[0]["key"]" for a path; "(the whole value)" for the empty path.
std::string PathText(const values::ValuePath& path);

// Text as it is when it is printable UTF-8, else quoted with escapes, so that nothing a plug-in
// sends can drive the terminal.
std::string PrintableText(std::string_view text);

// Bytes as PrintableText shows them (the JSON of private data reads as it is); "(none)" when
// empty.
std::string BytesText(std::string_view bytes);

// `text` with every line after the first indented by `indent` spaces.
std::string IndentFollowingLines(std::string_view text, size_t indent);

}  // namespace devhost
