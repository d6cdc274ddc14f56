/*
 * Prints typed values as indented text by mutual recursion: writeValue picks the form for a value,
 * and writeSequence and writeMapping call it back for their elements. All of them append to one
 * string and pass down the column and a Shape, which steps through the schema alongside the value
 * so that sensitive attributes can be masked. The remaining functions render paths and raw text,
 * using the quoting rules to decide what may be shown bare.
 */
#include "devhost/value_text.h"

#include <algorithm>

#include "base/format.h"

namespace devhost {
namespace {

using values::DataValue;

// Inline lists longer than this break into one element per line.
constexpr size_t kInlineWidth = 72;

// A null or unknown collection counts as a leaf too, because it prints as a single word.
bool isLeaf(const DataValue& v) { return !v.IsKnown() || v.IsNull() || v.type().IsPrimitive(); }

bool isIdentifier(std::string_view name) {
  if (name.empty()) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// The schema a value is printed against: the block of an object, or the block of each element of
// a collection of nested blocks. Either may be null.
struct Shape {
  const configs::configschema::Block* object = nullptr;
  const configs::configschema::Block* elements = nullptr;
};

// The shape of the element `key` of an object printed against `shape`, and whether the schema
// marks it sensitive.
Shape childShape(const Shape& shape, std::string_view key, bool& sensitive) {
  // Only an attribute can set the flag. An attribute also ends the walk through the schema: its
  // value gets an empty shape, so nothing inside it is looked up.
  sensitive = false;
  if (shape.object == nullptr) return {};
  if (const auto* attribute = shape.object->FindAttribute(key)) {
    sensitive = attribute->Sensitive;
    return {};
  }
  const auto* nested = shape.object->FindBlockType(key);
  if (nested == nullptr) return {};
  // With these two nestings the value is the block's object itself. With the others it is a
  // collection, so the block is handed on one level later, through `elements`.
  if (nested->Nesting == configs::configschema::NestingSingle ||
      nested->Nesting == configs::configschema::NestingGroup) {
    return {&nested->block(), nullptr};
  }
  return {nullptr, &nested->block()};
}

void writeValue(std::string& out, const DataValue& v, size_t indent, const Shape& shape);

void writeSequence(std::string& out, const DataValue& v, size_t indent, const Shape& shape) {
  const auto& items = v.AsSequence();
  if (items.empty()) {
    out += "[]";
    return;
  }
  // The collection's element block becomes the object block of each item.
  const Shape element{shape.elements, nullptr};
  // The inline form is built in a scratch string so that it can be dropped when too long. Its
  // width includes the brackets but not the indent or the key before it: 72 bytes stay inline, 73
  // break.
  if (std::ranges::all_of(items, isLeaf)) {
    std::string line = "[";
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) line += ", ";
      writeValue(line, items[i], 0, element);
    }
    line += "]";
    if (line.size() <= kInlineWidth) {
      out += line;
      return;
    }
  }
  // Also reached by a short list when one of its items is a known, non-null collection. Here the
  // last item gets a comma as well.
  out += "[\n";
  for (const DataValue& item : items) {
    out.append(indent + 2, ' ');
    writeValue(out, item, indent + 2, element);
    out += ",\n";
  }
  out.append(indent, ' ');
  out += "]";
}

void writeMapping(std::string& out, const DataValue& v, size_t indent, const Shape& shape) {
  const auto& entries = v.AsMapping();
  if (entries.empty()) {
    out += "{}";
    return;
  }
  // Only object attribute names may go unquoted; map keys are data and are always quoted.
  const bool object = v.type().IsObject();
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  size_t width = 0;
  for (const auto& [key, element] : entries) {
    keys.push_back(object && isIdentifier(key) ? key : base::Quote(key));
    // The width is taken from the key as printed, quotes included, so the equals signs line up:
    // beside `name`, the key `ttl` gets one space of padding.
    width = std::max(width, keys.back().size());
  }
  out += "{\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [key, element] = entries[i];
    bool sensitive = false;
    const Shape child = object ? childShape(shape, key, sensitive) : Shape{shape.elements, nullptr};
    out.append(indent + 2, ' ');
    out += keys[i];
    out.append(width - keys[i].size(), ' ');
    out += " = ";
    // Unknown and null are still printed as such for a sensitive attribute, since neither word
    // reveals any content.
    if (sensitive && element.IsKnown() && !element.IsNull()) {
      out += "(sensitive)";
    } else {
      writeValue(out, element, indent + 2, child);
    }
    out += "\n";
  }
  out.append(indent, ' ');
  out += "}";
}

void writeValue(std::string& out, const DataValue& v, size_t indent, const Shape& shape) {
  // These two tests come first so that the accessors below run only on values that have content.
  if (!v.IsKnown()) {
    out += "(unknown)";
  } else if (v.IsNull()) {
    out += "null";
  } else if (v.type().IsString()) {
    out += base::Quote(v.AsString());
  } else if (v.type().IsNumber()) {
    out += v.AsNumber().ToString();
  } else if (v.type().IsBool()) {
    out += v.IsTrue() ? "true" : "false";
  } else if (v.type().IsMap() || v.type().IsObject()) {
    writeMapping(out, v, indent, shape);
  } else {
    writeSequence(out, v, indent, shape);
  }
}

// Printable when quoting would only escape the quotes and backslashes themselves: the quoting
// rules decide what may reach a terminal.
bool isPrintable(std::string_view bytes, const std::string& quoted) {
  // For a"b, 3 bytes, the quoted form has 6: one escape and two outer quotes, so it passes. A line
  // break written as \n adds a byte that is not counted here, so the sizes differ and the text
  // stays quoted.
  size_t escapes = 0;
  for (char c : bytes) escapes += c == '"' || c == '\\';
  return quoted.size() == bytes.size() + escapes + 2;
}

}  // namespace

std::string ValueText(const DataValue& value, const configs::configschema::Block* block) {
  std::string out;
  writeValue(out, value, 0, Shape{block, nullptr});
  return out;
}

std::string PathText(const values::ValuePath& path) {
  if (path.empty()) return "(the whole value)";
  std::string text = base::Sprintf("%v", path);
  // An accessor chain that starts with an attribute has a leading dot, so ".name[0]" is shown as
  // "name[0]".
  if (text.starts_with('.')) text.erase(0, 1);
  return text;
}

std::string PrintableText(std::string_view text) {
  std::string quoted = base::Quote(text);
  if (isPrintable(text, quoted)) return std::string(text);
  return quoted;
}

std::string BytesText(std::string_view bytes) {
  if (bytes.empty()) return "(none)";
  return PrintableText(bytes);
}

std::string IndentFollowingLines(std::string_view text, size_t indent) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    // The indent is added right after each line break, so text that ends in one gets trailing
    // spaces.
    if (c == '\n') out.append(indent, ' ');
  }
  return out;
}

}  // namespace devhost
