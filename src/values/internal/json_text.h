// JSON text for the value and type encodings: the token stream of one JSON value (JSONTokens,
// read with the project's JSON library) for the decoders, and string quoting for the encoders.
//
// The library's SAX reader pushes events; the decoders want to pull tokens against a type and to
// report a read failure where it happens (inside the list, map or object being read), so the
// events are recorded into a compact stream first. A read failure ends the stream with an error
// token carrying the reader's message; the tokens before it are still decoded in order, so a
// problem that comes earlier in the input is reported first, as a streaming reader would.
//
// Number literals stay text exactly as written ("1.50", "-0", and "1e400", which is valid JSON
// though no double holds it). Reading stops after the first
// complete value; what follows is not looked at, except that `consumed()` tells how many bytes
// the value took. JSON nesting deeper than kMaxJSONDepth ends the stream with an error token, so
// a hostile input costs at most memory proportional to its size and no stack.
//
// A JSONTokens is immutable after ReadJSONTokens and safe to read from several threads; a
// JSONCursor is a cheap single-threaded position in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace values::internal {

enum class JSONTokenKind : uint8_t {
  kNull,
  kTrue,
  kFalse,
  kNumber,  // text: the literal as written
  kString,  // text: the unescaped string
  kKey,     // text: the unescaped member name
  kBeginObject,
  kEndObject,
  kBeginArray,
  kEndArray,
  kError,  // text: the reader's message; always the last token
};

// Deep enough for any value and type description that the decoders accept (each dynamically
// typed level adds one object around the value), shallow enough to stop "[[[[..." early.
inline constexpr int kMaxJSONDepth = 1024;

class JSONTokens {
 public:
  struct Token {
    JSONTokenKind kind;
    // Into text_; for an opening brace or bracket, the index of its closing token (0 until then).
    uint32_t offset;
    uint32_t length;
  };

  size_t size() const { return tokens_.size(); }
  JSONTokenKind kind(size_t i) const { return tokens_[i].kind; }
  std::string_view text(size_t i) const {
    return std::string_view(text_).substr(tokens_[i].offset, tokens_[i].length);
  }
  // Bytes of the input taken by the value (only meaningful when the stream has no error token).
  size_t consumed() const { return consumed_; }

 private:
  friend class JSONTokenRecorder;
  friend class JSONCursor;
  friend JSONTokens ReadJSONTokens(std::string_view input, bool count_consumed);
  std::vector<Token> tokens_;
  std::string text_;
  size_t consumed_ = 0;
};

// Reads the first JSON value of `input`. `count_consumed` makes consumed() exact at a small cost.
JSONTokens ReadJSONTokens(std::string_view input, bool count_consumed = false);

// A reading position in a token stream. Reading past the end gives an error token's view: the
// decoders read only as many tokens as one value has, so that happens only for truncated input,
// which always ends in an error token anyway.
class JSONCursor {
 public:
  explicit JSONCursor(const JSONTokens& tokens, size_t pos = 0) : tokens_(&tokens), pos_(pos) {}

  // The kind of the next token without consuming it.
  JSONTokenKind Peek() const;
  // The text of the next token (the error message for an error token).
  std::string_view PeekText() const;
  void Advance() {
    if (pos_ < tokens_->size()) ++pos_;
  }
  size_t pos() const { return pos_; }
  const JSONTokens& tokens() const { return *tokens_; }

  // Skips one complete value; false when an error token is met (the cursor then rests on it).
  bool SkipValue();

 private:
  const JSONTokens* tokens_;
  size_t pos_;
};

// Appends `text` as a JSON string literal: the quote, the backslash and control characters are
// escaped, other text is copied as is; bytes that are not valid UTF-8 become U+FFFD, so the
// output is always valid JSON.
void AppendJSONString(std::string& out, std::string_view text);

}  // namespace values::internal
