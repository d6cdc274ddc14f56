#include "dyn-export/internal/resource_names.h"

#include <algorithm>
#include <utility>

namespace dyn_export::internal {
namespace {

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `name` as identifier characters: letters in lower case, digits, "-" and "_" kept, "*" as
// "wildcard", everything else (dots first) as one "_" for each run.
std::string identifierText(std::string_view name) {
  std::string out;
  for (const char raw : name) {
    const char c = lower(raw);
    if (isLower(c) || isDigit(c) || c == '-') {
      out += c;
    } else if (c == '*') {
      out += "wildcard";
    } else if (out.empty() || out.back() != '_') {
      out += '_';
    }
  }
  return out;
}

}  // namespace

ResourceNamer::ResourceNamer(std::string zone, NameStyle style)
    : zone_(std::move(zone)), style_(style) {
  std::transform(zone_.begin(), zone_.end(), zone_.begin(), lower);
}

std::string ResourceNamer::base(std::string_view fqdn, std::string_view type) const {
  std::string lowered(fqdn);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
  std::string_view name = lowered;
  if (style_ == NameStyle::kShort) {
    if (name == zone_) {
      name = "apex";
    } else if (name.size() > zone_.size() && name.ends_with(zone_) &&
               name[name.size() - zone_.size() - 1] == '.') {
      name.remove_suffix(zone_.size() + 1);
    }
  }
  std::string text = identifierText(name);
  if (text.empty() || text.back() != '_') text += '_';
  text += identifierText(type);
  if (isDigit(text.front()) || text.front() == '-') text.insert(0, 1, '_');
  return text;
}

std::string ResourceNamer::Next(std::string_view fqdn, std::string_view type) {
  const std::string first = base(fqdn, type);
  std::string name = first;
  // Numbers already tried for this name are not tried again: a name with thousands of records
  // costs one step a record.
  int& n = next_number_.try_emplace(first, 2).first->second;
  while (given_.contains(name)) name = first + "_" + std::to_string(n++);
  given_.insert(name);
  return name;
}

}  // namespace dyn_export::internal
