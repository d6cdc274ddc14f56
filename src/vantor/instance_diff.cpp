/*
 * Implements copying, the locked accessors and the summary queries of a diff, plus the element
 * count for flat-map collections. Each member function here holds the mutex for its whole body.
 * Since std::mutex is not recursive, a caller between Lock and Unlock must work on the fields
 * directly; calling an accessor there would deadlock.
 */
#include "vantor/instance_diff.h"

#include <set>

#include "base/format.h"

namespace vantor {

// The new object keeps its own fresh mutex, and nobody else can reach it yet, so locking the
// source is enough.
InstanceDiff::InstanceDiff(const InstanceDiff& other) {
  std::lock_guard lock(other.mu_);
  Attributes = other.Attributes;
  Destroy = other.Destroy;
  DestroyDeposed = other.DestroyDeposed;
  DestroyTainted = other.DestroyTainted;
  Meta = other.Meta;
}

InstanceDiff& InstanceDiff::operator=(const InstanceDiff& other) {
  // Self-assignment must leave before the lock, which would otherwise take the same mutex twice.
  // scoped_lock acquires both without deadlock even if another thread assigns in the opposite
  // direction.
  if (this == &other) return *this;
  std::scoped_lock lock(mu_, other.mu_);
  Attributes = other.Attributes;
  Destroy = other.Destroy;
  DestroyDeposed = other.DestroyDeposed;
  DestroyTainted = other.DestroyTainted;
  Meta = other.Meta;
  return *this;
}

bool InstanceDiff::Empty() const {
  std::lock_guard lock(mu_);
  return !Destroy && !DestroyTainted && !DestroyDeposed && Attributes.empty();
}

bool InstanceDiff::RequiresNew() const {
  std::lock_guard lock(mu_);
  // The other two destroy flags do not count as replacement; null entries are skipped.
  if (DestroyTainted) return true;
  for (const auto& [key, diff] : Attributes) {
    if (diff != nullptr && diff->RequiresNew) return true;
  }
  return false;
}

bool InstanceDiff::GetDestroy() const {
  std::lock_guard lock(mu_);
  return Destroy;
}
void InstanceDiff::SetDestroy(bool value) {
  std::lock_guard lock(mu_);
  Destroy = value;
}
bool InstanceDiff::GetDestroyDeposed() const {
  std::lock_guard lock(mu_);
  return DestroyDeposed;
}
void InstanceDiff::SetDestroyDeposed(bool value) {
  std::lock_guard lock(mu_);
  DestroyDeposed = value;
}
bool InstanceDiff::GetDestroyTainted() const {
  std::lock_guard lock(mu_);
  return DestroyTainted;
}
void InstanceDiff::SetTainted(bool value) {
  std::lock_guard lock(mu_);
  DestroyTainted = value;
}

// The lock covers the lookup only: the returned entry is shared with the diff, and later changes
// to it are unguarded.
std::shared_ptr<ResourceAttrDiff> InstanceDiff::GetAttribute(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = Attributes.find(key);
  return it == Attributes.end() ? nullptr : it->second;
}
void InstanceDiff::SetAttribute(std::string key, std::shared_ptr<ResourceAttrDiff> diff) {
  std::lock_guard lock(mu_);
  Attributes.insert_or_assign(std::move(key), std::move(diff));
}
void InstanceDiff::DelAttribute(std::string_view key) {
  std::lock_guard lock(mu_);
  if (auto it = Attributes.find(key); it != Attributes.end()) Attributes.erase(it);
}
size_t InstanceDiff::GetAttributesLen() const {
  std::lock_guard lock(mu_);
  return Attributes.size();
}
AttrDiffMap InstanceDiff::CopyAttributes() const {
  std::lock_guard lock(mu_);
  return Attributes;
}

std::string countFlatmapContainerValues(std::string_view key, const Flatmap& attrs) {
  if (key.size() < 3 || !(key.ends_with(".#") || key.ends_with(".%"))) {
    base::ThrowProgrammingError(base::Sprintf("invalid index value %q", key));
  }
  // Dropping just the last character keeps the dot, so "rule.#" searches "rule." and never picks
  // up "rules.0". Keys "rule.0.name", "rule.0.port" and "rule.1.port" leave the parts "0" and "1",
  // giving "2"; no matching keys give "0".
  const std::string_view prefix = key.substr(0, key.size() - 1);
  std::set<std::string_view, std::less<>> parts;
  for (const auto& [k, v] : PrefixRange(attrs, prefix)) {
    if (k == key) continue;
    std::string_view rest = std::string_view(k).substr(prefix.size());
    // A dot at the very start does not end the part.
    if (const size_t dot = rest.find('.'); dot != std::string_view::npos && dot > 0) {
      rest = rest.substr(0, dot);
    }
    parts.insert(rest);
  }
  return std::to_string(parts.size());
}

}  // namespace vantor
