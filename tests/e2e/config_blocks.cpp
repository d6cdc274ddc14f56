#include "e2e/config_blocks.h"

#include <cctype>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/format.h"

namespace e2e {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  base::Result<std::vector<ConfigBlock>> Blocks() {
    std::vector<ConfigBlock> blocks;
    // Space is skipped before each test for the end, so trailing comments or blank lines are not
    // taken for another block.
    for (skipSpace(); !rest_.empty(); skipSpace()) {
      ASSIGN_OR_RETURN(ConfigBlock block, readBlock());
      blocks.push_back(std::move(block));
    }
    return blocks;
  }

 private:
  base::Result<ConfigBlock> readBlock() {
    ConfigBlock block;
    ASSIGN_OR_RETURN(block.keyword, identifier("a block's keyword"));
    for (skipSpace(); !rest_.empty() && rest_.front() == '"'; skipSpace()) {
      ASSIGN_OR_RETURN(std::string label, quoted());
      block.labels.push_back(std::move(label));
    }
    RETURN_IF_ERROR(expect('{'));
    for (skipSpace(); !rest_.empty() && rest_.front() != '}'; skipSpace()) {
      ASSIGN_OR_RETURN(std::string name, identifier("an attribute's name"));
      // Checked as soon as the name is read, so the error names the line of the second setting.
      for (const auto& [seen, value] : block.attributes) {
        if (seen == name) return fail("attribute " + name + " set twice");
      }
      skipBlanks();
      RETURN_IF_ERROR(expect('='));
      skipBlanks();
      ASSIGN_OR_RETURN(std::string value, quoted());
      skipBlanks();
      // End of text passes here and fails below for want of the brace. A closing brace on the
      // attribute's own line is refused: { a = "b" } is an error.
      if (!rest_.empty() && rest_.front() != '\n' && rest_.front() != '#') {
        return fail("an attribute must end its line");
      }
      block.attributes.emplace_back(std::move(name), std::move(value));
    }
    RETURN_IF_ERROR(expect('}'));
    return block;
  }

  base::Result<std::string> identifier(std::string_view what) {
    size_t end = 0;
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // above 127 may have.
    while (end < rest_.size() &&
           (std::isalnum(static_cast<unsigned char>(rest_[end])) != 0 || rest_[end] == '_')) {
      ++end;
    }
    if (end == 0) return fail(std::string("expected ") + std::string(what));
    std::string word(rest_.substr(0, end));
    rest_.remove_prefix(end);
    return word;
  }

  // A quoted string with the escapes of the host's language: \n, \r, \t, \", \\, \uNNNN,
  // \UNNNNNNNN, and "$${" and "%%{" for a literal "${" and "%{". A template ("${...}" or
  // "%{...}") is refused: only literal text is read.
  base::Result<std::string> quoted() {
    RETURN_IF_ERROR(expect('"'));
    std::string text;
    while (!rest_.empty() && rest_.front() != '"') {
      if (rest_.front() == '\n') return fail("a string must end on its line");
      if (rest_.starts_with("$${") || rest_.starts_with("%%{")) {
        text += rest_.front();
        text += '{';
        rest_.remove_prefix(3);
        continue;
      }
      if (rest_.starts_with("${") || rest_.starts_with("%{")) {
        return fail("a template sequence in a string");
      }
      if (rest_.front() == '\\') {
        rest_.remove_prefix(1);
        ASSIGN_OR_RETURN(std::string escaped, escape());
        text += escaped;
        continue;
      }
      text += rest_.front();
      rest_.remove_prefix(1);
    }
    RETURN_IF_ERROR(expect('"'));
    return text;
  }

  // The character an escape after its backslash stands for.
  base::Result<std::string> escape() {
    if (rest_.empty()) return fail("a backslash ends the text");
    const char c = rest_.front();
    rest_.remove_prefix(1);
    switch (c) {
      case 'n':
        return std::string("\n");
      case 'r':
        return std::string("\r");
      case 't':
        return std::string("\t");
      case '"':
        return std::string("\"");
      case '\\':
        return std::string("\\");
      case 'u':
        return codePoint(4);
      case 'U':
        return codePoint(8);
      default:
        return fail(std::string("unknown escape \\") + c);
    }
  }

  // `digits` hexadecimal digits as the UTF-8 of their code point.
  base::Result<std::string> codePoint(size_t digits) {
    if (rest_.size() < digits) return fail("a short \\u escape");
    uint32_t cp = 0;
    for (size_t i = 0; i < digits; ++i) {
      const int v = hexDigit(rest_[i]);
      if (v < 0) return fail("a \\u escape needs hexadecimal digits");
      cp = cp * 16 + static_cast<uint32_t>(v);
    }
    rest_.remove_prefix(digits);
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return fail("no such code point");
    std::string out;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
    return out;
  }

  base::Status expect(char c) {
    if (rest_.empty() || rest_.front() != c) return fail(std::string("expected ") + c);
    rest_.remove_prefix(1);
    return base::Ok();
  }

  // Blanks within a line.
  void skipBlanks() {
    while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t'))
      rest_.remove_prefix(1);
  }

  // White space, line ends and comments.
  void skipSpace() {
    for (;;) {
      skipBlanks();
      if (rest_.empty()) return;
      if (rest_.front() == '\n') {
        ++line_;
        rest_.remove_prefix(1);
      } else if (rest_.front() == '#') {
        // The line end itself is left in place, so that the branch above counts it.
        const size_t end = rest_.find('\n');
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
      } else {
        return;
      }
    }
  }

  std::unexpected<base::Error> fail(const std::string& what) const {
    return base::Failf("line %d: %s", line_, what);
  }

  // A view: the text must outlive the reader. The blocks hold their own copies.
  std::string_view rest_;
  // Advanced only in skipSpace. That is enough because quoted() refuses a line end inside a string
  // and no other method consumes one.
  int line_ = 1;
};

}  // namespace

base::Result<std::vector<ConfigBlock>> ParseConfigBlocks(std::string_view text) {
  return Reader(text).Blocks();
}

base::Result<std::vector<std::string>> FencedBlocks(std::string_view markdown,
                                                    std::string_view tag) {
  // The line end is part of the pattern, so a longer tag that merely begins with this one does not
  // match.
  const std::string open = "```" + std::string(tag) + "\n";
  std::vector<std::string> blocks;
  for (size_t at = markdown.find(open); at != std::string_view::npos;
       at = markdown.find(open, at)) {
    // A fence counts only at the start of a line; any other match is stepped over.
    if (at != 0 && markdown[at - 1] != '\n') {
      at += open.size();
      continue;
    }
    const size_t start = at + open.size();
    // The search starts at the opening fence's own line end, so a block closed on the very next
    // line is found and yields an empty string.
    const size_t end = markdown.find("\n```", start - 1);
    if (end == std::string_view::npos) return base::Failf("a ```%s block is not closed", tag);
    // The last line end is kept: a block of one line "x" gives "x\n".
    blocks.emplace_back(markdown.substr(start, end + 1 - start));
    // Moves past the line end and the three backticks, so the closing fence is not read as an
    // opening one.
    at = end + 4;
  }
  return blocks;
}

void PrintTo(const ConfigBlock& block, std::ostream* out) {
  *out << block.keyword;
  for (const auto& label : block.labels) *out << " " << nlohmann::json(label).dump();
  *out << " {";
  for (const auto& [name, value] : block.attributes) {
    *out << " " << name << " = " << nlohmann::json(value).dump();
  }
  *out << " }";
}

std::string AttributesJSON(const ConfigBlock& block) {
  // Starts as an object so that a block without attributes gives {} and not null. The keys come
  // out sorted by name, not in the order written.
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, value] : block.attributes) object[name] = value;
  return object.dump();
}

}  // namespace e2e
