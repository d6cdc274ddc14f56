// The configuration that the documentation and the examples show, read as a host would read it.
//
// They are written in one block form of the host's configuration language:
//
//   # a comment
//   provider "dyn" {
//     customer_name = "acme"
//   }
//   resource "dyn_record" "www" {
//     zone = "example.com"
//   }
//
// A block is a keyword, quoted labels and, in braces, attributes whose values are quoted strings
// of literal text (with the language's escapes: \n, \r, \t, \", \\, \uNNNN, \UNNNNNNNN, and
// "$${" and "%%{" for a literal "${" and "%{"; a template is refused). Anything else is an error
// naming its line, so that an example a reader could not copy as it stands fails the test that
// reads it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace e2e {

struct ConfigBlock {
  std::string keyword;
  std::vector<std::string> labels;
  // In the order written; a name appears once.
  std::vector<std::pair<std::string, std::string>> attributes;

  friend auto operator<=>(const ConfigBlock&, const ConfigBlock&) = default;
};

// As the block is written, on one line; for test messages.
void PrintTo(const ConfigBlock& block, std::ostream* out);

// The blocks of `text`, in order.
base::Result<std::vector<ConfigBlock>> ParseConfigBlocks(std::string_view text);

// The contents of the fenced code blocks of a Markdown text whose opening fence is "```" + `tag`;
// fails on one that is not closed.
base::Result<std::vector<std::string>> FencedBlocks(std::string_view markdown,
                                                    std::string_view tag);

// The attributes of `block` as one JSON object of strings.
std::string AttributesJSON(const ConfigBlock& block);

}  // namespace e2e
