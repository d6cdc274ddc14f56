// InstanceDiff::Apply: the planned flat state, computed from the prior flat state and the diff
// under the shape of a block. Every procedure returns keys relative to its path's parent (the
// last path segment stays as the first key segment); the caller puts them under its own prefix.
#include <optional>
#include <set>
#include <string>

#include "base/format.h"
#include "base/parse_int.h"
#include "helper/logging/plain_logger.h"
#include "vantor/instance_diff.h"

namespace vantor {
namespace {

using configs::configschema::Attribute;
using configs::configschema::Block;
using configs::configschema::NestedBlock;
using Path = std::vector<std::string>;

std::string join(const Path& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += '.';
    out += path[i];
  }
  return out;
}

Path extended(const Path& path, std::initializer_list<std::string_view> more) {
  Path out = path;
  for (std::string_view s : more) out.emplace_back(s);
  return out;
}

const ResourceAttrDiff* find(const AttrDiffMap& diffs, std::string_view key) {
  auto it = diffs.find(key);
  return it == diffs.end() ? nullptr : it->second.get();
}

// Drops the entries of `result` under `prefix` whose element index (the segment after the
// prefix) is at least `length`. With `need_dot` the index must be followed by a dot, as in the
// keys of block elements; otherwise the whole rest may be the index. Bad indexes are logged
// with `log_key` (or the entry's own key when empty) and kept.
void truncateList(Flatmap& result, std::string_view prefix, int64_t length, bool need_dot,
                  std::string_view skip_key, std::string_view log_key) {
  for (auto it = result.lower_bound(prefix);
       it != result.end() && std::string_view(it->first).starts_with(prefix);) {
    if (it->first == skip_key || it->first.size() <= prefix.size()) {
      ++it;
      continue;
    }
    std::string_view index = std::string_view(it->first).substr(prefix.size());
    const size_t dot = index.find('.');
    if (need_dot && (dot == std::string_view::npos || dot < 1)) {
      ++it;
      continue;
    }
    if (dot != std::string_view::npos && dot > 0) index = index.substr(0, dot);
    auto n = base::StrconvAtoi(index);
    if (!n) {
      helper::logging::Printf("[ERROR] bad list index in %q: %s",
                              log_key.empty() ? std::string_view(it->first) : log_key,
                              n.error().message());
      ++it;
      continue;
    }
    it = *n >= length ? result.erase(it) : std::next(it);
  }
}

// An attribute whose diff is one flat value: neither a collection nor a set.
bool isSingle(const Attribute& attribute) {
  const values::DataType& t = attribute.Type;
  return !(t.IsList() || t.IsTuple() || t.IsMap() || t.IsSet());
}

class Applier {
 public:
  Applier(const AttrDiffMap& diffs, const Flatmap& attrs) : diffs_(diffs), attrs_(attrs) {}

  base::Result<Flatmap> applyBlockDiff(const Path& path, const Block& block) const;

 private:
  base::Result<Flatmap> applyAttrDiff(const Path& path, const Attribute& attribute) const;
  // The value of a primitive attribute, kept under its own name; none leaves it out.
  base::Result<std::optional<std::string>> applySingleAttrDiff(const Path& path,
                                                               const Attribute& attribute) const;
  base::Result<Flatmap> applyCollectionDiff(const Path& path, const Attribute& attribute) const;
  base::Result<Flatmap> applySetDiff(const Path& path, const Attribute& attribute) const;

  const AttrDiffMap& diffs_;
  const Flatmap& attrs_;
};

base::Result<Flatmap> Applier::applyBlockDiff(const Path& path, const Block& block) const {
  Flatmap result;
  const std::string name = path.empty() ? "" : path.back();
  const std::string localPrefix = name.empty() ? "" : name + ".";

  for (const auto& [n, attribute] : block.Attributes()) {
    const Path attribute_path = extended(path, {n});
    if (isSingle(attribute)) {
      ASSIGN_OR_RETURN(std::optional<std::string> v,
                       applySingleAttrDiff(attribute_path, attribute));
      if (v) result.insert_or_assign(localPrefix + n, std::move(*v));
      continue;
    }
    ASSIGN_OR_RETURN(Flatmap r, applyAttrDiff(attribute_path, attribute));
    for (auto& [k, v] : r) result.insert_or_assign(localPrefix + k, std::move(v));
  }

  const std::string blockPrefix = path.empty() ? "" : join(path) + ".";
  for (const auto& [n, nested] : block.BlockTypes()) {
    const std::string blockKey = blockPrefix + n + ".";
    const std::string localBlockPrefix = localPrefix + n + ".";
    const bool is_set = nested.Nesting == configs::configschema::NestingSet;

    // Element keys: the first segment below the block, from the prior state (except for sets,
    // whose element codes change) and from the diff entries that do not remove a key.
    std::set<std::string, std::less<>> candidates;
    auto candidate = [&](std::string_view key) {
      const std::string_view rest = key.substr(blockKey.size());
      const size_t dot = rest.find('.');
      if (dot != std::string_view::npos) candidates.emplace(rest.substr(0, dot));
    };
    if (!is_set) {
      for (const auto& [k, v] : PrefixRange(attrs_, blockKey)) candidate(k);
    }
    for (const auto& [k, diff] : PrefixRange(diffs_, blockKey)) {
      if (diff != nullptr && !diff->NewRemoved) candidate(k);
    }
    if (is_set) {
      for (auto it = candidates.begin(); it != candidates.end();) {
        const std::string index_prefix = blockKey + *it + ".";
        bool keep = false;
        for (const auto& [k, diff] : PrefixRange(diffs_, index_prefix)) {
          if (diff == nullptr) continue;
          const bool zero_count = (k.ends_with(".#") || k.ends_with(".%")) && diff->New == "0";
          if (!diff->NewRemoved && !zero_count) {
            keep = true;
            break;
          }
        }
        it = keep ? std::next(it) : candidates.erase(it);
      }
    }

    for (const std::string& c : candidates) {
      ASSIGN_OR_RETURN(Flatmap r, applyBlockDiff(extended(path, {n, c}), nested));
      for (auto& [k, v] : r) result.insert_or_assign(localBlockPrefix + k, std::move(v));
    }

    const std::string countAddr = blockKey + "#";
    const ResourceAttrDiff* count_diff = find(diffs_, countAddr);
    const bool keepBlock =
        !(count_diff != nullptr && (count_diff->New == "0" || count_diff->NewRemoved));

    if (candidates.empty() && keepBlock) {
      for (const auto& [k, v] : PrefixRange(attrs_, blockKey)) {
        result.insert_or_assign(localBlockPrefix + k.substr(blockKey.size()), v);
      }
    }

    const std::string countKey = localBlockPrefix + "#";
    if (count_diff != nullptr) {
      if (count_diff->NewComputed) {
        result.insert_or_assign(countKey, std::string(UnknownVariableValue));
      } else {
        result.insert_or_assign(countKey, count_diff->New);
        // Lists, unlike sets, may have lost elements that the diff does not name one by one.
        if (nested.Nesting == configs::configschema::NestingList && !count_diff->New.empty() &&
            count_diff->New != UnknownVariableValue) {
          const int64_t length = base::StrconvAtoi(count_diff->New).value_or(0);
          truncateList(result, localBlockPrefix, length, true, countKey, "");
        }
      }
    } else if (auto prior = attrs_.find(countAddr); prior != attrs_.end() && keepBlock) {
      result.insert_or_assign(countKey, prior->second);
    } else {
      result.insert_or_assign(countKey, countFlatmapContainerValues(countKey, result));
    }
  }
  return result;
}

base::Result<Flatmap> Applier::applyAttrDiff(const Path& path, const Attribute& attribute) const {
  const values::DataType& t = attribute.Type;
  if (t.IsSet()) return applySetDiff(path, attribute);
  return applyCollectionDiff(path, attribute);
}

base::Result<std::optional<std::string>> Applier::applySingleAttrDiff(
    const Path& path, const Attribute& attribute) const {
  const std::string key = join(path);
  const std::string& name = path.back();
  const ResourceAttrDiff* diff = find(diffs_, key);
  auto prior = attrs_.find(key);
  const bool exists = prior != attrs_.end();
  std::string old = exists ? prior->second : "";

  if (diff != nullptr && diff->NewComputed) return std::string(UnknownVariableValue);
  // The top-level "id" is the prior one, or unknown for a new instance; a diff never sets it.
  if (name == "id" && path.size() == 1) {
    return old.empty() ? std::string(UnknownVariableValue) : old;
  }
  // Diffs do not always name an unchanged attribute: no diff keeps the prior value.
  if (diff == nullptr) {
    if (exists) return old;
    // A required string must be present; other types' zero values would not have been lost.
    if (attribute.Required && attribute.Type.IsString()) return std::string();
    return std::nullopt;
  }
  if (exists && old != diff->Old && old != UnknownVariableValue &&
      diff->Old != UnknownVariableValue) {
    return base::Failf("diff apply conflict for %s: diff expects %q, but prior value has %q", name,
                       diff->Old, old);
  }
  if (diff->NewRemoved) return std::nullopt;
  if (diff->Old == diff->New && diff->New.empty()) {
    if (attribute.Type.IsString()) return std::string();
    return std::nullopt;
  }
  if (attribute.Computed && diff->NewComputed) return std::string(UnknownVariableValue);
  return diff->New;
}

base::Result<Flatmap> Applier::applyCollectionDiff(const Path& path,
                                                   const Attribute& attribute) const {
  Flatmap result;
  std::string prefix;
  for (size_t i = 0; i + 1 < path.size(); ++i) prefix += path[i] + ".";
  const std::string& name = path.back();
  const std::string current_key = prefix + name;
  const values::DataType& t = attribute.Type;

  // A count or whole-collection diff that removes, empties or defers the collection decides it.
  for (const std::string& k : {current_key + ".#", current_key + ".%", current_key}) {
    const ResourceAttrDiff* diff = find(diffs_, k);
    if (diff == nullptr) continue;
    if (diff->NewRemoved) return result;
    if (diff->NewComputed) {
      result.emplace(k.substr(prefix.size()), UnknownVariableValue);
      return result;
    }
    if (diff->New == "0") {
      result.emplace(k.substr(prefix.size()), "0");
      return result;
    }
  }

  const std::string below = current_key + ".";
  std::set<std::string, std::less<>> keys;
  for (const auto& [k, diff] : PrefixRange(diffs_, below)) keys.insert(k);
  for (const auto& [k, v] : PrefixRange(attrs_, below)) keys.insert(k);
  if (keys.empty()) return result;

  // Elements are applied as plain attributes of the element type.
  Attribute element;
  element.Type = t.IsTuple() ? values::DataType::Dynamic() : t.ElementType();
  for (const std::string& k : keys) {
    const std::string_view rest = std::string_view(k).substr(below.size());
    ASSIGN_OR_RETURN(std::optional<std::string> v,
                     applySingleAttrDiff(extended(path, {rest}), element));
    if (v) result.insert_or_assign(name + "." + std::string(rest), std::move(*v));
  }

  const std::string countKey = name + "." + (t.IsMap() ? "%" : "#");
  const std::string count = result.contains(countKey) ? result.at(countKey) : "";
  const int64_t length = base::StrconvAtoi(count).value_or(0);
  // Lists of strings lose their empty elements on the way through a diff; put them back.
  if (!count.empty() && count != UnknownVariableValue &&
      t == values::DataType::List(values::DataType::String())) {
    for (int64_t i = 0; i < length; ++i) {
      result.try_emplace(name + "." + std::to_string(i), "");
    }
  }
  if (t.IsList()) truncateList(result, name + ".", length, false, countKey, current_key);

  const auto result_count = result.find(countKey);
  if (result_count == result.end() || result_count->second.empty() ||
      (find(diffs_, countKey) == nullptr && keys.size() != result.size())) {
    result.insert_or_assign(countKey, countFlatmapContainerValues(countKey, result));
  }
  return result;
}

base::Result<Flatmap> Applier::applySetDiff(const Path& path, const Attribute& attribute) const {
  const values::DataType& element = attribute.Type.ElementType();
  if (!element.IsObject()) return applyCollectionDiff(path, attribute);

  // A set of objects is applied as a set block of optional attributes.
  Block::AttributeMap attributes;
  for (const auto& [name, type] : element.AttributeTypes()) {
    Attribute a;
    a.Type = type;
    a.Optional = true;
    attributes.emplace(name, std::move(a));
  }
  Block::BlockTypeMap block_types;
  block_types.emplace(path.back(), NestedBlock(Block(std::move(attributes), {}),
                                               configs::configschema::NestingSet));
  const Path parent(path.begin(), path.end() - 1);
  ASSIGN_OR_RETURN(Flatmap r, applyBlockDiff(parent, Block({}, std::move(block_types))));
  if (parent.empty()) return r;
  // The block's keys start with the parent's own name; an attribute's keys start with the
  // attribute's name, below which the caller puts them.
  Flatmap out;
  const std::string strip = parent.back() + ".";
  for (auto& [k, v] : r) out.emplace(k.substr(strip.size()), std::move(v));
  return out;
}

}  // namespace

base::Result<Flatmap> InstanceDiff::Apply(const Flatmap* attrs, const Block& block) const {
  static const Flatmap kEmpty;
  if (Destroy || DestroyDeposed || DestroyTainted) return Flatmap{};
  return Applier(Attributes, attrs == nullptr ? kEmpty : *attrs).applyBlockDiff({}, block);
}

}  // namespace vantor
