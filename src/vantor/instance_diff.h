// InstanceDiff: a planned change to one resource instance, one ResourceAttrDiff per changed
// flat-map key, plus the destroy flags and the metadata carried from plan to apply.
//
// Fields are public for the diff engine, which builds a diff of its own per call. The mutex
// guards shared diffs: `Empty`, `RequiresNew`, `Lock`/`Unlock` and the Get/Set/Del accessors
// take it; `Apply` and direct field access do not. Attribute diffs are held by shared pointer,
// so `CopyAttributes` and copies of the diff share the entries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "configs/configschema/block.h"
#include "vantor/flatmap.h"
#include "vantor/value.h"

namespace vantor {

// The kind of attribute a diff entry is for; the framework never sets it.
enum class DiffAttrType : uint8_t { DiffAttrUnknown = 0, DiffAttrInput = 1, DiffAttrOutput = 2 };

// The change of one flat-map key.
struct ResourceAttrDiff {
  // The value in the prior state ("" when absent).
  std::string Old;
  // The planned value.
  std::string New;
  // The new value is not yet known.
  bool NewComputed = false;
  // The key is removed.
  bool NewRemoved = false;
  // The configuration value before the attribute's state function ran; the field readers decode
  // it instead of `New` when it is not absent.
  Value NewExtra;
  // This change forces replacement of the instance.
  bool RequiresNew = false;
  // The value must not be shown.
  bool Sensitive = false;
  DiffAttrType Type = DiffAttrType::DiffAttrUnknown;

  friend bool operator==(const ResourceAttrDiff&, const ResourceAttrDiff&) = default;
};

using AttrDiffMap = std::map<std::string, std::shared_ptr<ResourceAttrDiff>, std::less<>>;

class InstanceDiff {
 public:
  InstanceDiff() = default;
  // Copying takes the source's lock; the attribute entries are shared, not copied.
  InstanceDiff(const InstanceDiff& other);
  InstanceDiff& operator=(const InstanceDiff& other);

  // True when no destroy flag is set and there are no attribute diffs. A null diff is empty.
  bool Empty() const;
  static bool Empty(const InstanceDiff* diff) { return diff == nullptr || diff->Empty(); }
  // True when `DestroyTainted` is set or an attribute diff requires a new instance. A null diff
  // requires nothing.
  bool RequiresNew() const;
  static bool RequiresNew(const InstanceDiff* diff) {
    return diff != nullptr && diff->RequiresNew();
  }

  bool GetDestroy() const;
  void SetDestroy(bool value);
  bool GetDestroyDeposed() const;
  void SetDestroyDeposed(bool value);
  bool GetDestroyTainted() const;
  void SetTainted(bool value);
  // The entry for `key`, or null when there is none.
  std::shared_ptr<ResourceAttrDiff> GetAttribute(std::string_view key) const;
  void SetAttribute(std::string key, std::shared_ptr<ResourceAttrDiff> diff);
  void DelAttribute(std::string_view key);
  size_t GetAttributesLen() const;
  // A new map holding the same entries.
  AttrDiffMap CopyAttributes() const;

  void Lock() const { mu_.lock(); }
  void Unlock() const { mu_.unlock(); }

  // The planned flat state: this diff applied to the prior flat state `attrs` (null is taken as
  // empty) under the shape of `block`. Neither `attrs` nor the diff is modified and the diff is
  // not locked. Fails with "diff apply conflict for %s: diff expects %q, but prior value has
  // %q" when an attribute diff's `Old` contradicts the prior value.
  base::Result<Flatmap> Apply(const Flatmap* attrs,
                              const configs::configschema::Block& block) const;

  AttrDiffMap Attributes;
  bool Destroy = false;
  bool DestroyDeposed = false;
  bool DestroyTainted = false;
  std::optional<Value::Map> Meta;

 private:
  mutable std::mutex mu_;
};

// The number of distinct elements under a count key ("a.#" or "a.%") in `attrs`, in decimal:
// the distinct first segments of the keys under "a." other than the count key itself. A key
// shorter than three characters or not ending in ".#" or ".%" is a programming error.
std::string countFlatmapContainerValues(std::string_view key, const Flatmap& attrs);

}  // namespace vantor
