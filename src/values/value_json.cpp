/*
 * Writes values as JSON under a wanted type and reads them back, with that type directing both
 * recursions. EncodeValueJSON has EncodeConforming supply the value that Encoder writes into one
 * string. DecodeValueJSON turns the bytes into tokens first, then Decoder walks them with a cursor
 * and builds children before their container. Where the wanted type is dynamic, a value travels in
 * an object that also names its concrete type. Both classes keep a path stack during the
 * recursion, so that a failure can name its place.
 */
#include "values/value_json.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/format.h"
#include "values/convert.h"
#include "values/encoding_support.h"
#include "values/internal/json_text.h"
#include "values/internal/path_stack.h"
#include "values/internal/unicode.h"
#include "values/type_json.h"

namespace values {

using values::internal::AppendJSONString;
using values::internal::IsASCII;
using values::internal::JSONCursor;
using values::internal::JSONTokenKind;
using values::internal::JSONTokens;
using values::internal::NormalizeNFC;
using values::internal::PathStack;
using values::internal::ReadJSONTokens;

namespace {

// Appends one value to the caller's string. After a failure the string holds partial text and
// path_ still has the steps to the failing place, so neither is fit for further use.
class Encoder {
 public:
  explicit Encoder(std::string& out) : out_(out) {}

  base::Status Encode(const DataValue& value, const DataType& type) {
    // A dynamic place needs the concrete type beside the value: the number 5 becomes
    // {"value":5,"type":"number"}. The inner call passes value.type(), which is not dynamic, so it
    // does not wrap again. Testing this before null lets a typed null keep its type, as in
    // {"value":null,"type":"string"}.
    if (type.IsDynamic() && !value.type().IsDynamic()) {
      out_ += "{\"value\":";
      RETURN_IF_ERROR(Encode(value, value.type()));
      out_ += ",\"type\":";
      AppendTypeJSON(out_, value.type());
      out_ += '}';
      return base::Ok();
    }
    if (!value.IsKnown()) return base::Fail(path_.Error("value is not known"));
    if (value.IsNull()) {
      out_ += "null";
      return base::Ok();
    }
    switch (type.kind()) {
      case TypeKind::kBool:
        out_ += value.IsTrue() ? "true" : "false";
        return base::Ok();
      case TypeKind::kNumber: {
        const Number& number = value.AsNumber();
        if (number.IsInfinite()) {
          return base::Fail(path_.Error("cannot serialize infinity as JSON"));
        }
        out_ += number.ToString();
        return base::Ok();
      }
      case TypeKind::kString:
        AppendJSONString(out_, value.AsString());
        return base::Ok();
      case TypeKind::kList:
      case TypeKind::kSet:
      case TypeKind::kTuple: {
        out_ += '[';
        const std::vector<DataValue>& elements = value.AsSequence();
        for (size_t i = 0; i < elements.size(); ++i) {
          if (i > 0) out_ += ',';
          const DataType& element_type =
              type.IsTuple() ? type.TupleElementTypes()[i] : type.ElementType();
          if (type.IsSet()) {
            // Sets have no positions, so the path step points at the element itself, which stays
            // in place while the value is being encoded.
            path_.PushElement(&elements[i]);
          } else {
            path_.PushIndex(static_cast<int64_t>(i));
          }
          RETURN_IF_ERROR(Encode(elements[i], element_type));
          path_.Pop();
        }
        out_ += ']';
        return base::Ok();
      }
      case TypeKind::kMap:
      case TypeKind::kObject: {
        out_ += '{';
        bool first = true;
        // Attributes and their types are walked in step by two iterators, so both must hold the
        // same names in the same order. For a map this iterator is left empty and is not read.
        auto attribute_type =
            type.IsObject() ? type.AttributeTypes().begin() : AttributeTypeMap::const_iterator();
        for (const auto& [key, element] : value.AsMapping()) {
          if (!first) out_ += ',';
          first = false;
          AppendJSONString(out_, key);
          out_ += ':';
          if (type.IsObject()) {
            path_.PushAttribute(key);
            RETURN_IF_ERROR(Encode(element, attribute_type->second));
            ++attribute_type;
          } else {
            path_.PushKey(key);
            RETURN_IF_ERROR(Encode(element, type.ElementType()));
          }
          path_.Pop();
        }
        out_ += '}';
        return base::Ok();
      }
      case TypeKind::kDynamic:
        // Reached when the value's own type is dynamic although it is known and not null; there is
        // no concrete type to write it by.
        break;
    }
    return base::Fail(path_.Error("cannot encode a known value of type dynamic"));
  }

 private:
  std::string& out_;
  PathStack path_;
};

// Builds a value of the wanted type from tokens. The main cursor only moves forward; decodeDynamic
// opens extra cursors over the same tokens_ to go back to a member. A failure may leave steps on
// the path, since its message is already made and the walk ends.
class Decoder {
 public:
  explicit Decoder(const JSONTokens& tokens) : tokens_(tokens) {}

  // level counts the containers and dynamic wrappers around the value, 0 at the root. Null is
  // handled before the kind is looked at, so it is accepted whatever the wanted type, dynamic
  // included, and takes that type.
  base::Result<DataValue> Decode(JSONCursor& in, const DataType& want, int level) {
    switch (in.Peek()) {
      case JSONTokenKind::kError:
        return fail(std::string(in.PeekText()));
      case JSONTokenKind::kNull:
        in.Advance();
        return shared_.Null(want);
      default:
        break;
    }
    switch (want.kind()) {
      case TypeKind::kDynamic:
        return decodeDynamic(in, level);
      case TypeKind::kBool:
        return decodeBool(in);
      case TypeKind::kNumber:
        return decodeNumber(in);
      case TypeKind::kString:
        return decodeString(in);
      case TypeKind::kList:
      case TypeKind::kSet:
        return decodeSequence(in, want, level);
      case TypeKind::kMap:
        return decodeMap(in, want, level);
      case TypeKind::kTuple:
        return decodeTuple(in, want, level);
      case TypeKind::kObject:
        return decodeObject(in, want, level);
    }
    return fail("invalid type");
  }

 private:
  std::unexpected<base::Error> fail(std::string message) const {
    return base::Fail(path_.Error(std::move(message)));
  }

  base::Result<DataValue> decodeBool(JSONCursor& in) {
    JSONTokenKind kind = in.Peek();
    if (kind == JSONTokenKind::kTrue || kind == JSONTokenKind::kFalse) {
      in.Advance();
      return DataValue::Bool(kind == JSONTokenKind::kTrue);
    }
    if (kind != JSONTokenKind::kString) return fail("bool is required");
    base::Result<DataValue> converted =
        ConvertValue(DataValue::String(in.PeekText()), DataType::Bool());
    if (!converted) return base::Fail(path_.Wrap(converted.error()));
    in.Advance();
    return converted;
  }

  base::Result<DataValue> decodeNumber(JSONCursor& in) {
    JSONTokenKind kind = in.Peek();
    if (kind != JSONTokenKind::kNumber && kind != JSONTokenKind::kString) {
      return fail("number is required");
    }
    // Number tokens and quoted numbers are both parsed straight from text, so digits that a double
    // would lose survive, up to 512 bits. The magnitude bound applies too: 1e5000 is valid JSON
    // but fails here.
    std::optional<Number> number = Number::Parse(in.PeekText());
    if (!number) return fail("a number is required");
    in.Advance();
    return DataValue::NumberVal(*number);
  }

  base::Result<DataValue> decodeString(JSONCursor& in) {
    switch (in.Peek()) {
      case JSONTokenKind::kString:
      case JSONTokenKind::kNumber: {
        DataValue text = DataValue::String(in.PeekText());
        in.Advance();
        return text;
      }
      case JSONTokenKind::kTrue:
        in.Advance();
        return DataValue::String("true");
      case JSONTokenKind::kFalse:
        in.Advance();
        return DataValue::String("false");
      default:
        return fail("string is required");
    }
  }

  // The key of the next member, or the reader's failure.
  base::Result<std::string_view> memberKey(JSONCursor& in, std::string_view what) {
    if (in.Peek() != JSONTokenKind::kKey) {
      std::string_view cause =
          in.Peek() == JSONTokenKind::kError ? in.PeekText() : "missing expected object key";
      return fail(base::Sprintf("failed to read %s key: %s", what, cause));
    }
    std::string_view key = in.PeekText();
    in.Advance();
    return key;
  }

  // Accepts the two members in either order. The value cannot be decoded before its type is known,
  // and Encoder writes the value first, so the loop notes where it starts and skips it. For
  // {"value":5,"type":"number"} it stores the position of 5, decodes the type, then decodes 5 as a
  // number.
  base::Result<DataValue> decodeDynamic(JSONCursor& in, int level) {
    if (in.Peek() != JSONTokenKind::kBeginObject) return fail("missing expected {");
    in.Advance();
    std::optional<DataType> type;
    std::optional<size_t> value_pos;
    while (in.Peek() != JSONTokenKind::kEndObject) {
      if (in.Peek() != JSONTokenKind::kKey) {
        return fail(base::Sprintf("failed to read dynamic type descriptor key: %s", in.PeekText()));
      }
      std::string_view key = in.PeekText();
      in.Advance();
      size_t member = in.pos();
      if (!in.SkipValue()) {
        return fail(
            base::Sprintf("failed to read dynamic type descriptor value: %s", in.PeekText()));
      }
      if (key == "type") {
        // A separate cursor goes back to the type, as the main one has already skipped it. Of a
        // repeated "type" or "value" the last one counts.
        JSONCursor type_in(tokens_, member);
        base::Result<DataType> decoded = TypeFromJSONTokens(type_in);
        if (!decoded) {
          return fail(base::Sprintf("failed to decode type for dynamic value: %s",
                                    decoded.error().message()));
        }
        type = std::move(*decoded);
      } else if (key == "value") {
        value_pos = member;
      } else {
        return fail(base::Sprintf("invalid key %q in dynamically-typed value", key));
      }
    }
    in.Advance();
    if (!type) return fail("missing type in dynamically-typed value");
    if (!value_pos) return fail("missing value in dynamically-typed value");
    // The type was decoded as if it stood alone, so the level is added here: level 3 and a type of
    // depth 4 make 7, which must not exceed the limit. With the level + 1 below, this also ends
    // chains of wrappers whose type is dynamic again.
    if (level + type->depth() > kMaxNestingDepth) return fail(NestingLimitMessage());
    JSONCursor value_in(tokens_, *value_pos);
    return Decode(value_in, *type, level + 1);
  }

  base::Result<DataValue> decodeSequence(JSONCursor& in, const DataType& want, int level) {
    if (in.Peek() != JSONTokenKind::kBeginArray) return fail("missing expected [");
    in.Advance();
    const DataType& element_type = want.ElementType();
    std::vector<DataValue> elements;
    for (int64_t i = 0; in.Peek() != JSONTokenKind::kEndArray; ++i) {
      path_.PushIndex(i);
      // Tested before Decode would report it, so that the message says what kind of container was
      // being read.
      if (in.Peek() == JSONTokenKind::kError) {
        return fail(base::Sprintf(
            want.IsSet() ? "failed to read set value: %s" : "failed to read list value: %s",
            in.PeekText()));
      }
      ASSIGN_OR_RETURN(DataValue element, Decode(in, element_type, level + 1));
      path_.Pop();
      elements.push_back(std::move(element));
    }
    in.Advance();
    // An empty collection takes its element type from want, as there is no element to supply it.
    if (elements.empty()) {
      return want.IsSet() ? DataValue::EmptySet(element_type) : DataValue::EmptyList(element_type);
    }
    // Elements of a dynamic type may bring different concrete types, such as a string beside a
    // number. Building a collection from mixed types throws, so this check turns such input into
    // an ordinary failure. Without dynamic parts the wanted type already makes the elements agree.
    if (element_type.HasDynamicTypes() && !ElementTypesAgree(elements)) {
      return fail(want.IsSet() ? "all set elements must have the same type"
                               : "all list elements must have the same type");
    }
    return want.IsSet() ? DataValue::Set(std::move(elements))
                        : DataValue::List(std::move(elements));
  }

  base::Result<DataValue> decodeMap(JSONCursor& in, const DataType& want, int level) {
    if (in.Peek() != JSONTokenKind::kBeginObject) return fail("missing expected {");
    in.Advance();
    const DataType& element_type = want.ElementType();
    ValueEntries entries;
    while (in.Peek() != JSONTokenKind::kEndObject) {
      ASSIGN_OR_RETURN(std::string_view key, memberKey(in, "map"));
      path_.PushKey(key);
      if (in.Peek() == JSONTokenKind::kError) {
        return fail(base::Sprintf("failed to read map value: %s", in.PeekText()));
      }
      ASSIGN_OR_RETURN(DataValue element, Decode(in, element_type, level + 1));
      path_.Pop();
      entries.emplace_back(std::string(key), std::move(element));
    }
    in.Advance();
    if (entries.empty()) return DataValue::EmptyMap(element_type);
    if (element_type.HasDynamicTypes() && !ElementTypesAgree(entries)) {
      return fail("all map elements must have the same type");
    }
    return DataValue::MapFromEntries(std::move(entries));
  }

  base::Result<DataValue> decodeTuple(JSONCursor& in, const DataType& want, int level) {
    if (in.Peek() != JSONTokenKind::kBeginArray) return fail("missing expected [");
    in.Advance();
    const std::vector<DataType>& types = want.TupleElementTypes();
    std::vector<DataValue> elements;
    elements.reserve(types.size());
    while (in.Peek() != JSONTokenKind::kEndArray) {
      // Also guards the types[elements.size()] access below: with two types, a third element is
      // met at size 2 and fails.
      if (elements.size() >= types.size()) {
        return fail(base::Sprintf("too many tuple elements (need %d)", types.size()));
      }
      path_.PushIndex(static_cast<int64_t>(elements.size()));
      if (in.Peek() == JSONTokenKind::kError) {
        return fail(base::Sprintf("failed to read tuple value: %s", in.PeekText()));
      }
      ASSIGN_OR_RETURN(DataValue element, Decode(in, types[elements.size()], level + 1));
      path_.Pop();
      elements.push_back(std::move(element));
    }
    in.Advance();
    if (elements.size() < types.size()) {
      return fail(base::Sprintf("not enough tuple elements (need %d)", types.size()));
    }
    if (elements.empty()) return DataValue::EmptyTuple();
    return DataValue::Tuple(std::move(elements));
  }

  base::Result<DataValue> decodeObject(JSONCursor& in, const DataType& want, int level) {
    if (in.Peek() != JSONTokenKind::kBeginObject) return fail("missing expected {");
    in.Advance();
    const AttributeTypeMap& types = want.AttributeTypes();
    // The members as received, by their attribute's node in the type.
    std::vector<std::pair<const std::string*, DataValue>> members;
    while (in.Peek() != JSONTokenKind::kEndObject) {
      ASSIGN_OR_RETURN(std::string_view raw_key, memberKey(in, "object"));
      // ASCII text is unchanged by NFC, so it skips the normalization. Other keys are composed
      // first, so that e followed by a combining acute accent finds an attribute spelled with the
      // single character é.
      std::string key = IsASCII(raw_key) ? std::string(raw_key) : NormalizeNFC(raw_key);
      auto attribute = types.find(key);
      if (attribute == types.end()) return fail(base::Sprintf("unsupported attribute %q", key));
      path_.PushAttribute(attribute->first);
      if (in.Peek() == JSONTokenKind::kError) {
        return fail(base::Sprintf("failed to read object value: %s", in.PeekText()));
      }
      ASSIGN_OR_RETURN(DataValue value, Decode(in, attribute->second, level + 1));
      path_.Pop();
      // Keeps the address of the name inside the type instead of a copy; the merge below uses that
      // address to recognize the attribute.
      members.emplace_back(&attribute->first, std::move(value));
    }
    in.Advance();
    if (types.empty()) return DataValue::EmptyObject();
    // Walk the members in name order beside the type's attributes; of a repeated member the last
    // one wins, and an attribute without a member is null.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return *a.first < *b.first; });
    ValueEntries attributes;
    attributes.reserve(types.size());
    auto member = members.begin();
    // With attributes a, b, c and members b=1, a=2, b=3, the stable sort gives a=2, b=1, b=3 and
    // the result is a=2, b=3, c=null. An unstable sort could let b=1 win. The merge needs the
    // type's attributes in the same ascending order as the sort.
    for (const auto& [name, type] : types) {
      DataValue* found = nullptr;
      while (member != members.end() && member->first == &name) {
        found = &member->second;
        ++member;
      }
      attributes.emplace_back(name, found != nullptr ? std::move(*found) : shared_.Null(type));
    }
    return ObjectOfTypeOrValues(want, std::move(attributes));
  }

  const JSONTokens& tokens_;
  PathStack path_;
  SharedStates shared_;
};

}  // namespace

base::Result<std::string> EncodeValueJSON(const DataValue& value, const DataType& type) {
  std::string out;
  Encoder encoder(out);
  // What gets written is the value v that EncodeConforming passes on, under the type asked for. On
  // failure the partial text in out is dropped.
  RETURN_IF_ERROR(
      EncodeConforming(value, type, [&](const DataValue& v) { return encoder.Encode(v, type); }));
  return out;
}

base::Result<DataValue> DecodeValueJSON(std::string_view bytes, const DataType& type) {
  JSONTokens tokens = ReadJSONTokens(bytes);
  JSONCursor in(tokens);
  Decoder decoder(tokens);
  return decoder.Decode(in, type, 0);
}

}  // namespace values
