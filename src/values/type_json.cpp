/*
 * Converts between a DataType and its JSON text with one recursion in each direction. Writing is a
 * switch that appends to a shared string. Reading first turns the bytes into tokens;
 * TypeFromJSONTokens then branches on the next token, and complexType, objectType and tupleType
 * call back into it for nested types. These readers share one cursor, which a successful read
 * leaves just after its part, and pass down a depth that is checked on entry.
 */
#include "values/type_json.h"

#include <utility>
#include <vector>

#include "base/format.h"

namespace values {

using values::internal::AppendJSONString;
using values::internal::JSONCursor;
using values::internal::JSONTokenKind;
using values::internal::JSONTokens;
using values::internal::ReadJSONTokens;

namespace {

// Is the rest of the input blank, or does it go on with the end of an enclosing object or
// array? Anything else after a description is extra data.
bool onlyEnclosingEnd(std::string_view rest) {
  // Only the first nonblank character decides: " ] x" passes at the bracket without a look at x,
  // while " , 1" fails at the comma.
  for (char c : rest) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c == '}' || c == ']';
  }
  return true;
}

base::Result<DataType> primitiveType(std::string_view name) {
  if (name == "bool") return DataType::Bool();
  if (name == "number") return DataType::Number();
  if (name == "string") return DataType::String();
  if (name == "dynamic") return DataType::Dynamic();
  return base::Fail(base::Sprintf("invalid primitive type name %q", name));
}

base::Result<DataType> objectType(JSONCursor& cursor, int depth) {
  AttributeTypeMap attributes;
  switch (cursor.Peek()) {
    case JSONTokenKind::kError:
      return base::Fail(std::string(cursor.PeekText()));
    case JSONTokenKind::kNull:
      cursor.Advance();
      return DataType::EmptyObject();
    case JSONTokenKind::kBeginObject:
      break;
    default:
      return base::Fail("object attribute types must be a JSON object");
  }
  cursor.Advance();
  while (cursor.Peek() == JSONTokenKind::kKey) {
    std::string name(cursor.PeekText());
    cursor.Advance();
    ASSIGN_OR_RETURN(DataType type, TypeFromJSONTokens(cursor, depth + 1));
    // A repeated name that gets this far keeps its last type.
    attributes.insert_or_assign(std::move(name), std::move(type));
  }
  // The loop stops at the first token that is not a key; unless that token closes the object, its
  // text becomes the failure message.
  if (cursor.Peek() != JSONTokenKind::kEndObject) return base::Fail(std::string(cursor.PeekText()));
  cursor.Advance();
  return DataType::Object(attributes);
}

base::Result<DataType> tupleType(JSONCursor& cursor, int depth) {
  std::vector<DataType> elements;
  switch (cursor.Peek()) {
    case JSONTokenKind::kError:
      return base::Fail(std::string(cursor.PeekText()));
    case JSONTokenKind::kNull:
      cursor.Advance();
      return DataType::EmptyTuple();
    case JSONTokenKind::kBeginArray:
      break;
    default:
      return base::Fail("tuple element types must be a JSON array");
  }
  cursor.Advance();
  while (cursor.Peek() != JSONTokenKind::kEndArray) {
    // Checked before the recursive call so that the reader's message wins over the nesting
    // message, since TypeFromJSONTokens tests the depth before it looks at the token.
    if (cursor.Peek() == JSONTokenKind::kError) return base::Fail(std::string(cursor.PeekText()));
    ASSIGN_OR_RETURN(DataType type, TypeFromJSONTokens(cursor, depth + 1));
    elements.push_back(std::move(type));
  }
  cursor.Advance();
  return DataType::Tuple(std::move(elements));
}

// Reads a kind name and its one operand. The cursor must be on the opening bracket, which
// TypeFromJSONTokens has peeked at but not taken.
base::Result<DataType> complexType(JSONCursor& cursor, int depth) {
  cursor.Advance();  // the opening bracket
  if (cursor.Peek() == JSONTokenKind::kError) return base::Fail(std::string(cursor.PeekText()));
  if (cursor.Peek() != JSONTokenKind::kString) {
    return base::Fail("invalid complex type kind name");
  }
  std::string_view kind = cursor.PeekText();
  cursor.Advance();
  // Starts as the failure for an unknown kind; a known kind overwrites it.
  base::Result<DataType> type = base::Fail("invalid complex type kind name");
  if (kind == "list" || kind == "set" || kind == "map") {
    // The element is counted one level deeper here, while objectType and tupleType get this type's
    // own depth and add the one themselves. For ["list",["set","bool"]] the depths are 1, 2 and 3.
    ASSIGN_OR_RETURN(DataType element, TypeFromJSONTokens(cursor, depth + 1));
    type = kind == "list"  ? DataType::List(element)
           : kind == "set" ? DataType::Set(element)
                           : DataType::Map(element);
  } else if (kind == "object") {
    type = objectType(cursor, depth);
  } else if (kind == "tuple") {
    type = tupleType(cursor, depth);
  }
  if (!type) return type;
  // Just one operand is allowed: in ["list","bool","string"] the token after "bool" is a string,
  // not the closing bracket, so the description fails.
  switch (cursor.Peek()) {
    case JSONTokenKind::kEndArray:
      cursor.Advance();
      return type;
    case JSONTokenKind::kError:
      return base::Fail(std::string(cursor.PeekText()));
    default:
      return base::Fail("unexpected extra data in type description");
  }
}

// Recurses down to the primitives; a map of lists of bool gives ["map",["list","bool"]]. A comma
// goes before each member but the first, so an empty object or tuple needs no special case.
void appendTypeJSON(std::string& out, const DataType& type) {
  switch (type.kind()) {
    case TypeKind::kBool:
      out += "\"bool\"";
      return;
    case TypeKind::kNumber:
      out += "\"number\"";
      return;
    case TypeKind::kString:
      out += "\"string\"";
      return;
    case TypeKind::kDynamic:
      out += "\"dynamic\"";
      return;
    case TypeKind::kList:
    case TypeKind::kSet:
    case TypeKind::kMap:
      out += type.IsList() ? "[\"list\"," : type.IsSet() ? "[\"set\"," : "[\"map\",";
      appendTypeJSON(out, type.ElementType());
      out += ']';
      return;
    case TypeKind::kObject: {
      out += "[\"object\",{";
      bool first = true;
      for (const auto& [name, attribute] : type.AttributeTypes()) {
        if (!first) out += ',';
        first = false;
        AppendJSONString(out, name);
        out += ':';
        appendTypeJSON(out, attribute);
      }
      out += "}]";
      return;
    }
    case TypeKind::kTuple: {
      out += "[\"tuple\",[";
      bool first = true;
      for (const DataType& element : type.TupleElementTypes()) {
        if (!first) out += ',';
        first = false;
        appendTypeJSON(out, element);
      }
      out += "]]";
      return;
    }
  }
}

}  // namespace

std::string NestingLimitMessage() {
  return base::Sprintf("nesting exceeds the limit of %d levels", kMaxNestingDepth);
}

void AppendTypeJSON(std::string& out, const DataType& type) { appendTypeJSON(out, type); }

base::Result<std::string> TypeToJSON(const DataType& type) {
  std::string out;
  appendTypeJSON(out, type);
  return out;
}

base::Result<DataType> TypeFromJSONTokens(JSONCursor& cursor, int depth) {
  // A depth equal to the limit still passes; testing on entry stops deep input before it recurses
  // further.
  if (depth > kMaxNestingDepth) return base::Fail(NestingLimitMessage());
  switch (cursor.Peek()) {
    case JSONTokenKind::kError:
      return base::Fail(std::string(cursor.PeekText()));
    case JSONTokenKind::kString: {
      std::string_view name = cursor.PeekText();
      cursor.Advance();
      return primitiveType(name);
    }
    case JSONTokenKind::kBeginArray:
      return complexType(cursor, depth);
    case JSONTokenKind::kBeginObject:
      return base::Fail("invalid complex type description");
    default:
      return base::Fail("invalid type description");
  }
}

base::Result<DataType> TypeFromJSON(std::string_view bytes) {
  JSONTokens tokens = ReadJSONTokens(bytes, /*count_consumed=*/true);
  JSONCursor cursor(tokens);
  // Noted before decoding moves the cursor; it only selects the wording of the trailing data
  // message below.
  bool primitive = cursor.Peek() == JSONTokenKind::kString;
  ASSIGN_OR_RETURN(DataType type, TypeFromJSONTokens(cursor));
  // The remainder is judged as raw text from the byte where the description ended, not as tokens.
  if (!onlyEnclosingEnd(bytes.substr(tokens.consumed()))) {
    return base::Fail(primitive ? "extraneous data after type description"
                                : "unexpected extra data in type description");
  }
  return type;
}

}  // namespace values
