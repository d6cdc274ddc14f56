/*
 * Runs the JSON library's event reader over a text and flattens what it finds into tokens that
 * share one text buffer, which a cursor then walks. A failure becomes an error token at the end of
 * the stream, so it surfaces only when the cursor reaches it, after the tokens read before it. A
 * cursor past the end reports an error too, so callers have one case to handle. Writing is
 * separate: it appends one quoted string at a time.
 */
#include "values/json_text.h"

#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

namespace values {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kPastEnd = "unexpected end of JSON input";

// The library prefixes its messages with an exception id ("[json.exception.parse_error.101] ");
// the id means nothing to a user, the rest is the reader's message.
std::string_view readerMessage(std::string_view what) {
  // Gives a view into `what`, so it must be copied before the exception goes away; the recorder's
  // fail() does that. A message without the closing "] " is kept whole.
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
    // The reader may copy its iterators, so the maximum lives outside them, and a copy that lags
    // behind cannot lower it.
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

}  // namespace

// Turns each reader event into one token. Returning false from an event stops the reader, which is
// how the size and depth limits end a parse early.
class JSONTokenRecorder final : public nlohmann::json_sax<Json> {
 public:
  explicit JSONTokenRecorder(JSONTokens& out) : out_(out) {}

  bool null() override { return add(JSONTokenKind::kNull, {}); }
  bool boolean(bool value) override {
    return add(value ? JSONTokenKind::kTrue : JSONTokenKind::kFalse, {});
  }
  // Non-negative integers arrive here and negative ones as number_integer, so the text of an
  // integer can be rebuilt exactly; only "-0" needs care.
  bool number_unsigned(number_unsigned_t value) override {
    return add(JSONTokenKind::kNumber, std::to_string(value));
  }
  bool number_integer(number_integer_t value) override {
    // A plain 0 arrives as unsigned, so a zero here can only come from "-0", whose sign the
    // integer has lost.
    return add(JSONTokenKind::kNumber, value == 0 ? std::string("-0") : std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& text) override {
    // The source text is kept instead of the double, so "1.10" and integers too big for 64 bits
    // lose no digits.
    return add(JSONTokenKind::kNumber, text);
  }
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
    // The token is recorded before its text is appended, because its offset is the buffer's size
    // at that moment: with 5 bytes stored, the key "ab" gets offset 5 and length 2. The check
    // above keeps both numbers within 32 bits.
    out_.tokens_.push_back(JSONTokens::Token{kind, static_cast<uint32_t>(out_.text_.size()),
                                             static_cast<uint32_t>(text.size())});
    out_.text_.append(text);
    return true;
  }
  bool open(JSONTokenKind kind) {
    if (++depth_ > kMaxJSONDepth) {
      return fail("JSON nesting exceeds the limit of " + std::to_string(kMaxJSONDepth) + " levels");
    }
    return add(kind, {});
  }
  bool close(JSONTokenKind kind) {
    --depth_;
    return add(kind, {});
  }
  bool fail(std::string_view message) {
    // The reader's message can quote the input it stopped at, so its length is capped.
    add(JSONTokenKind::kError, message.substr(0, 4096));
    return false;
  }

  JSONTokens& out_;
  int depth_ = 0;
};

JSONTokens ReadJSONTokens(std::string_view input, bool count_consumed) {
  JSONTokens tokens;
  JSONTokenRecorder recorder(tokens);
  if (count_consumed) {
    size_t furthest = 0;
    const char* begin = input.data();
    // Not strict: reading stops after the first value and leaves what follows alone. A number ends
    // only when the byte after it has been read, so the count can include that byte.
    Json::sax_parse(CountingIterator(begin, begin, &furthest),
                    CountingIterator(begin + input.size(), begin, &furthest), &recorder,
                    Json::input_format_t::json, /*strict=*/false);
    tokens.consumed_ = furthest;
  } else {
    // Plain iterators spare the bookkeeping for each byte when nobody needs the count. The result
    // is ignored since a failure is already in the tokens.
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
  int depth = 0;
  // The body runs at least once, so a scalar takes one token. For [1,{"a":2}] the depth goes 1, 2,
  // 1, 0 and seven tokens are passed. On an error the cursor stays put, so PeekText() still gives
  // the message.
  do {
    switch (Peek()) {
      case JSONTokenKind::kError:
        return false;
      case JSONTokenKind::kBeginObject:
      case JSONTokenKind::kBeginArray:
        ++depth;
        break;
      case JSONTokenKind::kEndObject:
      case JSONTokenKind::kEndArray:
        --depth;
        break;
      default:
        break;
    }
    Advance();
  } while (depth > 0);
  return true;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `s` (which starts with a byte >= 0x80),
// or 0 when it is not valid (overlong forms, surrogates and values above U+10FFFF included).
size_t utf8SequenceLength(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // Checks the bounds as well, so a sequence cut off by the end of the text counts as invalid.
  auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  unsigned char b0 = byte(0);
  // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF only continue a sequence; they
  // all fall through to 0.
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
        // Only one byte is replaced before trying again, so a valid character right after a bad
        // byte survives. The cut-off pair E2 82 gives two replacement characters.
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

}  // namespace values
