// Type JSON: the text form of a DataType, the content of a schema attribute's type and the type
// descriptor inside dynamically typed values.
//
//   "bool" "number" "string" "dynamic"        primitives and the pseudo-type, as JSON strings
//   ["list",T] ["set",T] ["map",T]            collections of T
//   ["object",{"id":"string","ttl":"number"}] objects, members in ascending byte order of names
//   ["tuple",["string","bool"]]               tuples
//
// TypeToJSON writes no whitespace. TypeFromJSON reads one description and fails with the JSON
// reader's message for malformed input, or with one of the messages below for well-formed JSON
// that is no type; descriptions nested deeper than kMaxNestingDepth fail instead of building a
// type the value model refuses. Both are pure functions, safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "values/data_type.h"
#include "values/internal/json_text.h"

namespace values {

base::Result<std::string> TypeToJSON(const DataType& type);
base::Result<DataType> TypeFromJSON(std::string_view bytes);

// Appends the type JSON of `type` (for encoders that embed it).
void AppendTypeJSON(std::string& out, const DataType& type);

// Decodes the one type description that starts at `cursor` and leaves the cursor after it. The
// caller checks what follows. `depth` is the nesting depth the type will have in the enclosing
// type (1 for a standalone type).
base::Result<DataType> TypeFromJSONTokens(internal::JSONCursor& cursor, int depth = 1);

// The message of a description or value that nests deeper than the value model allows.
std::string NestingLimitMessage();

}  // namespace values
