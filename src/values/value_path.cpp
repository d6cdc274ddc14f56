/*
 * Builds, joins and prints value paths, and ties them to errors. The const extenders leave the
 * receiver alone and return a longer copy, so one base path can serve several branches. An error
 * gets its path as a detail object; as it passes up through callers, WrapPathError puts their
 * steps in front, and ErrorValuePath reads the result back. Printing walks the steps once, either
 * as accessors or as a literal.
 */
#include "values/value_path.h"

#include <memory>

#include "values/internal/unicode.h"

namespace values {

using values::internal::IsASCII;
using values::internal::NormalizeNFC;

ValuePath ValuePath::Attribute(std::string_view name) const {
  ValuePath path = *this;
  // Names compare byte by byte, so two spellings of one accented name match only after
  // normalisation. ASCII text is already in form C and skips that work.
  path.steps_.push_back(AttributeStep{IsASCII(name) ? std::string(name) : NormalizeNFC(name)});
  return path;
}

ValuePath ValuePath::Index(int64_t index) const {
  ValuePath path = *this;
  path.steps_.push_back(ElementStep::Index(index));
  return path;
}

ValuePath ValuePath::Key(std::string_view key) const {
  ValuePath path = *this;
  path.steps_.push_back(ElementStep::Key(key));
  return path;
}

ValuePath ValuePath::Element(const DataValue& key) const {
  ValuePath path = *this;
  path.steps_.push_back(ElementStep{key});
  return path;
}

ValuePath ValuePath::Concat(const ValuePath& tail) const {
  ValuePath path = *this;
  path.steps_.insert(path.steps_.end(), tail.steps_.begin(), tail.steps_.end());
  return path;
}

base::Error NewValuePathError(ValuePath path, std::string message) {
  return base::Error(std::move(message), std::make_shared<const ValuePathError>(std::move(path)));
}

base::Error WrapPathError(const base::Error& error, const ValuePath& outer) {
  // With `outer` .a and an inner path [0] the result is .a[0]; the message stays as it was, so
  // wrapping at each level lengthens only the path.
  if (const ValuePath* inner = ErrorValuePath(error)) {
    return NewValuePathError(outer.Concat(*inner), error.message());
  }
  return NewValuePathError(outer, error.message());
}

// The pointer leads into the error's own detail, so use it only while the error lives.
const ValuePath* ErrorValuePath(const base::Error& error) {
  const ValuePathError* detail = error.detail<ValuePathError>();
  return detail == nullptr ? nullptr : &detail->path();
}

namespace {

void appendAccessors(std::string& out, const ValuePath& path) {
  for (const PathStep& step : path) {
    if (const auto* attribute = std::get_if<AttributeStep>(&step)) {
      out += '.';
      out += attribute->name;
      continue;
    }
    const DataValue& key = std::get<ElementStep>(step).key;
    out += '[';
    // Only a known, non-null string has text to quote: key "k" gives ["k"], while the number 0
    // gives [0]. Null or unknown string keys take the %v branch.
    if (key.IsKnown() && !key.IsNull() && key.type().IsString()) {
      base::AppendQuoted(out, key.AsString());
    } else {
      out += base::Sprintf("%v", key);
    }
    out += ']';
  }
}

void appendLiteral(std::string& out, const ValuePath& path) {
  out += "values.ValuePath{";
  bool first = true;
  for (const PathStep& step : path) {
    if (!first) out += ", ";
    first = false;
    if (const auto* attribute = std::get_if<AttributeStep>(&step)) {
      out += "values.AttributeStep{Name:";
      base::AppendQuoted(out, attribute->name);
    } else {
      out += "values.ElementStep{Key:";
      out += base::Sprintf("%#v", std::get<ElementStep>(step).key);
    }
    out += '}';
  }
  out += '}';
}

}  // namespace

void GoFormat(std::string& out, const ValuePath& path, const base::FormatSpec& spec) {
  // The path is assembled here first so that padding applies to it as a whole, not to single
  // steps.
  std::string text;
  switch (spec.verb) {
    case 'v':
      if (spec.sharp) {
        appendLiteral(text, path);
        base::AppendPadded(out, text, spec);
        return;
      }
      [[fallthrough]];
    case 's':
      appendAccessors(text, path);
      base::AppendPadded(out, text, spec);
      return;
    case 'T':
      base::AppendPadded(out, GoTypeName(path), spec);
      return;
    default:
      appendAccessors(text, path);
      base::FormatBadVerb(out, spec, GoTypeName(path), text);
  }
}

std::string GoTypeName(const ValuePath&) { return "values.ValuePath"; }

}  // namespace values
