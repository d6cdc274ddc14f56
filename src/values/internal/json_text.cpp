#include "values/internal/json_text.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

namespace values::internal {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kPastEnd = "unexpected end of JSON input";

// The library prefixes its messages with an exception id ("[json.exception.parse_error.101] ");
// the id means nothing to a user, the rest is the reader's message.
std::string_view readerMessage(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) return what.substr(close + 2);
  }
  return what;
}

// An input iterator over the bytes that remembers how far the reader got, for consumed().
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, const char* base, size_t* furthest)
      : p_(p), base_(base), furthest_(furthest) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    size_t at = static_cast<size_t>(p_ - base_);
    if (at > *furthest_) *furthest_ = at;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
    return a.p_ == b.p_;
  }

 private:
  const char* p_;
  const char* base_;
  size_t* furthest_;
};

// Where a number literal stands in the input.
struct Literal {
  size_t offset;
  size_t length;
};

// The length of the JSON number literal at the start of `s` (-?(0|[1-9][0-9]*)(.[0-9]+)?
// ([eE][+-]?[0-9]+)?), or 0 when there is none. Where the grammar breaks off, the reader fails
// at the same place, so a partial literal is never used.
size_t numberLength(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return 0;
  }
  if (i + 1 < s.size() && s[i] == '.' && s[i + 1] >= '0' && s[i + 1] <= '9') {
    ++i;
    digits();
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t mark = i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) i = mark;
  }
  return i;
}

// The number literals of the input outside strings, in order: the reader hands numbers over as
// doubles, which lose the text and cannot hold every literal (1e400 is valid JSON).
std::vector<Literal> findNumberLiterals(std::string_view input) {
  std::vector<Literal> literals;
  for (size_t i = 0; i < input.size();) {
    char c = input[i];
    if (c == '"') {
      for (++i; i < input.size() && input[i] != '"'; ++i) {
        if (input[i] == '\\') ++i;
      }
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // A '-' that starts no literal is a syntax error of the reader's, which then stops.
      size_t n = numberLength(input.substr(i));
      if (n > 0) literals.push_back(Literal{i, n});
      i += n > 0 ? n : 1;
    } else {
      ++i;
    }
  }
  return literals;
}

// Whether the reader would refuse the literal as out of range (it parses numbers as doubles).
bool overflowsDouble(std::string_view literal) {
  if (literal.size() < 300 && literal.find_first_of("eE") == std::string_view::npos) return false;
  std::string text(literal);
  return std::isinf(std::strtod(text.c_str(), nullptr));
}

}  // namespace

class JSONTokenRecorder final : public nlohmann::json_sax<Json> {
 public:
  JSONTokenRecorder(JSONTokens& out, std::string_view input, const std::vector<Literal>& numbers)
      : out_(out), input_(input), numbers_(numbers) {}

  bool null() override { return add(JSONTokenKind::kNull, {}); }
  bool boolean(bool value) override {
    return add(value ? JSONTokenKind::kTrue : JSONTokenKind::kFalse, {});
  }
  // The reader gives numbers as doubles or integers; their text comes from the literals found
  // beforehand, in the same order.
  bool number_unsigned(number_unsigned_t) override { return number(); }
  bool number_integer(number_integer_t) override { return number(); }
  bool number_float(number_float_t, const string_t&) override { return number(); }
  bool string(string_t& value) override { return add(JSONTokenKind::kString, value); }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }
  bool start_object(std::size_t) override { return open(JSONTokenKind::kBeginObject); }
  bool key(string_t& value) override { return add(JSONTokenKind::kKey, value); }
  bool end_object() override { return close(JSONTokenKind::kEndObject); }
  bool start_array(std::size_t) override { return open(JSONTokenKind::kBeginArray); }
  bool end_array() override { return close(JSONTokenKind::kEndArray); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    return fail(readerMessage(ex.what()));
  }

 private:
  bool add(JSONTokenKind kind, std::string_view text) {
    if (out_.text_.size() + text.size() > std::numeric_limits<uint32_t>::max()) {
      return fail("JSON input too large");
    }
    out_.tokens_.push_back(JSONTokens::Token{kind, static_cast<uint32_t>(out_.text_.size()),
                                             static_cast<uint32_t>(text.size())});
    out_.text_.append(text);
    return true;
  }
  bool number() {
    if (next_number_ >= numbers_.size()) return fail("unexpected number");
    const Literal& literal = numbers_[next_number_++];
    return add(JSONTokenKind::kNumber, input_.substr(literal.offset, literal.length));
  }
  bool open(JSONTokenKind kind) {
    if (open_.size() >= static_cast<size_t>(kMaxJSONDepth)) {
      return fail("JSON nesting exceeds the limit of " + std::to_string(kMaxJSONDepth) + " levels");
    }
    open_.push_back(out_.tokens_.size());
    bool added = add(kind, {});
    out_.tokens_[open_.back()].offset = 0;  // not closed yet
    return added;
  }
  // The opening token remembers where its value ends (in its otherwise unused offset), so that
  // skipping a value takes one step however large it is.
  bool close(JSONTokenKind kind) {
    out_.tokens_[open_.back()].offset = static_cast<uint32_t>(out_.tokens_.size());
    open_.pop_back();
    return add(kind, {});
  }
  bool fail(std::string_view message) {
    add(JSONTokenKind::kError, message.substr(0, 4096));
    return false;
  }

  JSONTokens& out_;
  std::string_view input_;
  const std::vector<Literal>& numbers_;
  size_t next_number_ = 0;
  std::vector<size_t> open_;  // the opening tokens of the objects and arrays being read
};

JSONTokens ReadJSONTokens(std::string_view original, bool count_consumed) {
  std::vector<Literal> numbers = findNumberLiterals(original);
  // Literals beyond the range of a double are replaced, for the reader only, by a zero padded
  // with blanks to the same length, so positions in its messages stay right.
  std::string patched;
  std::string_view input = original;
  for (const Literal& literal : numbers) {
    if (!overflowsDouble(original.substr(literal.offset, literal.length))) continue;
    if (patched.empty()) patched = original;
    patched.replace(literal.offset, literal.length, literal.length, ' ');
    patched[literal.offset] = '0';
    input = patched;
  }
  JSONTokens tokens;
  JSONTokenRecorder recorder(tokens, original, numbers);
  if (count_consumed) {
    size_t furthest = 0;
    const char* begin = input.data();
    Json::sax_parse(CountingIterator(begin, begin, &furthest),
                    CountingIterator(begin + input.size(), begin, &furthest), &recorder,
                    Json::input_format_t::json, /*strict=*/false);
    tokens.consumed_ = furthest;
  } else {
    Json::sax_parse(input.begin(), input.end(), &recorder, Json::input_format_t::json,
                    /*strict=*/false);
  }
  if (tokens.tokens_.empty()) {
    // The reader reports every failure through parse_error; this only guards the invariant that
    // a stream is never empty.
    tokens.tokens_.push_back(
        JSONTokens::Token{JSONTokenKind::kError, 0, static_cast<uint32_t>(kPastEnd.size())});
    tokens.text_ = kPastEnd;
  }
  return tokens;
}

JSONTokenKind JSONCursor::Peek() const {
  return pos_ < tokens_->size() ? tokens_->kind(pos_) : JSONTokenKind::kError;
}

std::string_view JSONCursor::PeekText() const {
  if (pos_ >= tokens_->size()) return kPastEnd;
  return tokens_->text(pos_);
}

bool JSONCursor::SkipValue() {
  switch (Peek()) {
    case JSONTokenKind::kError:
      return false;
    case JSONTokenKind::kBeginObject:
    case JSONTokenKind::kBeginArray: {
      uint32_t end = tokens_->tokens_[pos_].offset;
      if (end <= pos_) {
        // Never closed: the stream ends with the reader's error inside this value.
        pos_ = tokens_->size() - 1;
        return false;
      }
      pos_ = end + 1;
      return true;
    }
    default:
      Advance();
      return true;
  }
}

namespace {

// The length of the valid UTF-8 sequence at the start of `s` (which starts with a byte >= 0x80),
// or 0 when it is not valid (overlong forms, surrogates and values above U+10FFFF included).
size_t utf8SequenceLength(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  unsigned char b0 = byte(0);
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (b0 == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (b0 == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (b0 == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

void AppendJSONString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    // Copy the longest run that needs no escaping in one go.
    size_t run = i;
    while (run < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t n = utf8SequenceLength(text.substr(i));
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
  }
  out += '"';
}

}  // namespace values::internal
