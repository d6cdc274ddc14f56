/*
 * Implements a dynamically typed, JSON-like value: it is built from JSON text or a parsed
 * document, read by kind, copied, compared, encoded and printed. Lists, maps and sets sit behind
 * shared pointers to const payloads, so copying a Value shares its containers and only DeepCopy
 * makes separate ones. JSON text goes through a SAX builder that bounds the nesting, while
 * FromJSON walks an already parsed document and sets no bound itself. Encoding, comparison,
 * printing and type naming each switch on the kind and recurse into containers where needed, so a
 * new kind needs a case in each.
 */
#include "vantor/value.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/outside_text.h"

namespace vantor {
namespace {

using json = nlohmann::json;

// Nesting deeper than this in JSON text from outside is refused, so that the recursive walks
// over a value (printing, copying, comparing, encoding, destruction) stay well inside the stack
// of a thread serving a call: about a third of a 1 MiB stack at this depth in a sanitizer build,
// whose frames are the largest (gRPC's workers get 8 MiB under the usual stack limit). It is
// the nesting limit of typed values too, deeper than any schema's states.
constexpr size_t kMaxJsonDepth = 256;

// Builds a Value from SAX events; containers under construction sit on an explicit stack.
class ValueBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit ValueBuilder(JsonNumbers numbers) : numbers_(numbers) {}

  bool null() { return put(Value()); }
  bool boolean(bool v) { return put(Value::Bool(v)); }
  // In text mode the digits are kept; otherwise the integer becomes a double, which is exact only
  // up to 2^53 in magnitude: 9007199254740993 is stored as 9007199254740992.
  bool number_integer(number_integer_t v) {
    return put(numbers_ == JsonNumbers::kText ? Value::Number(std::to_string(v))
                                              : Value::Float(static_cast<double>(v)));
  }
  bool number_unsigned(number_unsigned_t v) {
    return put(numbers_ == JsonNumbers::kText ? Value::Number(std::to_string(v))
                                              : Value::Float(static_cast<double>(v)));
  }
  // `text` is the number as it was written, so 1.50 stays "1.50" in text mode. Integers too large
  // for 64 bits arrive here as well, and only text mode keeps all their digits.
  bool number_float(number_float_t v, const string_t& text) {
    return put(numbers_ == JsonNumbers::kText ? Value::Number(text) : Value::Float(v));
  }
  bool string(string_t& v) { return put(Value::String(std::move(v))); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(true); }
  // The name waits in the map's frame until its value is complete. When that value is itself a
  // container, the name stays in the parent frame while the child is built above it.
  bool key(string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // The parser's message ends with what it last read, which may be most of the text.
    error_ = base::Excerpt(e.what());
    return false;
  }

  Value& result() { return result_; }
  std::string& error() { return error_; }

 private:
  // One container still being filled. `is_map` decides which of `map` and `list` is used; `key` is
  // the member name waiting for its value.
  struct Frame {
    bool is_map;
    Value::Map map;
    Value::List list;
    std::string key;
  };

  // Stores a finished value: as the result when no container is open, else in the innermost one. A
  // repeated member name overwrites the earlier value, so {"a":1,"a":2} leaves a = 2.
  bool put(Value v) {
    if (stack_.empty()) {
      result_ = std::move(v);
    } else if (stack_.back().is_map) {
      stack_.back().map.insert_or_assign(std::move(stack_.back().key), std::move(v));
    } else {
      stack_.back().list.push_back(std::move(v));
    }
    return true;
  }
  // The check comes before the push, so 256 open containers are accepted and the 257th is refused.
  // The message is set here because returning false from an event stops the parser without a call
  // to `parse_error`.
  bool open(bool is_map) {
    if (stack_.size() >= kMaxJsonDepth) {
      error_ = base::Sprintf("JSON nesting exceeds %d levels", kMaxJsonDepth);
      return false;
    }
    stack_.push_back(Frame{is_map, {}, {}, {}});
    return true;
  }
  // The frame must be popped before `put`, so that the finished container lands in its parent, or
  // becomes the result, instead of being added to itself.
  bool close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return put(frame.is_map ? Value::FromMap(std::move(frame.map))
                            : Value::FromList(std::move(frame.list)));
  }

  JsonNumbers numbers_;
  std::vector<Frame> stack_;
  Value result_;
  std::string error_;
};

// Tries int64, then uint64, then double, and accepts a parse only if it used the whole text. "12"
// gives a signed integer, 18446744073709551615 an unsigned one, and "1.5" a double because the
// integer parses stop at the dot. Larger integers fall through to double and may lose digits. Text
// that fits none of these, such as "1e999", becomes null.
json numberToJSON(const std::string& text) {
  int64_t i = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, i);
  if (r.ec == std::errc() && r.ptr == end) return json(i);
  uint64_t u = 0;
  auto ru = std::from_chars(text.data(), end, u);
  if (ru.ec == std::errc() && ru.ptr == end) return json(u);
  double d = 0;
  auto rd = std::from_chars(text.data(), end, d);
  if (rd.ec == std::errc() && rd.ptr == end && std::isfinite(d)) return json(d);
  return json(nullptr);
}

void formatValue(std::string& out, const Value& v, const base::FormatSpec& spec, bool nested);

// The sharp flag selects the source form, "[]interface {}{1, 2}" instead of "[1 2]". The same spec
// is handed to the elements, so flags apply to each element and not to the list as a whole.
void formatList(std::string& out, const Value::List& items, const base::FormatSpec& spec) {
  const bool source = spec.sharp;
  out += source ? "[]interface {}{" : "[";
  bool first = true;
  for (const Value& item : items) {
    if (!first) out += source ? ", " : " ";
    first = false;
    formatValue(out, item, spec, true);
  }
  out += source ? '}' : ']';
}

// Entries follow the map's iteration order. Keys are quoted only in the source form; in the plain
// form they are written raw, so a key with a space or colon makes the output ambiguous to read
// back.
void formatMap(std::string& out, const Value::Map& entries, const base::FormatSpec& spec) {
  const bool source = spec.sharp;
  out += source ? "map[string]interface {}{" : "map[";
  bool first = true;
  for (const auto& [key, item] : entries) {
    if (!first) out += source ? ", " : " ";
    first = false;
    if (source) {
      base::AppendQuoted(out, key);
    } else {
      out += key;
    }
    out += ':';
    formatValue(out, item, spec, true);
  }
  out += source ? '}' : ']';
}

// `nested` is true for a value inside a list or map. It matters only for an absent value under the
// sharp flag, which prints as "interface {}(nil)" inside a container and "<nil>" at the top.
void formatValue(std::string& out, const Value& v, const base::FormatSpec& spec, bool nested) {
  switch (v.kind()) {
    case Value::Kind::kAbsent:
      out += spec.sharp && nested ? "interface {}(nil)" : "<nil>";
      return;
    case Value::Kind::kBool:
      base::FormatBool(out, v.bool_value(), spec);
      return;
    case Value::Kind::kInt:
      base::FormatInt(out, v.int_value(), "int", spec);
      return;
    case Value::Kind::kFloat:
      base::FormatFloat(out, v.float_value(), "float64", spec);
      return;
    case Value::Kind::kNumber:
      base::FormatString(out, v.number_text(), spec);
      return;
    case Value::Kind::kString:
      base::FormatString(out, v.string_value(), spec);
      return;
    case Value::Kind::kList:
      formatList(out, v.list(), spec);
      return;
    case Value::Kind::kMap:
      formatMap(out, v.map(), spec);
      return;
    case Value::Kind::kSet:
      v.set().Format(out, spec);
      return;
  }
}

std::string dynamicTypeName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kAbsent:
      return "<nil>";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kFloat:
      return "float64";
    case Value::Kind::kNumber:
      return "json.Number";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kList:
      return "[]interface {}";
    case Value::Kind::kMap:
      return "map[string]interface {}";
    case Value::Kind::kSet:
      return v.set().TypeName();
  }
  return "?";
}

}  // namespace

// The index names the alternative of `rep_`, and the accessors below read by the same numbers.
// Reordering the variant means changing both sides together.
Value Value::Number(std::string text) {
  return Value(std::in_place_index<4>, NumberText{std::move(text)});
}
Value Value::FromList(List items) {
  return Value(std::in_place_index<6>, std::make_shared<const List>(std::move(items)));
}
Value Value::FromMap(Map entries) {
  return Value(std::in_place_index<7>, std::make_shared<const Map>(std::move(entries)));
}
// Null is refused here so that `set()` can dereference the pointer without a check.
Value Value::FromSet(std::shared_ptr<const SetPayload> set) {
  if (set == nullptr) base::ThrowProgrammingError("Value::FromSet given no set");
  return Value(std::in_place_index<8>, std::move(set));
}

// Reached when a caller reads a value as a kind it does not have. The accessors never convert:
// `int_value` on a Float ends here, even if the number is whole.
void Value::wrongKind(Kind wanted) const {
  base::ThrowProgrammingError(
      base::Sprintf("value of kind %s used as %s", KindName(kind()), KindName(wanted)));
}

bool Value::bool_value() const {
  if (!IsBool()) wrongKind(Kind::kBool);
  return std::get<1>(rep_);
}
int64_t Value::int_value() const {
  if (!IsInt()) wrongKind(Kind::kInt);
  return std::get<2>(rep_);
}
double Value::float_value() const {
  if (!IsFloat()) wrongKind(Kind::kFloat);
  return std::get<3>(rep_);
}
const std::string& Value::number_text() const {
  if (!IsNumber()) wrongKind(Kind::kNumber);
  return std::get<4>(rep_).text;
}
const std::string& Value::string_value() const {
  if (!IsString()) wrongKind(Kind::kString);
  return std::get<5>(rep_);
}
const Value::List& Value::list() const {
  if (!IsList()) wrongKind(Kind::kList);
  return *std::get<6>(rep_);
}
const Value::Map& Value::map() const {
  if (!IsMap()) wrongKind(Kind::kMap);
  return *std::get<7>(rep_);
}
const SetPayload& Value::set() const { return *set_ptr(); }
const std::shared_ptr<const SetPayload>& Value::set_ptr() const {
  if (!IsSet()) wrongKind(Kind::kSet);
  return std::get<8>(rep_);
}

// Null means either that this is not a map or that the key is missing; a key holding an absent
// value gives a non-null pointer. The pointer leads into the shared map, so it is valid only while
// some Value still holds that map.
const Value* Value::Find(std::string_view key) const {
  if (!IsMap()) return nullptr;
  const Map& m = map();
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

// Containers are rebuilt level by level so that no list or map node is shared with the source.
// Sets depend on their payload's `Clone`, and the other kinds hold their data directly, so a plain
// copy is enough.
Value Value::DeepCopy() const {
  switch (kind()) {
    case Kind::kList: {
      List items;
      items.reserve(list().size());
      for (const Value& item : list()) items.push_back(item.DeepCopy());
      return FromList(std::move(items));
    }
    case Kind::kMap: {
      Map entries;
      for (const auto& [key, item] : map()) entries.emplace(key, item.DeepCopy());
      return FromMap(std::move(entries));
    }
    case Kind::kSet:
      return FromSet(set().Clone());
    default:
      return *this;
  }
}

json Value::ToJSON() const {
  switch (kind()) {
    case Kind::kAbsent:
      return json(nullptr);
    case Kind::kBool:
      return json(bool_value());
    case Kind::kInt:
      return json(int_value());
    case Kind::kFloat:
      // JSON has no form for NaN or the infinities, so they are written as null.
      return std::isfinite(float_value()) ? json(float_value()) : json(nullptr);
    case Kind::kNumber:
      return numberToJSON(number_text());
    case Kind::kString:
      return json(string_value());
    case Kind::kList: {
      json out = json::array();
      for (const Value& item : list()) out.push_back(item.ToJSON());
      return out;
    }
    case Kind::kMap: {
      json out = json::object();
      for (const auto& [key, item] : map()) out[key] = item.ToJSON();
      return out;
    }
    // A set is written as an array in the order `Elements` gives, so reading the JSON back yields
    // a list, not a set.
    case Kind::kSet: {
      json out = json::array();
      for (const Value& item : set().Elements()) out.push_back(item.ToJSON());
      return out;
    }
  }
  return json(nullptr);
}

std::string Value::DumpJSON() const {
  // With the library's default handler, `dump` throws on a string that is not valid UTF-8;
  // `replace` writes the replacement character instead.
  return ToJSON().dump(-1, ' ', false, json::error_handler_t::replace);
}

// Integers become Int here, whereas `ParseJSON` gives Float or Number for the same digits, so
// values from the two routes may compare unequal.
Value Value::FromJSON(const json& j) {
  switch (j.type()) {
    case json::value_t::boolean:
      return Bool(j.get<bool>());
    case json::value_t::number_integer:
      return Int(j.get<int64_t>());
    // The library's parser stores non-negative integers as unsigned, so ordinary ones must be
    // brought back to Int: 7 gives Int 7, while 9223372036854775808, one above INT64_MAX, becomes
    // a Float.
    case json::value_t::number_unsigned: {
      const auto u = j.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) return Int(static_cast<int64_t>(u));
      return Float(static_cast<double>(u));
    }
    case json::value_t::number_float:
      return Float(j.get<double>());
    case json::value_t::string:
      return String(j.get<std::string>());
    case json::value_t::array: {
      List items;
      items.reserve(j.size());
      for (const json& item : j) items.push_back(FromJSON(item));
      return FromList(std::move(items));
    }
    case json::value_t::object: {
      Map entries;
      for (const auto& [key, item] : j.items()) entries.emplace(key, FromJSON(item));
      return FromMap(std::move(entries));
    }
    // Null ends here and becomes an absent value.
    default:
      return Value();
  }
}

// The parse is strict, so text left over after the first value is an error. On failure the partly
// built containers go away with the builder and only its message is returned.
base::Result<Value> Value::ParseJSON(std::string_view text, JsonNumbers numbers) {
  ValueBuilder builder(numbers);
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) return base::Fail(std::move(builder.error()));
  return std::move(builder.result());
}

// Kinds must match before payloads are compared, so Int 1 differs from Float 1. Numbers compare as
// text, which makes "1" and "1.0" different, and a Float NaN is unequal even to itself.
bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::kAbsent:
      return true;
    case Value::Kind::kBool:
      return a.bool_value() == b.bool_value();
    case Value::Kind::kInt:
      return a.int_value() == b.int_value();
    case Value::Kind::kFloat:
      return a.float_value() == b.float_value();
    case Value::Kind::kNumber:
      return a.number_text() == b.number_text();
    case Value::Kind::kString:
      return a.string_value() == b.string_value();
    case Value::Kind::kList:
      return a.list() == b.list();
    case Value::Kind::kMap:
      return a.map() == b.map();
    case Value::Kind::kSet:
      // Copies that share one payload are equal at once, without a call to `Equals`.
      return a.set_ptr() == b.set_ptr() || a.set().Equals(b.set());
  }
  return false;
}

std::string_view KindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::kAbsent:
      return "absent";
    case Value::Kind::kBool:
      return "bool";
    case Value::Kind::kInt:
      return "int";
    case Value::Kind::kFloat:
      return "float";
    case Value::Kind::kNumber:
      return "number";
    case Value::Kind::kString:
      return "string";
    case Value::Kind::kList:
      return "list";
    case Value::Kind::kMap:
      return "map";
    case Value::Kind::kSet:
      return "set";
  }
  return "unknown";
}

// %T is answered first, from the type name alone, whatever the kind.
void GoFormat(std::string& out, const Value& value, const base::FormatSpec& spec) {
  if (spec.verb == 'T') {
    base::AppendPadded(out, dynamicTypeName(value), spec);
    return;
  }
  // Other verbs than %v apply to a primitive payload as they would to the dynamic value.
  const auto kind = value.kind();
  if (spec.verb == 'v' || kind == Value::Kind::kBool || kind == Value::Kind::kInt ||
      kind == Value::Kind::kFloat || kind == Value::Kind::kNumber || kind == Value::Kind::kString) {
    formatValue(out, value, spec, false);
    return;
  }
  // An absent value, list, map or set under a verb such as %d is reported as a bad verb, with its
  // type name and its text. The text uses a default spec, so the caller's flags do not reach into
  // it.
  std::string text;
  formatValue(text, value, base::FormatSpec{}, false);
  base::FormatBadVerb(out, spec, dynamicTypeName(value), text);
}

// The static type of a Value inside Go-style containers is the empty interface.
std::string GoTypeName(const Value&) { return "interface {}"; }

}  // namespace vantor
